// The markup document's navigation and editing: every edit leaves the text as expected and the
// index equal to what a fresh parse of that text builds.
#include <gtest/gtest.h>

#include <string>

#include "foundation/xml_index_doc.h"
#include "tests/foundation/xml_index_check.h"

namespace {

// An empty string from CompareWithFreshParse means the edited index and the index a fresh parse of
// the current text builds agree; on a mismatch the whole text is printed to show which edit broke
// it.
#define EXPECT_INDEX_CURRENT(doc) EXPECT_EQ(CompareWithFreshParse(doc), "") << Printable((doc).GetText())

// Positioned on the first element named `name` under the root (the root itself for null).
CXmlIndexDoc At(const char16_t* text, const char16_t* name = nullptr) {
  CXmlIndexDoc doc(text);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void, and this helper returns the document.
  EXPECT_TRUE(doc.FindElement());
  // With a name, the root is entered first, so the name is looked up among the root's children and
  // that child becomes current, with the root as parent.
  if (name) {
    EXPECT_TRUE(doc.EnterElement());
    EXPECT_TRUE(doc.FindElement(name));
  }
  return doc;
}

TEST(XmlIndexNavigate, FindEnterAndLeaveMoveThroughElements) {
  CXmlIndexDoc doc(u"<r><item/><x><y/></x><item/></r>");
  EXPECT_TRUE(doc.FindElement(u"r"));
  // Record 1 is the root; record 0 stands for the document as a whole, so 0 reads as "no element"
  // in the current, parent and child positions.
  EXPECT_EQ(doc.GetCurrentPos(), 1);
  EXPECT_FALSE(doc.FindElement());  // the root has no sibling
  EXPECT_TRUE(doc.FindChildElement(u"x"));
  // Records are numbered in document order: r=1, item=2, x=3, y=4, the second item=5, so finding x
  // gives 3.
  EXPECT_EQ(doc.GetChildPos(), 3);
  EXPECT_TRUE(doc.FindChildElement());
  // A child search with no name steps to the next sibling, skipping y (4) because y is nested
  // inside x, so it lands on 5.
  EXPECT_EQ(doc.GetChildPos(), 5);
  EXPECT_FALSE(doc.FindChildElement());
  EXPECT_TRUE(doc.EnterElement());  // the child becomes current
  // Entering shifts every position one level down: the old current (1) becomes the parent and the
  // old child (5) becomes current.
  EXPECT_EQ(doc.GetParentPos(), 1);
  EXPECT_EQ(doc.GetCurrentPos(), 5);
  EXPECT_TRUE(doc.LeaveElement());
  EXPECT_EQ(doc.GetCurrentPos(), 1);
  // Leaving restores the entered element as the child, so a search can go on from where it left
  // off.
  EXPECT_EQ(doc.GetChildPos(), 5);
  // With the root current, the parent is 0, so there is no level to leave.
  EXPECT_FALSE(doc.LeaveElement());
  doc.ResetPosition();
  EXPECT_EQ(doc.GetCurrentPos() + doc.GetParentPos() + doc.GetChildPos() + doc.GetNodeType(), 0);
  // A searched name with a trailing [2] matches elements named item: the first one.
  EXPECT_TRUE(doc.FindElement());
  EXPECT_TRUE(doc.FindChildElement(u"item[2]"));
  // ResetPosition followed by FindElement starts the child search over from the root's first
  // child, so the first item (2) is matched and not the second (5).
  EXPECT_EQ(doc.GetChildPos(), 2);
}

TEST(XmlIndexNavigate, PathsNumberSameNamedSiblings) {
  CXmlIndexDoc doc(u"<r><item/><x/><item><y/></item></r>");
  // Here r=1, item=2, x=3, the second item=4 and y=5; only later same-named siblings get an index,
  // so the first item has no [1].
  EXPECT_EQ(doc.GetElementPath(1), u"/r");
  EXPECT_EQ(doc.GetElementPath(2), u"/r/item");
  EXPECT_EQ(doc.GetElementPath(4), u"/r/item[2]");
  EXPECT_EQ(doc.GetElementPath(5), u"/r/item[2]/y");
  // Position 0 (the document) and positions past the last record both give an empty path and do
  // not fail.
  EXPECT_EQ(doc.GetElementPath(0), u"");
  EXPECT_EQ(doc.GetElementPath(99), u"");
}

TEST(XmlIndexNavigate, AttributesAreReadByNameOrIndexAndUnescaped) {
  // Double quotes, single quotes, an unquoted value, a name with no value, and blanks around "="
  // are all read as attributes.
  CXmlIndexDoc doc(u"<?xml version=\"1.0\" encoding='UTF-8'?><r a=\"1 &amp; 2\" b='x' c=y d e = \"sp\"/>");
  ASSERT_TRUE(doc.FindElement());
  EXPECT_EQ(doc.GetAttribute(u"a"), u"1 & 2");
  EXPECT_EQ(doc.GetAttribute(u"b"), u"x");
  EXPECT_EQ(doc.GetAttribute(u"c"), u"y");
  // A name with no value reads as empty, the same as a missing name, so GetAttribute alone cannot
  // tell them apart.
  EXPECT_EQ(doc.GetAttribute(u"d"), u"");
  EXPECT_EQ(doc.GetAttribute(u"e"), u"sp");
  EXPECT_EQ(doc.GetAttribute(u"missing"), u"");
  const char16_t* names[] = {u"a", u"b", u"c", u"d", u"e", u""};
  // Index 5 is one past the last attribute and gives an empty name, which marks the end of the
  // list.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(doc.GetAttributeName(i), names[i]) << i;
  // The declaration, as the current node.
  doc.ResetPosition();
  // Stepping nodes from a reset position starts at the top level, where the declaration comes
  // before the root.
  ASSERT_EQ(doc.NextNode(), NODE_PI);
  EXPECT_EQ(doc.GetNodeName(), u"xml");
  // Attribute reads by name also work on a processing instruction that is the current node, not
  // only on elements.
  EXPECT_EQ(doc.GetAttribute(u"encoding"), u"UTF-8");
  // The overload that takes a position reads the element at that position whatever node is
  // current.
  EXPECT_EQ(doc.GetAttribute(1, u"a"), u"1 & 2");  // an element by its position
}

TEST(XmlIndexNavigate, DataOfElementsAndNodes) {
  // Positions here are r=1, a=2, b=3, c=4, the inner a=5 and d=6.
  CXmlIndexDoc doc(u"<r><a>1 &lt; 2</a><b>t&amp;x<!--c--> <![CDATA[<y>]]><?p q?></b><c><a/></c><d/></r>");
  EXPECT_EQ(doc.GetData(2), u"1 < 2");
  EXPECT_EQ(doc.GetData(3), u"t&x <y>");  // text and CDATA; comment and PI left out
  // c holds an element, so it has no data, even though it has no text.
  EXPECT_EQ(doc.GetData(4), u"");         // has a child element
  EXPECT_EQ(doc.GetData(6), u"");
  // Content is the raw text between the tags, with references and markup left as written; data is
  // the unescaped text.
  EXPECT_EQ(doc.GetElementContent(3), u"t&amp;x<!--c--> <![CDATA[<y>]]><?p q?>");
  EXPECT_EQ(doc.GetElementContent(6), u"");
  EXPECT_EQ(doc.GetElementContent(0), u"");
  // An element's markup includes its own start and end tags.
  EXPECT_EQ(doc.GetElementMarkup(2), u"<a>1 &lt; 2</a>");

  // The "</x>" has no matching start tag, so it is read as a lone end tag inside r, and not as the
  // end of r.
  CXmlIndexDoc nodes(u"<r>a&gt;<!--c--><![CDATA[d]]><?p q?></x></r>");
  ASSERT_TRUE(nodes.FindElement());
  ASSERT_TRUE(nodes.EnterElement());
  // The data of each node kind: unescaped text, a comment's inner text, a CDATA section's inner
  // text, the instruction's target and body, and a lone end tag's name.
  const char16_t* data[] = {u"a>", u"c", u"d", u"p q", u"x"};
  for (const char16_t* d : data) {
    ASSERT_NE(nodes.NextNode(), 0);
    EXPECT_EQ(nodes.GetData(nodes.GetCurrentPos()), d);
  }
}

TEST(XmlIndexNavigate, MarkupOfAnElementTakesTheBlanksUpToTheNextTag) {
  CXmlIndexDoc doc(u"<r><a/>\r\n <b/> x<c/></r>");
  // The blanks after a, "\r\n ", run straight up to the next tag, so they count as part of a's
  // markup.
  EXPECT_EQ(doc.GetElementMarkup(2), u"<a/>\r\n ");
  // After b come " x", which holds text as well as a blank, so none of it is added to b's markup.
  EXPECT_EQ(doc.GetElementMarkup(3), u"<b/>");
}

TEST(XmlIndexNavigate, SavedPositionsComeBackByName) {
  CXmlIndexDoc doc(u"<r><a><b/></a><c/></r>");
  ASSERT_TRUE(doc.FindElement());
  // A position is saved whatever level holds the element: here the root is current with no child.
  EXPECT_TRUE(doc.SavePosition(u"root"));     // current
  ASSERT_TRUE(doc.FindChildElement(u"a"));
  EXPECT_TRUE(doc.SavePosition(u"child a"));  // child
  doc.ResetPosition();
  // After a reset, nothing is current, and that empty position can still be saved and restored.
  EXPECT_TRUE(doc.SavePosition(u"nothing"));  // parent 0
  EXPECT_FALSE(doc.SavePosition(nullptr));
  // A null name and an empty name are both refused.
  EXPECT_FALSE(doc.SavePosition(u""));
  // Many names share the seven buckets; arrays grow as they fill.
  for (int i = 0; i < 40; ++i) {
    // The root has no sibling, so every other FindElement fails; the reset and a second
    // FindElement then find the root again. Either way each save is made on the root.
    ASSERT_TRUE(doc.FindElement() || (doc.ResetPosition(), doc.FindElement()));
    // Forty distinct names of 1 to 40 units fill the buckets past their first size; the later
    // checks show that positions saved earlier survive the growth.
    ASSERT_TRUE(doc.SavePosition((u"n" + std::u16string(size_t(i), u'x')).c_str()));
  }
  EXPECT_TRUE(doc.RestorePosition(u"child a"));
  // The full triple comes back: parent 0, current 1 (root) and child 2 (a).
  EXPECT_EQ(doc.GetParentPos(), 0);
  EXPECT_EQ(doc.GetCurrentPos(), 1);
  EXPECT_EQ(doc.GetChildPos(), 2);
  EXPECT_TRUE(doc.RestorePosition(u"root"));
  EXPECT_EQ(doc.GetCurrentPos(), 1);
  EXPECT_EQ(doc.GetChildPos(), 0);
  EXPECT_TRUE(doc.RestorePosition(u"nothing"));
  EXPECT_EQ(doc.GetCurrentPos(), 0);
  EXPECT_FALSE(doc.RestorePosition(u"Root"));  // names compare exactly
  // The longest name ("n" plus 39 x's) was saved last, after all the growth.
  EXPECT_TRUE(doc.RestorePosition((u"n" + std::u16string(39, u'x')).c_str()));
  // Saving a name again overwrites it.
  ASSERT_TRUE(doc.RestorePosition(u"child a"));
  ASSERT_TRUE(doc.EnterElement());
  // Saving under a name already in use replaces the old position; the restore below finds a (2)
  // current, not the root.
  ASSERT_TRUE(doc.SavePosition(u"root"));
  ASSERT_TRUE(doc.RestorePosition(u"root"));
  EXPECT_EQ(doc.GetCurrentPos(), 2);
}

// --- Adding ---

TEST(XmlIndexEdit, AddingAChildOpensAnEmptyRoot) {
  CXmlIndexDoc doc = At(u"<r/>");
  ASSERT_TRUE(doc.AddElement(u"b", u"x", ADD_CHILD));
  // The empty-element tag "<r/>" is split into a start tag and an end tag, and the new child is
  // put on its own line between them.
  EXPECT_EQ(doc.GetText(), u"<r>\r\n<b>x</b>\r\n</r>");
  EXPECT_EQ(doc.GetChildPos(), 2);
  // Adding a child leaves the parent current and makes the new element the child.
  EXPECT_EQ(doc.GetCurrentPos(), 1);
  EXPECT_INDEX_CURRENT(doc);

  CXmlIndexDoc flat = At(u"<r />");
  ASSERT_TRUE(flat.AddElement(u"b", u"x", ADD_CHILD | ADD_NO_BREAK));
  // ADD_NO_BREAK writes no line breaks; the blank in "<r />" stays in the start tag and only the
  // "/" goes.
  EXPECT_EQ(flat.GetText(), u"<r ><b>x</b></r>");
  EXPECT_INDEX_CURRENT(flat);
}

TEST(XmlIndexEdit, AddedElementsTakeTheirPlaceAndLineBreaks) {
  struct Case {
    const char16_t* text;
    const char16_t* at;  // the current element under the root; null: on the root, adding a child
    const char16_t* name;
    const char16_t* data;
    uint32_t flags;
    const char16_t* expected;
  };
  // By default a line break follows the added element. Data is escaped, including the "&" of an
  // existing "&amp;"; ADD_KEEP_REFS leaves references as they are but still escapes a lone "&" and
  // "<". ADD_CDATA splits "]]>" across two sections. With null data an empty-element tag is
  // written; with empty data "" a start tag and an end tag are written. ADD_START_ONLY writes the
  // start tag alone.
  const Case cases[] = {
      // After b, past the line break that leads to the next tag, with a line break of its own.
      {u"<r><b/>\r\n<d/></r>", u"b", u"c", nullptr, 0, u"<r><b/>\r\n<c/>\r\n<d/></r>"},
      {u"<r><b/>\r\n<d/></r>", u"b", u"c", nullptr, ADD_NO_BREAK, u"<r><b/><c/>\r\n<d/></r>"},
      {u"<r><b/><d/></r>", u"d", u"c", nullptr, ADD_BEFORE, u"<r><b/><c/>\r\n<d/></r>"},
      {u"<r><b/></r>", u"b", u"c", nullptr, ADD_BEFORE | ADD_NO_BREAK, u"<r><c/><b/></r>"},
      {u"<r></r>", nullptr, u"c", u"1", ADD_CHILD, u"<r>\r\n<c>1</c>\r\n</r>"},
      {u"<r>\r\n<b/>\r\n</r>", nullptr, u"c", nullptr, ADD_CHILD, u"<r>\r\n<b/>\r\n<c/>\r\n</r>"},
      {u"<r>\r\n<b/>\r\n</r>", nullptr, u"c", nullptr, ADD_CHILD | ADD_BEFORE, u"<r>\r\n<c/>\r\n<b/>\r\n</r>"},
      {u"<r><b/></r>", u"b", u"c", u"a<b & &amp;", 0, u"<r><b/><c>a&lt;b &amp; &amp;amp;</c>\r\n</r>"},
      {u"<r><b/></r>", u"b", u"c", u"a<b & &amp;", ADD_KEEP_REFS, u"<r><b/><c>a&lt;b &amp; &amp;</c>\r\n</r>"},
      {u"<r><b/></r>", u"b", u"c", u"x]]>y", ADD_CDATA, u"<r><b/><c><![CDATA[x]]]]><![CDATA[>y]]></c>\r\n</r>"},
      {u"<r><b/></r>", u"b", u"c", nullptr, ADD_SPACE_SLASH, u"<r><b/><c />\r\n</r>"},
      {u"<r><b/></r>", u"b", u"c", nullptr, ADD_START_ONLY, u"<r><b/><c>\r\n</r>"},
      {u"<r><b/></r>", u"b", u"c", u"", 0, u"<r><b/><c></c>\r\n</r>"},
  };
  for (const Case& c : cases) {
    CXmlIndexDoc doc = At(c.text, c.at);
    ASSERT_TRUE(doc.AddElement(c.name, c.data, c.flags)) << Printable(c.expected);
    EXPECT_EQ(doc.GetText(), c.expected);
    EXPECT_INDEX_CURRENT(doc);
    // Added as a child, the new element is the child position; added as a sibling, it becomes
    // current.
    const int added = (c.flags & ADD_CHILD) ? doc.GetChildPos() : doc.GetCurrentPos();
    EXPECT_EQ(doc.GetTagName(added), c.name);
  }
}

TEST(XmlIndexEdit, AStartTagOnlyElementIsNotEndedUntilSomethingIsAddedInIt) {
  CXmlIndexDoc doc = At(u"<r></r>");
  // A start-tag-only element cannot take data, so the call is refused.
  EXPECT_FALSE(doc.AddElement(u"b", u"x", ADD_CHILD | ADD_START_ONLY));
  ASSERT_TRUE(doc.AddElement(u"b", nullptr, ADD_CHILD | ADD_START_ONLY));
  // The record is marked as not ended, and the index check shows that a fresh parse marks it the
  // same way.
  EXPECT_TRUE(doc.GetRecord(doc.GetChildPos())->flags & ELEM_UNENDED);
  EXPECT_INDEX_CURRENT(doc);
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.AddElement(u"c", nullptr, ADD_CHILD));
  // Adding a child inside the open b writes b's end tag after the child, so b ends up well formed.
  EXPECT_EQ(doc.GetText(), u"<r>\r\n<b>\r\n<c/>\r\n</b>\r\n</r>");
  EXPECT_FALSE(doc.GetRecord(doc.GetCurrentPos())->flags & ELEM_UNENDED);
  EXPECT_INDEX_CURRENT(doc);
}

