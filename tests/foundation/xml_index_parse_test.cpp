// The markup document's parser: tokens, the element index, messages, pages, files and copies.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/xml_index_doc.h"
#include "tests/foundation/temp_dir.h"
#include "tests/foundation/xml_index_check.h"

namespace {

// Reserving the full size up front means appending never reallocates, even for the very large
// inputs used below.
std::u16string Repeat(std::u16string_view s, size_t n) {
  std::u16string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// Each char is widened to one UTF-16 unit, so this only gives the right text for ASCII input.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(XmlIndexParse, MessagesNameTheFirstProblemWithItsOffset) {
  struct Case {
    const char16_t* text;
    const char16_t* message;
    bool wellFormed;
  };
  // Only the first problem is reported, with offsets counted in UTF-16 units: in "<r><b></r>", the
  // "</r>" starts at 7. A "<" or ">" inside quoted attribute values, a document type's internal
  // subset, comments, CDATA and instructions does not end or start a tag. Names compare
  // case-sensitively unless the document says otherwise, so "<A></a>" fails.
  const Case cases[] = {
      {u"", u"Empty document", false},
      {u"<!-- only a comment -->", u"No root element", false},
      {u"<a/><b/>", u"Root element has sibling", false},
      {u"<r/>", u"", true},
      {u"<?xml version=\"1.0\"?>\r\n<r a='1'>x<b/></r>\r\n", u"", true},
      {u"<r a='>' b=\"<\"/>", u"", true},
      {u"<r><b></r>", u"End tag 'r' at offset 7 does not match start tag 'b' at offset 3", false},
      {u"<r></x></r>", u"No start tag for end tag 'x' at offset 3", false},
      {u"<r>", u"Element 'r' at offset 0 not ended", false},
      {u"<r><a><b></r>", u"End tag 'r' at offset 10 does not match start tag 'b' at offset 6", false},
      {u"<r><!-x></r>", u"Incorrect comment tag at offset 3", false},
      {u"<r><![x></r>", u"Incorrect tag at offset 3", false},
      {u"<r><!x></r>", u"Incorrect ! tag at offset 3", false},
      {u"<r>< x</r>", u"Incorrect tag name character at offset 3", false},
      {u"<r><1/></r>", u"Incorrect tag name character at offset 3", false},
      {u"<r><![CDATA[x", u"CDATA Section at offset 3 unterminated", false},
      {u"<r><?pi x", u"Processing instruction at offset 3 unterminated", false},
      {u"<r><!-- x", u"Comment at offset 3 unterminated", false},
      {u"<r><!DOCTYPE x", u"Doctype at offset 3 unterminated", false},
      {u"<!DOCTYPE r [<!ENTITY e 'x", u"Doctype at offset 0 unterminated", false},
      {u"<r a='x", u"Element tag at offset 0 unterminated", false},
      {u"<r></r", u"Element end tag at offset 3 unterminated", false},
      {u"<r><", u"tag at offset 3 unterminated", false},
      {u"<r><!", u"tag at offset 3 unterminated", false},
      {u"<!DOCTYPE r [<!ENTITY e 'a>b'><!-- > --><!bad>]><r/>", u"", true},
      {u"<r><![CDATA[<x>]]><!-- <y> --><?p <z>?></r>", u"", true},
      // Names compare by prefix: the open tag's name may go on with "=", "/", "[", "]" or a blank.
      {u"<a[1]></a>", u"", true},
      {u"<ab></a>", u"No start tag for end tag 'a' at offset 4", false},
      {u"<A></a>", u"No start tag for end tag 'a' at offset 3", false},
  };
  for (const Case& c : cases) {
    CXmlIndexDoc doc(c.text);
    EXPECT_EQ(doc.GetResult(), c.message) << Printable(c.text);
    EXPECT_EQ(doc.IsWellFormed(), c.wellFormed) << Printable(c.text);
    // Even an ill-formed document must leave an index with consistent links and offsets.
    EXPECT_EQ(WalkIndex(doc).problem, "");
  }
}

TEST(XmlIndexParse, NamesCompareWithoutCaseWhenTheDocumentSaysSo) {
  CXmlIndexDoc doc;
  // The flag is set before SetText, so the parse itself already matches "</ROOT>" with "<Root>".
  doc.SetDocFlags(DOC_IGNORE_CASE);
  EXPECT_TRUE(doc.SetText(u"<Root><Item/></ROOT>"));
  EXPECT_TRUE(doc.FindElement(u"root"));
  EXPECT_TRUE(doc.FindChildElement(u"ITEM"));
}

TEST(XmlIndexParse, RecordsHoldOffsetsLengthsLevelsAndLinks) {
  CXmlIndexDoc doc(u"<r><b/>x<c>y</c></r>");
  ASSERT_TRUE(doc.IsWellFormed());
  const IndexWalk w = WalkIndex(doc);
  ASSERT_EQ(w.problem, "");
  // As the numbers show, each row gives the start, length, start-tag units, end-tag units, level,
  // flags and the parent's row: r spans 0 to 20 with a 3-unit "<r>" and a 4-unit "</r>", while the
  // empty-element b has a 4-unit start tag and no end tag.
  const std::vector<IndexedElement> expected = {
      {0, 20, 3, 4, 0, ELEM_FIRST_CHILD, -1},
      {3, 4, 4, 0, 1, ELEM_FIRST_CHILD, 0},
      {8, 8, 3, 4, 1, 0, 0},
  };
  EXPECT_EQ(w.elements, expected);
  EXPECT_EQ(w.positions, (std::vector<int>{1, 2, 3}));
  const ElementRecord* doc0 = doc.GetRecord(0);
  // Record 0 covers the whole text, has no tags of its own, and links to the root as its child.
  EXPECT_EQ(doc0->start, 0);
  EXPECT_EQ(doc0->length, 20);
  EXPECT_EQ(doc0->tagLengths, 0u);
  EXPECT_EQ(doc0->child, 1);
  // prev on the first child points to the last child, so the last child is reached in one step;
  // next on the last child is 0.
  EXPECT_EQ(doc.GetRecord(2)->prev, 3);  // the first child's prev names the last child
  EXPECT_EQ(doc.GetRecord(3)->prev, 2);
  EXPECT_EQ(doc.GetRecord(3)->next, 0);
  // Four records: the document record plus r, b and c.
  EXPECT_EQ(doc.GetRecordCount(), 4);
  EXPECT_EQ(doc.GetRecord(4), nullptr);
}

TEST(XmlIndexParse, ElementsNotEndedCoverTheirStartTagAndTheirChildrenMoveUp) {
  // b is not ended: c and d follow it under r, one level up; b's lone-end-tag problem moves to r.
  CXmlIndexDoc doc(u"<r><b><c/></x><d></d></r>");
  EXPECT_EQ(doc.GetResult(), u"No start tag for end tag 'x' at offset 10");
  const IndexWalk w = WalkIndex(doc);
  ASSERT_EQ(w.problem, "");
  // b covers only its 3-unit start tag. c and d sit at level 1 under r, after the unended b. r,
  // with its 25 units, spans the whole text.
  const std::vector<IndexedElement> expected = {
      {0, 25, 3, 4, 0, ELEM_FIRST_CHILD | ELEM_CONTENT_PROBLEM, -1},
      {3, 3, 3, 0, 1, ELEM_FIRST_CHILD | ELEM_UNENDED, 0},
      {6, 4, 4, 0, 1, 0, 0},
      {14, 7, 3, 4, 1, 0, 0},
  };
  EXPECT_EQ(w.elements, expected);
  // The ill-formed mark is kept on record 0, the document record.
  EXPECT_TRUE(doc.GetRecord(0)->flags & ELEM_ILL_FORMED);

  // At the end of the text every open element is not ended, the root included.
  CXmlIndexDoc open(u"<r><b><c/>");
  const IndexWalk o = WalkIndex(open);
  ASSERT_EQ(o.problem, "");
  ASSERT_EQ(o.elements.size(), 3u);
  // Without end tags, none of the three gets a parent row; all are listed at the top.
  for (const IndexedElement& e : o.elements) EXPECT_EQ(e.parent, -1);
  EXPECT_EQ(o.elements[0].flags, ELEM_FIRST_CHILD | ELEM_UNENDED);
  // The message names b at offset 3 as the element not ended, not the root.
  EXPECT_EQ(open.GetResult(), u"Element 'b' at offset 3 not ended");
}

TEST(XmlIndexParse, StartTagsKnowQuotesAndTheEmptyElementMark) {
  struct Case {
    const char16_t* text;
    // When the root's tag is not ended, the root covers only its start tag, which here is also the
    // whole text.
    int rootLength;  // the whole text when the root's tag is an empty-element tag
    bool ended;
  };
  const Case cases[] = {
      {u"<r/>", 4, true},
      {u"<r />", 5, true},
      {u"<r a=\"x\"/>", 10, true},
      {u"<r a='/>'/>", 11, true},
      {u"<r b/>", 6, true},
      {u"<r a=x/>", 8, false},  // the "/" ends the unquoted value
      {u"<r a=/>", 7, false},
      {u"<r/ >", 5, false},
  };
  for (const Case& c : cases) {
    CXmlIndexDoc doc(c.text);
    const ElementRecord* r = doc.GetRecord(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->length, c.rootLength) << Printable(c.text);
    EXPECT_EQ(!(r->flags & ELEM_UNENDED), c.ended) << Printable(c.text);
  }
}

TEST(XmlIndexParse, NextNodeStepsThroughEveryKindOfToken) {
  const std::u16string text = u"<r>a > b<!--c--><?p x?><![CDATA[d]]></x><!y> <e/>z</r>";
  CXmlIndexDoc doc(text);
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.EnterElement());
  struct Step {
    int type;
    const char16_t* piece;
    const char16_t* name;
  };
  // A lone ">" splits the text, so "a > b" comes out as two text nodes. Each kind has its own node
  // name: "#text", "#comment", the instruction's target, "#cdata-section", the lone end tag's
  // name, and an empty name for an error.
  const Step steps[] = {
      {NODE_TEXT, u"a >", u"#text"},           {NODE_TEXT, u" b", u"#text"},
      {NODE_COMMENT, u"<!--c-->", u"#comment"}, {NODE_PI, u"<?p x?>", u"p"},
      {NODE_CDATA, u"<![CDATA[d]]>", u"#cdata-section"},
      {NODE_LONE_END_TAG, u"</x>", u"x"},      {NODE_ERROR, u"<!y>", u""},
      {NODE_WHITESPACE, u" ", u"#text"},       {NODE_ELEMENT, u"<e/>", u"e"},
      {NODE_TEXT, u"z", u"#text"},
  };
  // 3 is just past "<r>"; each piece is searched for after the previous one, so repeated
  // characters match the right place.
  size_t from = 3;
  for (const Step& s : steps) {
    const size_t at = text.find(s.piece, from);
    ASSERT_EQ(doc.NextNode(), s.type) << at;
    if (s.type == NODE_ELEMENT) {
      EXPECT_EQ(doc.GetRecord(doc.GetCurrentPos())->start, int(at));
    } else {
      EXPECT_EQ(doc.GetNodeOffset(), int(at));
      EXPECT_EQ(doc.GetNodeLength(), int(std::u16string(s.piece).size()));
    }
    EXPECT_EQ(doc.GetNodeName(), s.name);
    from = at + std::u16string(s.piece).size();
  }
  EXPECT_EQ(doc.NextNode(), 0);  // the parent's own end tag

