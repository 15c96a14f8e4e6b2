/*
 * Checks XmlFile, which wraps a TinyXML document and takes and gives names, texts and paths in
 * UTF-16 (and UTF-8). It opens from a path or from memory, finds elements depth-first or among
 * direct children, reads and changes texts and attributes, adds and removes elements, and saves.
 * The fixture writes a small library document to a temporary folder and opens it before each test.
 * The tests also show what is refused: names that would not read back, elements of another
 * document or null, and saves that cannot be written, which leave the old file unchanged.
 */
#include "foundation/xml/xml_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../temp_dir.h"
#include "tests/updater/test_files.h"

namespace {

// Converts with XmlFile's own UTF-8 to UTF-16 helper.
std::u16string Wide(const std::string& utf8) { return XmlFile::Utf8ToWide(utf8); }

// Books a and b sit under shelf 1, c under shelf 2, and "top" directly under the root, so
// depth-first and direct-child searches find different books. The emoji needs a surrogate pair in
// UTF-16.
const char kLibrary[] =
    u8"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    u8"<library name=\"书库\" owner=\"li\">\n"
    u8"  <shelf id=\"1\">\n"
    u8"    <book id=\"a\" lang=\"zh\">红楼梦</book>\n"
    u8"    <book id=\"b\"><title>Emoji \U0001F600</title></book>\n"
    u8"  </shelf>\n"
    u8"  <shelf id=\"2\"><book id=\"c\">Walden</book></shelf>\n"
    u8"  <book id=\"top\">Loose</book>\n"
    u8"</library>\n";

class XmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.File("library.xml");
    WriteBytes(path, kLibrary);
    ASSERT_TRUE(xml.Open(Wide(path)));
    ASSERT_TRUE(xml.GetRootElement(root));
  }
  // A null element or one without an id gives "(none)".
  std::string Id(TiXmlElement* e) { return e && e->Attribute("id") ? e->Attribute("id") : "(none)"; }

  TempDir dir;
  std::string path;
  XmlFile xml;
  TiXmlElement* root = nullptr;
};