TEST(XmlIndexEdit, NamesThatWouldBreakTheMarkupAreRefused) {
  // The names include an empty name, a blank, a leading digit, the markup characters > / = " ' < &
  // ?, and a leading "-"; each would break the tag or is not allowed at the start of a name.
  for (const char16_t* name : {u"", u"a b", u"1a", u"a>", u"a/", u"a=b", u"a\"", u"a'", u"<a", u"a&b", u"a?", u"-a"}) {
    CXmlIndexDoc doc = At(u"<r/>");
    EXPECT_FALSE(doc.AddElement(name, nullptr, ADD_CHILD)) << Printable(name);
    EXPECT_FALSE(doc.AddNode(NODE_ELEMENT, name)) << Printable(name);
    EXPECT_FALSE(doc.SetAttribute(1, name, u"v")) << Printable(name);
    // All three refusals leave the text untouched.
    EXPECT_EQ(doc.GetText(), u"<r/>");
  }
  CXmlIndexDoc doc = At(u"<r/>");
  EXPECT_FALSE(doc.AddElement(nullptr));
  // An end tag is "</" plus the name plus ">", so a name of kMaxEndTagUnits - 2 units gives an end
  // tag of kMaxEndTagUnits + 1 units, one more than its field holds.
  EXPECT_FALSE(doc.AddElement(std::u16string(kMaxEndTagUnits - 2, u'n').c_str(), u"x"));  // end tag too long
  // A non-ASCII letter at the start, and ":", "_", "-", "." or a digit after it, are all accepted.
  EXPECT_TRUE(doc.AddElement(u"\u4E2D:_-.9", nullptr, ADD_CHILD));
  EXPECT_INDEX_CURRENT(doc);
}