  // At the top level: a document type (named by its second word), the root, the end.
  CXmlIndexDoc top(u"<!DOCTYPE r [<!ENTITY e 'a>b'><!-- > -->]>\n<r/>");
  EXPECT_EQ(top.NextNode(), NODE_DOCTYPE);
  // The document type runs through its internal subset, "<!-- > -->" included, to the final "]>":
  // 42 units.
  EXPECT_EQ(top.GetNodeLength(), 42);
  EXPECT_EQ(top.GetNodeName(), u"r");
  // The "\n" between the document type and the root is its own whitespace node.
  EXPECT_EQ(top.NextNode(), NODE_WHITESPACE);
  EXPECT_EQ(top.NextNode(), NODE_ELEMENT);
  EXPECT_EQ(top.NextNode(), 0);
}

TEST(XmlIndexParse, FieldWidthsAreNeverOverflowed) {
  // Levels up to 0xFFFF fit; an element deeper than that is refused.
  const size_t depth = kMaxLevel + 2;
  CXmlIndexDoc deep(Repeat(u"<a>", depth) + Repeat(u"</a>", depth));
  EXPECT_FALSE(deep.IsWellFormed());
  // The refused "<a>" is the depth-th one, so it starts at (depth - 1) * 3 units.
  EXPECT_EQ(deep.GetResult(), u"Element tag at offset " + U16(std::to_string((depth - 1) * 3)) + u" nested too deeply");
  const IndexWalk w = WalkIndex(deep);
  ASSERT_EQ(w.problem, "");
  ASSERT_EQ(w.elements.size(), depth - 1);
  EXPECT_EQ(w.elements.back().level, kMaxLevel);

  // Start tags up to 0xFFFFF units fit, end tags up to 0x3FF.
  const std::u16string longest = u"<r" + std::u16string(kMaxStartTagUnits - 3, u' ') + u">";
  CXmlIndexDoc fits(longest + u"</r>");
  EXPECT_TRUE(fits.IsWellFormed()) << Printable(fits.GetResult());
  EXPECT_EQ(fits.GetRecord(1)->tagLengths & 0x2FFFFF, unsigned(kMaxStartTagUnits));
  // One more blank makes kMaxStartTagUnits + 1 units; the tag is refused and no element is indexed
  // at all.
  CXmlIndexDoc tooLong(u"<r " + longest.substr(2) + u"</r>");
  EXPECT_EQ(tooLong.GetResult(), u"Element tag at offset 0 too long");
  EXPECT_EQ(WalkIndex(tooLong).elements.size(), 0u);

  // "</r" (3) + kMaxEndTagUnits - 4 blanks + ">" (1) gives an end tag of exactly kMaxEndTagUnits
  // units, which is read from bit 22 upward.
  CXmlIndexDoc endFits(u"<r></r" + std::u16string(kMaxEndTagUnits - 4, u' ') + u">");
  EXPECT_TRUE(endFits.IsWellFormed());
  EXPECT_EQ(endFits.GetRecord(1)->tagLengths >> 22, unsigned(kMaxEndTagUnits));
  CXmlIndexDoc endTooLong(u"<r></r" + std::u16string(kMaxEndTagUnits - 3, u' ') + u">");
  EXPECT_EQ(endTooLong.GetResult(), u"Element end tag at offset 3 too long");
  // The end tag that is too long is not taken as r's end, so r stays unended.
  EXPECT_TRUE(endTooLong.GetRecord(1)->flags & ELEM_UNENDED);
}