TEST(XmlFileCreate, MakesTheMissingFoldersAndWritesTheDeclaration) {
  TempDir dir;
  // Neither the non-ASCII folder nor the nested one exists yet, so Create must make both.
  std::string path = dir.File(u8"新/deeper/opts.xml");
  XmlFile xml;
  ASSERT_TRUE(xml.Create(Wide(path)));
  // The declaration is written with a space before ?>; rfind from 0 checks that it starts the
  // file.
  EXPECT_EQ(ReadBytes(path).rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>", 0), 0u) << ReadBytes(path);
  EXPECT_EQ(xml.GetFilePath(), Wide(path));
  // standalone starts as "x" to show that GetDeclaration overwrites it with empty when the
  // declaration has none.
  std::u16string version, encoding, standalone = u"x";
  ASSERT_TRUE(xml.GetDeclaration(version, encoding, standalone));
  EXPECT_EQ(version, u"1.0");
  EXPECT_EQ(encoding, u"utf-8");
  EXPECT_EQ(standalone, u"");

  // A document made from nothing, saved and read back.
  TiXmlElement *root = nullptr, *item = nullptr;
  ASSERT_TRUE(xml.AddElement(nullptr, u"opts", u"", {}, root));
  // The text holds <, &, > and a double quote, and the attribute a single quote; all must read
  // back unchanged after the save.
  ASSERT_TRUE(xml.AddElement(root, u"item", u"音量 <&> \"7\"", {{u"name", u"vol'ume"}}, item));
  ASSERT_TRUE(xml.Save());
  XmlFile again;
  ASSERT_TRUE(again.Open(Wide(path)));
  TiXmlElement* found = nullptr;
  std::u16string text;
  ASSERT_TRUE(again.GetRootElement(root));
  ASSERT_TRUE(again.FindElementByAttribute(root, u"item", u"name", u"vol'ume", found));
  ASSERT_TRUE(again.GetElementText(found, text));
  EXPECT_EQ(text, u"音量 <&> \"7\"");
}

TEST(XmlFileOpen, AFileWithoutAnElementIsNoDocument) {
  TempDir dir;
  std::string path = dir.File("empty.xml");
  WriteBytes(path, "<?xml version=\"1.0\"?>\n<!-- only a comment -->\n");
  XmlFile xml;
  // A declaration and a comment with no element are no document: Open fails and keeps no path, so
  // the calls after it have nothing to work on.
  EXPECT_FALSE(xml.Open(Wide(path)));
  EXPECT_EQ(xml.GetFilePath(), u"");
  std::u16string version, encoding, standalone;
  EXPECT_FALSE(xml.GetDeclaration(version, encoding, standalone));
  EXPECT_FALSE(xml.Save());
  // Missing and malformed files fail the same way.
  EXPECT_FALSE(xml.Open(Wide(dir.File("missing.xml"))));
  WriteBytes(path, "<a><b></a>");
  EXPECT_FALSE(xml.Open(Wide(path)));
  EXPECT_FALSE(xml.OpenWide(Wide(path)));
}

TEST(XmlFileOpen, FromMemoryReportsParseErrors) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"<a x=\"1\"><b/></a>", true},
      {u8"<名>值</名>", true},
      {"<a><b></a>", false},
      {"<a x=\"1></a>", false},
      {"", false},
      {std::string("<a/>\0<b>", 8), false},  // a NUL inside the text
      // A multi-byte sequence cut short at the very end.
      {"<a>" + std::string(40, 'x') + "\xF0", false},
      {"<a b" + std::string(40, 'x') + "\xF4", false},
  };
  // Each text is opened in a fresh XmlFile; there is a root exactly when the parse succeeds, so a
  // failed parse leaves no partial document.
  for (const Case& c : cases) {
    XmlFile xml;
    EXPECT_EQ(xml.OpenFromMemory(c.text.data(), c.text.size()), c.ok) << c.text;
    TiXmlElement* root = nullptr;
    EXPECT_EQ(xml.GetRootElement(root), c.ok) << c.text;
  }
}

TEST(XmlFileOpen, ReopeningReplacesTheDocumentAndKeepsThePathRules) {
  TempDir dir;
  std::string first = dir.File("first.xml"), second = dir.File("second.xml");
  WriteBytes(first, "<first/>");
  WriteBytes(second, "<second/>");
  XmlFile xml;
  TiXmlElement* root = nullptr;
  ASSERT_TRUE(xml.Open(Wide(first)));
  // The in-memory open replaces the file's document; its 9 bytes are "<memory/>" with no
  // terminator.
  ASSERT_TRUE(xml.OpenFromMemory("<memory/>", 9));
  ASSERT_TRUE(xml.GetRootElement(root));
  EXPECT_STREQ(root->Value(), "memory");
  // The narrow and wide opens keep the path of the last Open: Save writes there.
  ASSERT_TRUE(xml.OpenNarrow(second));
  ASSERT_TRUE(xml.GetRootElement(root));
  EXPECT_STREQ(root->Value(), "second");
  EXPECT_EQ(xml.GetFilePath(), Wide(first));
  ASSERT_TRUE(xml.OpenWide(Wide(second)));
  ASSERT_TRUE(xml.Save());
  // Save wrote the second file's content to the first file's path.
  EXPECT_NE(ReadBytes(first).find("<second />"), std::string::npos);
  // Open itself takes the new path. (Leaked documents would fail this test under LeakSanitizer.)
  ASSERT_TRUE(xml.Open(Wide(second)));
  EXPECT_EQ(xml.GetFilePath(), Wide(second));
}