TEST(XmlIndexEdit, NodesAreAddedAsTheirTypeWritesThemOrRefused) {
  struct Case {
    int type;
    const char16_t* text;
    const char16_t* written;  // null: refused
  };
  // Text is escaped, including ">". A CDATA section containing "]]>", an instruction containing
  // "?>" and a comment containing "-->" are refused, because they would end early. A document type
  // must be exactly one whole token. Instructions, comments and document types are followed by a
  // line break. A lone end tag is refused, and an error node is accepted but writes nothing.
  const Case cases[] = {
      {NODE_TEXT, u"a<b>&", u"a&lt;b&gt;&amp;"},
      {NODE_WHITESPACE, u" \t", u" \t"},
      {NODE_CDATA, u"<x>", u"<![CDATA[<x>]]>"},
      {NODE_CDATA, u"x]]>y", nullptr},
      {NODE_PI, u"p x", u"<?p x?>\r\n"},
      {NODE_PI, u"a?>b", nullptr},
      {NODE_COMMENT, u" c ", u"<!-- c -->\r\n"},
      {NODE_COMMENT, u"a--><x>", nullptr},
      {NODE_DOCTYPE, u"<!DOCTYPE r [<!ENTITY e 'a>b'>]>", u"<!DOCTYPE r [<!ENTITY e 'a>b'>]>\r\n"},
      {NODE_DOCTYPE, u"<!DOCTYPE r><x>", nullptr},
      {NODE_DOCTYPE, u"x", nullptr},
      {NODE_ELEMENT, u"e", u"<e/>"},
      {NODE_LONE_END_TAG, u"x", nullptr},
      {NODE_ERROR, u"x", u""},
  };
  for (const Case& c : cases) {
    CXmlIndexDoc doc = At(u"<r><b/></r>", u"b");
    const bool added = doc.AddNode(c.type, c.text);
    EXPECT_EQ(added, c.written != nullptr) << Printable(c.text);
    EXPECT_EQ(doc.GetText(), u"<r><b/>" + std::u16string(c.written ? c.written : u"") + u"</r>");
    EXPECT_INDEX_CURRENT(doc);
    // An accepted error node writes nothing and makes nothing current, so there is nothing to read
    // back.
    if (!added || !*c.written) continue;
    if (c.type == NODE_ELEMENT) {
      EXPECT_EQ(doc.GetTagName(doc.GetCurrentPos()), c.text);
    } else {
      EXPECT_EQ(doc.GetNodeType(), c.type);
      // Offset 7 is just past "<r><b/>", where the added node now starts.
      EXPECT_EQ(doc.GetNodeOffset(), 7);
      // The data read back equals what was passed in: unescaped for text, without delimiters for
      // the other kinds.
      EXPECT_EQ(doc.GetData(doc.GetCurrentPos()), c.text);
    }
  }
  // Before the first element, a declaration: the root moves.
  CXmlIndexDoc doc(u"<r><b/></r>");
  // In a fresh document nothing is current, so ADD_BEFORE puts the node at the very top, ahead of
  // the root.
  ASSERT_TRUE(doc.AddNode(NODE_PI, u"xml version=\"1.0\"", ADD_BEFORE));
  EXPECT_EQ(doc.GetText(), u"<?xml version=\"1.0\"?>\r\n<r><b/></r>");
  EXPECT_INDEX_CURRENT(doc);
  // The encoding is read straight from the text, so it can be checked without a document object;
  // there is no encoding attribute yet, so it is empty.
  EXPECT_EQ(CXmlIndexDoc::GetDeclaredEncoding(doc.GetText()), u"");
  // The new instruction stays current, so its position is where the attribute is written, just
  // before the "?>".
  ASSERT_TRUE(doc.SetAttribute(doc.GetCurrentPos(), u"encoding", u"UTF-8"));
  EXPECT_EQ(doc.GetText(), u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r><b/></r>");
  EXPECT_INDEX_CURRENT(doc);
  EXPECT_EQ(CXmlIndexDoc::GetDeclaredEncoding(doc.GetText()), u"UTF-8");
}

TEST(XmlIndexEdit, AddedMarkupMustParseCleanly) {
  struct Case {
    const char16_t* markup;
    bool result;
    const char16_t* expected;
  };
  // Leading and trailing text around a single element is dropped. When more than one node or no
  // element is given, the markup is still written but false is returned, so false does not always
  // mean nothing changed. Ill-formed markup, an end tag that would close the parent, a cut-off
  // tag, and a bad "<!" are refused and change nothing.
  const Case cases[] = {
      {u"<c a='1'><d/></c>", true, u"<r><b/><c a='1'><d/></c>\r\n</r>"},
      {u" lead <c/> trail ", true, u"<r><b/><c/>\r\n</r>"},
      {u"<c/><!--x--><d/>", false, u"<r><b/><c/><!--x--><d/>\r\n</r>"},
      {u"text &amp; <!--x-->", false, u"<r><b/>text &amp; <!--x--></r>"},
      {u"<c><d></c>", false, u"<r><b/></r>"},  // refused: ill-formed markup changes nothing
      {u"</r><c/>", false, u"<r><b/></r>"},
      {u"<c", false, u"<r><b/></r>"},
      {u"<!x>", false, u"<r><b/></r>"},
  };
  for (const Case& c : cases) {
    CXmlIndexDoc doc = At(u"<r><b/></r>", u"b");
    EXPECT_EQ(doc.AddMarkup(c.markup), c.result) << Printable(c.markup);
    EXPECT_EQ(doc.GetText(), c.expected);
    EXPECT_INDEX_CURRENT(doc);
  }
  CXmlIndexDoc doc = At(u"<r/>");
  ASSERT_TRUE(doc.AddMarkup(u"<a><b/></a>", ADD_CHILD));
  // With ADD_CHILD, the empty-element root is opened up and the added element becomes the child.
  EXPECT_EQ(doc.GetTagName(doc.GetChildPos()), u"a");
  EXPECT_INDEX_CURRENT(doc);
}

// --- Changing ---

TEST(XmlIndexEdit, SetAttributeReplacesOrAppendsAQuotedEscapedValue) {
  struct Case {
    const char16_t* text;
    const char16_t* name;
    const char16_t* value;
    const char16_t* expected;
  };
  // A new attribute goes right before the "/>" or ">", after any blank that is already there.
  // Values are escaped, including quotes, and always written in double quotes. A replaced value
  // keeps the blanks around its "=". A name with no value gets "=" and a value. In "<r a=x/>", the
  // "/" belongs to the unquoted value, so the new attribute goes after it and before the ">".
  const Case cases[] = {
      {u"<r a=\"1\"/>", u"b", u"x\"y", u"<r a=\"1\" b=\"x&quot;y\"/>"},
      {u"<r a=\"1\" />", u"b", u"<'&>", u"<r a=\"1\" b=\"&lt;&apos;&amp;&gt;\" />"},
      {u"<r/>", u"b", u"2", u"<r b=\"2\"/>"},
      {u"<r>x</r>", u"b", u"2", u"<r b=\"2\">x</r>"},
      {u"<r a='1'>x</r>", u"a", u"2", u"<r a=\"2\">x</r>"},
      {u"<r a=1 c>x</r>", u"a", u"2", u"<r a=\"2\" c>x</r>"},
      {u"<r a = '1'/>", u"a", u"", u"<r a = \"\"/>"},
      {u"<r a c>x</r>", u"a", u"2", u"<r a=\"2\" c>x</r>"},
      {u"<r a=x/>", u"b", u"2", u"<r a=x/ b=\"2\">"},
  };
  for (const Case& c : cases) {
    CXmlIndexDoc doc(c.text);
    ASSERT_TRUE(doc.SetAttribute(1, c.name, c.value)) << Printable(c.text);
    EXPECT_EQ(doc.GetText(), c.expected);
    // Reading the value back gives it unescaped, just as it was passed in.
    EXPECT_EQ(doc.GetAttribute(1, c.name), c.value);
    EXPECT_INDEX_CURRENT(doc);
  }
  CXmlIndexDoc doc(u"<r><a/><b/></r>");
  // The integer overload writes the number in decimal; position 2 is a.
  ASSERT_TRUE(doc.SetAttribute(2, u"n", 42));
  EXPECT_EQ(doc.GetText(), u"<r><a n=\"42\"/><b/></r>");
  EXPECT_INDEX_CURRENT(doc);
  // Position 0 is the document and 99 is past the last record; neither has a start tag to edit.
  EXPECT_FALSE(doc.SetAttribute(0, u"n", 1));
  EXPECT_FALSE(doc.SetAttribute(99, u"n", 1));
  // A start tag may not outgrow its field.
  const std::u16string big(kMaxStartTagUnits, u'v');
  // A value of kMaxStartTagUnits units alone makes the start tag longer than its length field can
  // record, so the edit is refused and the text stays as it was.
  EXPECT_FALSE(doc.SetAttribute(2, u"n", big.c_str()));
  EXPECT_EQ(doc.GetText(), u"<r><a n=\"42\"/><b/></r>");
}

TEST(XmlIndexEdit, SetAttributeOfAnInstructionKeepsItsEnd) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  };
  // Each form is rewritten as n="v" while the "?>" is kept: an empty value, an instruction with no
  // target, single quotes, and a bare name. A blank before "?>" is kept. When n is missing it is
  // added before the "?>".
  const Case cases[] = {
      {u"<?pi n=x?><r/>", u"<?pi n=\"v\"?><r/>"},  // an unquoted value reads on into the "?>"
      {u"<?pi n=?><r/>", u"<?pi n=\"v\"?><r/>"},
      {u"<? n=?><r/>", u"<? n=\"v\"?><r/>"},
      {u"<?pi n=\"x?><r/>", u"<?pi n=\"v\"?><r/>"},  // an unclosed quote too
      {u"<?pi n='x'?><r/>", u"<?pi n=\"v\"?><r/>"},
      {u"<?pi n=x ?><r/>", u"<?pi n=\"v\" ?><r/>"},
      {u"<?pi n?><r/>", u"<?pi n=\"v\"?><r/>"},
      {u"<?pi?><r/>", u"<?pi n=\"v\"?><r/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    CXmlIndexDoc doc(c.text);
    // From a fresh document, the first node is the instruction before the root.
    ASSERT_EQ(doc.NextNode(), NODE_PI);
    ASSERT_TRUE(doc.SetAttribute(doc.GetCurrentPos(), u"n", u"v"));
    EXPECT_EQ(doc.GetText(), c.expected);
    // The instruction stays the current node after its start is rewritten.
    EXPECT_EQ(doc.GetNodeType(), NODE_PI);
    EXPECT_EQ(doc.GetAttribute(u"n"), u"v");
    EXPECT_INDEX_CURRENT(doc);
  }
}