TEST(XmlIndexParse, RecordsLiveInPagesThatKeepPositionsAcrossGrowth) {
  // One and a half pages of a's, so the records span two pages.
  const size_t count = 3 * kElementPageRecords / 2;
  CXmlIndexDoc doc(u"<r>" + Repeat(u"<a/>", count) + u"</r>");
  ASSERT_TRUE(doc.IsWellFormed());
  // Two extra records: the document record and the root.
  EXPECT_EQ(doc.GetRecordCount(), int(count) + 2);
  const int last = int(count) + 1;
  EXPECT_EQ(doc.GetRecord(last)->start, int(3 + 4 * (count - 1)));
  // Record kElementPageRecords is the (kElementPageRecords - 1)th a, since record 1 is the root,
  // so it starts at 3 + 4 * (kElementPageRecords - 2).
  EXPECT_EQ(doc.GetRecord(kElementPageRecords)->start, 3 + 4 * (kElementPageRecords - 2));
  // Adding past the end of the last page grows the pages again; the old positions hold.
  ASSERT_TRUE(doc.FindElement());
  // Adding a whole page of records fills the second page and needs at least one more.
  for (int i = 0; i < kElementPageRecords; ++i) ASSERT_TRUE(doc.AddElement(u"n", nullptr, ADD_CHILD | ADD_NO_BREAK));
  // A record's position stays the same as new pages are added, so positions held earlier still
  // name the same element.
  EXPECT_EQ(doc.GetRecord(last)->start, int(3 + 4 * (count - 1)));
  const IndexWalk w = WalkIndex(doc);
  EXPECT_EQ(w.problem, "");
  EXPECT_EQ(w.elements.size(), count + 1 + kElementPageRecords);
}