TEST_F(XmlFileTest, FindsElementsDepthFirstInDocumentOrder) {
  TiXmlElement* found = nullptr;
  // FindElement checks the start element itself first, then its descendants.
  ASSERT_TRUE(xml.FindElement(root, u"library", found));
  EXPECT_EQ(found, root);  // the start element itself
  ASSERT_TRUE(xml.FindElement(root, u"book", found));
  // Book a comes before "top" in document order, and the depth-first search reaches it first.
  EXPECT_EQ(Id(found), "a");
  ASSERT_TRUE(xml.FindElement(root, u"title", found));
  TiXmlElement* shelf2 = nullptr;
  ASSERT_TRUE(xml.FindElementByAttribute(root, u"shelf", u"id", u"2", shelf2));
  ASSERT_TRUE(xml.FindElement(shelf2, u"book", found));
  EXPECT_EQ(Id(found), "c");  // the search stays below its start
  EXPECT_FALSE(xml.FindElement(shelf2, u"title", found));
  // A failed search sets the output to null and does not keep the earlier hit.
  EXPECT_EQ(found, nullptr);

  // Only direct children.
  ASSERT_TRUE(xml.FindChildElement(root, u"book", found));
  // Among the root's direct children, only "top" is a book.
  EXPECT_EQ(Id(found), "top");
  EXPECT_FALSE(xml.FindChildElement(shelf2, u"title", found));

  // Any attribute of the element may match, not only the first.
  ASSERT_TRUE(xml.FindElementByAttribute(root, u"book", u"lang", u"zh", found));
  EXPECT_EQ(Id(found), "a");
  EXPECT_FALSE(xml.FindElementByAttribute(root, u"book", u"lang", u"en", found));
  ASSERT_TRUE(xml.FindElementByAttribute(root, u"library", u"name", u"书库", found));
  EXPECT_EQ(found, root);
}

TEST_F(XmlFileTest, ReadsTextsAndAttributesAsUtf16) {
  TiXmlElement* book = nullptr;
  std::u16string text;
  ASSERT_TRUE(xml.FindElementByAttribute(root, u"book", u"id", u"a", book));
  ASSERT_TRUE(xml.GetElementText(book, text));
  EXPECT_EQ(text, u"红楼梦");
  std::string utf8;
  ASSERT_TRUE(xml.GetElementTextUtf8(book, utf8));
  EXPECT_EQ(utf8, u8"红楼梦");
  // Finds the title nested two levels down; the emoji comes back whole.
  ASSERT_TRUE(xml.GetElementTextByName(root, u"title", text));
  EXPECT_EQ(text, u"Emoji \U0001F600");
  // A first child that is an element gives an empty text.
  ASSERT_TRUE(xml.FindElementByAttribute(root, u"book", u"id", u"b", book));
  text = u"stale";
  // The stale value becomes empty, and the call succeeds without a text child.
  ASSERT_TRUE(xml.GetElementText(book, text));
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(xml.GetElementTextByName(root, u"nothing", text));

  WideAttributeMap wide = {{u"owner", u"kept"}};
  // Attributes are merged into the map: new names are added, but the existing owner entry keeps
  // "kept" rather than the document's "li".
  ASSERT_TRUE(xml.GetAttributes(root, wide));
  EXPECT_EQ(wide, (WideAttributeMap{{u"name", u"书库"}, {u"owner", u"kept"}}));
  Utf8AttributeMap narrow;
  ASSERT_TRUE(xml.GetAttributes(root, narrow));
  EXPECT_EQ(narrow, (Utf8AttributeMap{{"name", u8"书库"}, {"owner", "li"}}));
}