TEST(XmlIndexEdit, SetDataReplacesTheContentOfAnElementOrANode) {
  CXmlIndexDoc doc(u"<r><a/><b>old<!--c--></b><c><d/></c></r>");
  // The empty element a is opened into a start tag and an end tag, and "<" is escaped.
  EXPECT_TRUE(doc.SetData(2, u"x<y"));
  // All of b's content is replaced, the comment included, by the decimal form of the integer.
  EXPECT_TRUE(doc.SetData(3, 7));
  EXPECT_FALSE(doc.SetData(4, u"z"));  // has a child element
  // Position 0 is the document, which cannot take data.
  EXPECT_FALSE(doc.SetData(0, u"z"));
  EXPECT_EQ(doc.GetText(), u"<r><a>x&lt;y</a><b>7</b><c><d/></c></r>");
  EXPECT_EQ(doc.GetData(2), u"x<y");
  EXPECT_INDEX_CURRENT(doc);

  CXmlIndexDoc node(u"<r>t<!--c--><b/></r>");
  ASSERT_TRUE(node.FindElement());
  ASSERT_TRUE(node.EnterElement());
  ASSERT_EQ(node.NextNode(), NODE_TEXT);
  ASSERT_EQ(node.NextNode(), NODE_COMMENT);
  // Comment data containing "-->" would end the comment early, so it is refused.
  EXPECT_FALSE(node.SetData(node.GetCurrentPos(), u"x-->y"));
  EXPECT_TRUE(node.SetData(node.GetCurrentPos(), u"longer"));
  EXPECT_EQ(node.GetText(), u"<r>t<!--longer--><b/></r>");
  // The current node now spans "<!--longer-->": 4 + 6 + 3 = 13 units.
  EXPECT_EQ(node.GetNodeLength(), 13);
  EXPECT_INDEX_CURRENT(node);
  // The node position still works after the node grew: the next node is b.
  EXPECT_EQ(node.NextNode(), NODE_ELEMENT);

  // Setting the data of an element that is not ended ends it.
  CXmlIndexDoc open(u"<r><b><c/></r>");
  // b has no end tag, and c was parsed as b's sibling under r, so the data and b's new end tag go
  // right after b's start tag, before c.
  ASSERT_TRUE(open.SetData(2, u"x"));
  EXPECT_EQ(open.GetText(), u"<r><b>x</b><c/></r>");
  EXPECT_INDEX_CURRENT(open);
}