TEST(XmlIndexParse, LoadAndSaveConvertUtf8AndReportSizes) {
  TempDir dir;
  const std::string path = dir.File("a.xml");
  const std::u16string wpath(path.begin(), path.end());
  auto write = [&](const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
  auto read = [&]() {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  write("<r>\xE2\x82\xAC</r>");  // 10 bytes, 8 characters
  CXmlIndexDoc doc;
  EXPECT_TRUE(doc.LoadFile(wpath));
  // 3 bytes of the euro sign become one UTF-16 unit: 10 bytes, 8 units.
  EXPECT_EQ(doc.GetResult(), u"10 bytes to 8 wide chars");
  EXPECT_EQ(doc.GetText(), u"<r>\u20AC</r>");

  write("<r>\xE2\x82\xAC</x>");
  EXPECT_FALSE(doc.LoadFile(wpath));
  // The parse message is appended to the conversion message, after a comma.
  EXPECT_EQ(doc.GetResult(), u"10 bytes to 8 wide chars, No start tag for end tag 'x' at offset 4");

  // No byte-order mark is recognised or written: it stays a character of the text.
  write("\xEF\xBB\xBF<r/>");
  doc.LoadFile(wpath);
  EXPECT_EQ(doc.GetText(), u"\uFEFF<r/>");

  // U+1F600 takes two UTF-16 units, so the text is 10 units: 3 + 1 + 2 + 4.
  ASSERT_TRUE(doc.SetText(u"<r>\u20AC\U0001F600</r>"));
  EXPECT_TRUE(doc.SaveFile(wpath));
  // In UTF-8 the euro sign takes 3 bytes and U+1F600 takes 4: 3 + 3 + 4 + 4 = 14 bytes.
  EXPECT_EQ(doc.GetResult(), u"10 wide chars to 14 bytes");
  EXPECT_EQ(read(), "<r>\xE2\x82\xAC\xF0\x9F\x98\x80</r>");

  // A file that cannot be opened leaves the document as it was.
  const std::u16string missing = wpath + u".missing";
  EXPECT_FALSE(doc.LoadFile(missing));
  // The message is the system's error text for the failed open.
  EXPECT_EQ(doc.GetResult(), u"No such file or directory");
  EXPECT_EQ(doc.GetText(), u"<r>\u20AC\U0001F600</r>");
  EXPECT_FALSE(doc.SaveFile(wpath + u".dir/none/b.xml"));
  EXPECT_EQ(doc.GetResult(), u"No such file or directory");

  // File names are UTF-16 on our side, UTF-8 on the file system's.
  const std::u16string named = std::u16string(wpath.begin(), wpath.end() - 5) + u"\u4E2D.xml";
  ASSERT_TRUE(doc.SaveFile(named));
  CXmlIndexDoc again;
  EXPECT_TRUE(again.LoadFile(named));
  EXPECT_EQ(again.GetText(), doc.GetText());
}

TEST(XmlIndexParse, SetTextStartsAFreshMessageAndNavigation) {
  CXmlIndexDoc doc(u"<r>");
  EXPECT_EQ(doc.GetResult(), u"Element 'r' at offset 0 not ended");
  EXPECT_TRUE(doc.SetText(u"<r><a/></r>"));
  // A successful parse resets the message to empty.
  EXPECT_EQ(doc.GetResult(), u"");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.SavePosition(u"p"));
  EXPECT_TRUE(doc.SetText(std::u16string(u"<s/>")));
  // Setting new text clears the position, and saved positions refer to the old index, so they are
  // dropped as well.
  EXPECT_EQ(doc.GetCurrentPos(), 0);
  EXPECT_FALSE(doc.RestorePosition(u"p"));  // dropped by the parse
  EXPECT_FALSE(doc.SetText(nullptr));
  // A null text is read as an empty document and fails.
  EXPECT_EQ(doc.GetResult(), u"Empty document");
}

TEST(XmlIndexParse, CopiesAreDeepAndKeepPositionsAndSavedPositions) {
  CXmlIndexDoc doc(u"<r><a/><b/></r>");
  ASSERT_TRUE(doc.FindElement());
  ASSERT_TRUE(doc.FindChildElement(u"b"));
  ASSERT_TRUE(doc.SavePosition(u"b"));
  CXmlIndexDoc copy(doc);
  CXmlIndexDoc assigned;
  assigned = doc;
  // The child removal happens after both copies are made, so they must still hold the old text and
  // index.
  ASSERT_TRUE(doc.RemoveChildElement());
  for (CXmlIndexDoc* c : {&copy, &assigned}) {
    EXPECT_EQ(c->GetText(), u"<r><a/><b/></r>");
    EXPECT_EQ(c->GetChildPos(), 3);
    EXPECT_EQ(WalkIndex(*c).elements.size(), 3u);
    c->ResetPosition();
    // Saved positions are copied too: after a reset, the copy's b is restored at 3.
    EXPECT_TRUE(c->RestorePosition(u"b"));
    EXPECT_EQ(c->GetChildPos(), 3);
  }
  // In the original, the removal dropped the saved position for b.
  EXPECT_FALSE(doc.RestorePosition(u"b"));
}

}  // namespace