TEST_F(XmlFileTest, ChangesAttributesTextsAndElements) {
  // Update changes only attributes the element has; Set adds the others.
  ASSERT_TRUE(xml.UpdateAttributes(root, WideAttributeMap{{u"owner", u"王"}, {u"extra", u"1"}}));
  EXPECT_STREQ(root->Attribute("owner"), u8"王");
  EXPECT_EQ(root->Attribute("extra"), nullptr);
  // The overload without an element works on the root, and again adds no new attribute.
  ASSERT_TRUE(xml.UpdateAttributes(Utf8AttributeMap{{"name", "lib"}, {"more", "2"}}));  // the root
  EXPECT_STREQ(root->Attribute("name"), "lib");
  EXPECT_EQ(root->Attribute("more"), nullptr);
  ASSERT_TRUE(xml.SetAttributes(root, WideAttributeMap{{u"extra", u"1"}, {u"owner", u"zhang"}}));
  EXPECT_STREQ(root->Attribute("extra"), "1");
  EXPECT_STREQ(root->Attribute("owner"), "zhang");
  // SetAttributeValue changes only an attribute already present: "extra" is, "absent" isn't, so
  // the second call fails and adds nothing.
  EXPECT_TRUE(xml.SetAttributeValue(root, u"extra", u"3"));
  EXPECT_STREQ(root->Attribute("extra"), "3");
  EXPECT_FALSE(xml.SetAttributeValue(root, u"absent", u"3"));
  EXPECT_EQ(root->Attribute("absent"), nullptr);

  // The text replaces everything inside the element.
  TiXmlElement* book = nullptr;
  ASSERT_TRUE(xml.FindElementByAttribute(root, u"book", u"id", u"b", book));
  // The text replaces book b's title child, so no title is left below the root.
  ASSERT_TRUE(xml.SetElementText(book, u"新"));
  TiXmlElement* title = nullptr;
  EXPECT_FALSE(xml.FindElement(root, u"title", title));
  std::u16string text;
  ASSERT_TRUE(xml.GetElementText(book, text));
  EXPECT_EQ(text, u"新");

  TiXmlElement* added = nullptr;
  // An empty text adds no text node, and the new element goes after the root's last child.
  ASSERT_TRUE(xml.AddElement(root, u"note", u"", {{u"k", u"v"}}, added));
  EXPECT_EQ(added->FirstChild(), nullptr);  // no empty text child
  EXPECT_EQ(added->Parent(), root);
  EXPECT_EQ(root->LastChild(), added);

  TiXmlElement* shelf = nullptr;
  ASSERT_TRUE(xml.FindElementByAttribute(root, u"shelf", u"id", u"2", shelf));
  // Removing shelf 2 takes its book c with it.
  ASSERT_TRUE(xml.RemoveElement(shelf));
  EXPECT_FALSE(xml.FindElementByAttribute(root, u"book", u"id", u"c", book));

  ASSERT_TRUE(xml.Save());
  XmlFile again;
  // A second XmlFile reading the saved file sees every change.
  ASSERT_TRUE(again.Open(Wide(path)));
  TiXmlElement* root2 = nullptr;
  ASSERT_TRUE(again.GetRootElement(root2));
  WideAttributeMap attributes;
  ASSERT_TRUE(again.GetAttributes(root2, attributes));
  EXPECT_EQ(attributes,
            (WideAttributeMap{{u"name", u"lib"}, {u"owner", u"zhang"}, {u"extra", u"3"}}));
  ASSERT_TRUE(again.FindElementByAttribute(root2, u"book", u"id", u"b", book));
  ASSERT_TRUE(again.GetElementText(book, text));
  EXPECT_EQ(text, u"新");
  ASSERT_TRUE(again.FindChildElement(root2, u"note", added));

  // The top-level element goes too.
  ASSERT_TRUE(xml.RemoveElement(root));
  EXPECT_FALSE(xml.GetRootElement(root));
}