TEST(XmlIndexEdit, SetElementContentReplacesTheChildren) {
  // The current element is a; its child b is found next and saved, so the test can check that it
  // is gone once the content is replaced.
  CXmlIndexDoc doc = At(u"<r><a><b/></a><z/></r>", u"a");
  ASSERT_TRUE(doc.FindChildElement(u"b"));
  ASSERT_TRUE(doc.SavePosition(u"b"));
  ASSERT_TRUE(doc.SetElementContent(u"t<c>1</c><d/>"));
  EXPECT_EQ(doc.GetText(), u"<r><a>t<c>1</c><d/></a><z/></r>");
  // The old children are gone, so no child is selected, and a stays current.
  EXPECT_EQ(doc.GetChildPos(), 0);
  EXPECT_EQ(doc.GetTagName(doc.GetCurrentPos()), u"a");
  // The saved position of the removed b is dropped along with it.
  EXPECT_FALSE(doc.RestorePosition(u"b"));
  EXPECT_INDEX_CURRENT(doc);
  // Ill-formed content is refused before anything is written.
  EXPECT_FALSE(doc.SetElementContent(u"<c><d></c>"));
  EXPECT_EQ(doc.GetText(), u"<r><a>t<c>1</c><d/></a><z/></r>");
  ASSERT_TRUE(doc.FindElement(u"z"));
  // The empty-element tag of z is opened into a start tag and an end tag to hold the new child.
  ASSERT_TRUE(doc.SetElementContent(u"<y/>"));
  EXPECT_EQ(doc.GetText(), u"<r><a>t<c>1</c><d/></a><z><y/></z></r>");
  EXPECT_INDEX_CURRENT(doc);
  // Empty content leaves a start tag and an end tag, without turning them back into an
  // empty-element tag.
  ASSERT_TRUE(doc.SetElementContent(u""));
  EXPECT_EQ(doc.GetText(), u"<r><a>t<c>1</c><d/></a><z></z></r>");
  EXPECT_INDEX_CURRENT(doc);
}

// --- Removing ---

TEST(XmlIndexEdit, RemovingTheFirstChildLeavesNothingCurrentAndTakesItsLineBreak) {
  CXmlIndexDoc doc = At(u"<r>\r\n<a/>\r\n<b/>\r\n</r>", u"a");
  ASSERT_TRUE(doc.SavePosition(u"a"));
  ASSERT_TRUE(doc.RemoveElement());
  // The "\r\n" that followed a is removed together with it, so only one line break is left between
  // "<r>" and b.
  EXPECT_EQ(doc.GetText(), u"<r>\r\n<b/>\r\n</r>");
  // a had no element before it, so nothing is current after the removal.
  EXPECT_EQ(doc.GetCurrentPos(), 0);
  EXPECT_FALSE(doc.RestorePosition(u"a"));
  EXPECT_INDEX_CURRENT(doc);
  // With nothing current, there is nothing to remove.
  EXPECT_FALSE(doc.RemoveElement());

  CXmlIndexDoc second = At(u"<r><a/><b><c/></b></r>", u"b");
  ASSERT_TRUE(second.RemoveElement());
  EXPECT_EQ(second.GetText(), u"<r><a/></r>");
  // The element before the removed one, a, becomes current.
  EXPECT_EQ(second.GetTagName(second.GetCurrentPos()), u"a");
  // b and its child c were the records at 3 and 4; both are gone, and the record count shrinks.
  EXPECT_EQ(second.GetRecord(3), nullptr);
  EXPECT_EQ(second.GetRecord(4), nullptr);
  EXPECT_INDEX_CURRENT(second);

  CXmlIndexDoc child = At(u"<r><a/><b/></r>");
  ASSERT_TRUE(child.FindChildElement(u"b"));
  ASSERT_TRUE(child.RemoveChildElement());
  // The child position moves to the previous child, a at 2.
  EXPECT_EQ(child.GetChildPos(), 2);
  EXPECT_EQ(child.GetText(), u"<r><a/></r>");
  EXPECT_INDEX_CURRENT(child);
}