TEST_F(XmlFileTest, RefusesNamesThatWouldMakeAnUnreadableFile) {
  TiXmlElement* added = nullptr;
  // Names that are empty, hold a space, >, = or a quote, or begin with a digit or '-' are refused
  // as element and attribute names, by AddElement and SetAttributes alike.
  for (const char16_t* bad : {u"", u"a b", u"a>b", u"1st", u"a=b", u"-x", u"a\"b"}) {
    EXPECT_FALSE(xml.AddElement(root, bad, u"", {}, added)) << XmlFile::WideToUtf8(bad);
    EXPECT_FALSE(xml.AddElement(root, u"ok", u"", {{bad, u"v"}}, added)) << XmlFile::WideToUtf8(bad);
    EXPECT_FALSE(xml.SetAttributes(root, WideAttributeMap{{bad, u"v"}})) << XmlFile::WideToUtf8(bad);
  }
  // A refused attribute name also stops AddElement from adding the element, so no "ok" child
  // exists after the loop.
  EXPECT_FALSE(xml.FindChildElement(root, u"ok", added));
  // Accepted: letters, a leading underscore, a colon, non-ASCII letters, and '-', '.' or digits
  // after the first character.
  for (const char16_t* good : {u"a", u"_x", u"ns:tag", u"名字", u"a-b.c1"})
    EXPECT_TRUE(xml.AddElement(root, good, u"", {{good, u"v"}}, added)) << XmlFile::WideToUtf8(good);
}

TEST_F(XmlFileTest, ElementsOfAnotherDocumentAndNullsAreRefused) {
  XmlFile other;
  ASSERT_TRUE(other.OpenFromMemory("<other id=\"1\"><x/></other>", 26));
  TiXmlElement* foreign = nullptr;
  ASSERT_TRUE(other.GetRootElement(foreign));
  TiXmlElement* out = nullptr;
  std::u16string text;
  WideAttributeMap map;
  // Every method that takes an element refuses one from another XmlFile, and null.
  for (TiXmlElement* e : {foreign, static_cast<TiXmlElement*>(nullptr)}) {
    EXPECT_FALSE(xml.FindElement(e, u"x", out));
    EXPECT_FALSE(xml.FindChildElement(e, u"x", out));
    EXPECT_FALSE(xml.FindElementByAttribute(e, u"other", u"id", u"1", out));
    EXPECT_FALSE(xml.GetElementText(e, text));
    EXPECT_FALSE(xml.GetAttributes(e, map));
    EXPECT_FALSE(xml.SetAttributeValue(e, u"id", u"2"));
    EXPECT_FALSE(xml.UpdateAttributes(e, WideAttributeMap{{u"id", u"2"}}));
    EXPECT_FALSE(xml.SetAttributes(e, WideAttributeMap{{u"id", u"2"}}));
    EXPECT_FALSE(xml.SetElementText(e, u"t"));
    EXPECT_FALSE(xml.RemoveElement(e));
  }
  // AddElement under a foreign parent fails too; the checks after it show the other document kept
  // id 1 and gained no child.
  EXPECT_FALSE(xml.AddElement(foreign, u"y", u"", {}, out));
  EXPECT_STREQ(foreign->Attribute("id"), "1");
  EXPECT_EQ(foreign->FirstChildElement()->NextSiblingElement(), nullptr);
}

TEST_F(XmlFileTest, AFailedSaveLeavesTheFileAsItWas) {
  // The change exists only in memory; each SaveAs that fails must leave the file on disk as first
  // written.
  ASSERT_TRUE(xml.SetAttributes(root, WideAttributeMap{{u"changed", u"1"}}));
  EXPECT_FALSE(xml.SaveAs(Wide(dir.File("no/such/folder/x.xml"))));
  EXPECT_FALSE(xml.SaveAs(u""));
  std::filesystem::create_directory(dir.File("taken"));
  // A folder already standing at the target path cannot be replaced by the file.
  EXPECT_FALSE(xml.SaveAs(Wide(dir.File("taken"))));
  EXPECT_EQ(ReadBytes(path), kLibrary);
  // Only library.xml and the "taken" folder remain, so the failed saves left no temporary file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // no temporary left

  // Through a link the save reaches the linked file and the link stays.
  std::filesystem::create_symlink(path, dir.File("link.xml"));
  // Saving through a symlink writes the linked file and keeps the link, not a regular file in its
  // place.
  ASSERT_TRUE(xml.SaveAs(Wide(dir.File("link.xml"))));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.xml")));
  EXPECT_NE(ReadBytes(path).find("changed=\"1\""), std::string::npos);
}

}  // namespace