TEST(XmlIndexEdit, RemoveNodeMovesToTheNodeBefore) {
  CXmlIndexDoc doc = At(u"<r><a/>x<!--c--><b/></r>");
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_EQ(doc.NextNode(), NODE_ELEMENT);
  ASSERT_EQ(doc.NextNode(), NODE_TEXT);
  ASSERT_EQ(doc.NextNode(), NODE_COMMENT);
  ASSERT_TRUE(doc.RemoveNode());
  EXPECT_EQ(doc.GetText(), u"<r><a/>x<b/></r>");
  EXPECT_EQ(doc.GetNodeType(), NODE_TEXT);
  // Offset 7 is the text "x" just after "<r><a/>", which comes before the removed comment.
  EXPECT_EQ(doc.GetNodeOffset(), 7);
  EXPECT_INDEX_CURRENT(doc);
  ASSERT_EQ(doc.NextNode(), NODE_ELEMENT);
  ASSERT_TRUE(doc.RemoveNode());  // the element b, without the blanks after it
  EXPECT_EQ(doc.GetText(), u"<r><a/>x</r>");
  EXPECT_EQ(doc.GetNodeType(), NODE_TEXT);
  EXPECT_INDEX_CURRENT(doc);
  ASSERT_TRUE(doc.RemoveNode());
  EXPECT_EQ(doc.GetText(), u"<r><a/></r>");
  EXPECT_EQ(doc.GetNodeType(), NODE_ELEMENT);  // nothing between: the element before
  EXPECT_EQ(doc.GetTagName(doc.GetCurrentPos()), u"a");
  ASSERT_TRUE(doc.RemoveNode());
  EXPECT_EQ(doc.GetText(), u"<r></r>");
  // Nothing is left before the removed element inside r, so no node is current.
  EXPECT_EQ(doc.GetNodeType(), 0);
  EXPECT_FALSE(doc.RemoveNode());
  EXPECT_INDEX_CURRENT(doc);
}

TEST(XmlIndexEdit, RemovingTheLastProblemNodeClearsTheParentsMark) {
  CXmlIndexDoc doc = At(u"<r></x><a/><!y></r>");
  // The lone "</x>" and the bad "<!y>" both mark r as holding content problems.
  ASSERT_TRUE(doc.GetRecord(1)->flags & ELEM_CONTENT_PROBLEM);
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_EQ(doc.NextNode(), NODE_LONE_END_TAG);
  ASSERT_TRUE(doc.RemoveNode());
  EXPECT_TRUE(doc.GetRecord(1)->flags & ELEM_CONTENT_PROBLEM);  // the rejected token is still there
  EXPECT_INDEX_CURRENT(doc);
  ASSERT_EQ(doc.NextNode(), NODE_ELEMENT);
  ASSERT_EQ(doc.NextNode(), NODE_ERROR);
  ASSERT_TRUE(doc.RemoveNode());
  EXPECT_EQ(doc.GetText(), u"<r><a/></r>");
  // With both problem tokens gone, r's mark is cleared, and a fresh parse agrees.
  EXPECT_FALSE(doc.GetRecord(1)->flags & ELEM_CONTENT_PROBLEM);
  EXPECT_INDEX_CURRENT(doc);
}

TEST(XmlIndexEdit, NothingIsWrittenWhereABrokenTokenWouldTakeItIn) {
  // A comment without its end: whatever is written after it could end it, so only what lies
  // before it changes, until it is gone.
  CXmlIndexDoc doc = At(u"<r><a/><!-- x <b/></r>", u"b");
  // b and everything after it follow the open "<!--", so any of these edits could end the comment;
  // all three are refused.
  EXPECT_FALSE(doc.AddElement(u"c"));
  EXPECT_FALSE(doc.RemoveElement());
  EXPECT_FALSE(doc.SetAttribute(doc.GetCurrentPos(), u"n", u"v"));
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.FindChildElement(u"a"));
  // a comes before the broken comment, so editing it is allowed.
  ASSERT_TRUE(doc.SetAttribute(doc.GetChildPos(), u"n", u"v"));
  EXPECT_INDEX_CURRENT(doc);
  ASSERT_TRUE(doc.EnterElement());
  // The unterminated comment is read as an error node inside r.
  ASSERT_EQ(doc.NextNode(), NODE_ERROR);
  ASSERT_TRUE(doc.RemoveNode());
  EXPECT_EQ(doc.GetText(), u"<r><a n=\"v\"/><b/></r>");
  EXPECT_INDEX_CURRENT(doc);
  ASSERT_TRUE(doc.FindElement(u"b"));
  // Once the broken token is gone, elements can be added after b again.
  EXPECT_TRUE(doc.AddElement(u"c"));
  EXPECT_INDEX_CURRENT(doc);

  // A rejected token that ended before a "<" would run on into text written after it.
  CXmlIndexDoc rejected = At(u"<r><!x<a/></r>", u"a");
  // Text placed before a would land right after "<!x", inside the token that was rejected;
  // removing a would join the two in the same way.
  EXPECT_FALSE(rejected.AddNode(NODE_TEXT, u"n='", ADD_BEFORE));
  EXPECT_FALSE(rejected.RemoveElement());
  EXPECT_EQ(rejected.GetText(), u"<r><!x<a/></r>");
  // Text after a is separated from "<!x" by a's own tag, so it is accepted.
  EXPECT_TRUE(rejected.AddNode(NODE_TEXT, u"n='"));  // after the element is fine
  EXPECT_INDEX_CURRENT(rejected);

  // An element that is not ended must stay so: no end tag after it in its parent may end it.
  CXmlIndexDoc open = At(u"<r><b/></r>", u"b");
  // A start-tag-only r inside r would be ended by the parent's "</r>", so it is refused.
  EXPECT_FALSE(open.AddElement(u"r", nullptr, ADD_START_ONLY));
  // rr is not ended by "</r>", so it stays open.
  EXPECT_TRUE(open.AddElement(u"rr", nullptr, ADD_START_ONLY));
  EXPECT_INDEX_CURRENT(open);
  // An empty-element tag opens up only when it stays one start tag without its "/".
  CXmlIndexDoc slashes = At(u"<r//>");
  // Dropping one "/" from "<r//>" still leaves "<r/>", which is not a start tag alone, so neither
  // opening it with data nor with a child is allowed.
  EXPECT_FALSE(slashes.SetData(1, u"x"));
  EXPECT_FALSE(slashes.AddElement(u"c", nullptr, ADD_CHILD));
  EXPECT_EQ(slashes.GetText(), u"<r//>");

  CXmlIndexDoc lone = At(u"<r><b/></x></r>", u"b");
  // A start-tag-only x before b would be ended by the lone "</x>" that follows, so it is refused.
  EXPECT_FALSE(lone.AddElement(u"x", nullptr, ADD_START_ONLY | ADD_BEFORE));
  EXPECT_EQ(lone.GetText(), u"<r><b/></x></r>");
}

TEST(XmlIndexEdit, EditsRefuseToNestDeeperThanTheLevelField) {
  // The root is at level 0, so kMaxLevel + 1 nested elements reach exactly level kMaxLevel at the
  // innermost one.
  const size_t depth = kMaxLevel + 1;
  std::u16string text;
  for (size_t i = 0; i < depth; ++i) text += u"<a>";
  for (size_t i = 0; i < depth; ++i) text += u"</a>";
  CXmlIndexDoc doc(text);
  ASSERT_TRUE(doc.IsWellFormed());
  ASSERT_TRUE(doc.FindElement());
  // Each step finds the single child and enters it, until the innermost a is current.
  for (size_t i = 1; i < depth; ++i) {
    ASSERT_TRUE(doc.FindChildElement());
    ASSERT_TRUE(doc.EnterElement());
  }
  EXPECT_EQ(int(doc.GetRecord(doc.GetCurrentPos())->flags & ELEM_LEVEL_MASK), kMaxLevel);
  // A child would be at level kMaxLevel + 1, which the level field cannot hold, so every way of
  // adding one is refused.
  EXPECT_FALSE(doc.AddElement(u"b", nullptr, ADD_CHILD));
  EXPECT_FALSE(doc.AddMarkup(u"<b/>", ADD_CHILD));
  EXPECT_FALSE(doc.SetElementContent(u"<b/>"));
  // Text adds no level, so it is accepted.
  EXPECT_TRUE(doc.SetElementContent(u"text"));
  // A sibling stays at level kMaxLevel.
  EXPECT_TRUE(doc.AddElement(u"b"));  // a sibling is fine
  EXPECT_EQ(CompareWithFreshParse(doc), "");
}

}  // namespace
