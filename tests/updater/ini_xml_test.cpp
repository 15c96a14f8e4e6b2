// The updater's INI and XML classes over real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "../foundation/temp_dir.h"
#include "test_files.h"
#include "platform/text/codepage.h"
#include "updater/cls_ini_file.h"
#include "updater/cls_oper_xml.h"
#include "updater/xml_path.h"

namespace {

// Checks that values are trimmed of blanks and that section and key names match in any letter
// case. Text stored in CP936 comes back as the literal it was written from.
TEST(IniClass, GetIniKeyReadsUpToTheFirstNul) {
  TempDir dir;
  std::string text = "[version]\r\nver = 1.0.0.4  \r\n[file]\r\nnum=2\r\n1=lib\\中文.dll\r\n2=b.txt";
  // The CP936 text is followed by 1000 NUL bytes and then a second [file] section. Its key 3 must
  // stay unseen.
  std::string padded = Cp936(text) + std::string(1000, '\0') + "\r\n[file]\r\n3=after.txt\r\n";
  WriteBytes(dir.File("tmpb.ini"), padded + std::string(5000, '\0'));
  // A 3000-character value, of which a read returns only the first 1023 characters.
  WriteBytes(dir.File("long.ini"), "[s]\r\nk=" + std::string(3000, 'v') + "\r\n");
  Cls_IniFile ini(dir.File("tmpb.ini"));
  const struct {
    const char *section, *key, *value;
  } kReads[] = {
      {"version", "ver", "1.0.0.4"},  // blanks around a value are not part of it
      {"VERSION", "Ver", "1.0.0.4"},
      {"file", "1", "lib\\中文.dll"},
      {"file", "2", "b.txt"},  // the last value ends at the padding
      {"file", "3", ""},       // text after the first NUL is not read
      {"file", "missing", ""},
      {"missing", "num", ""},
  };
  for (const auto& r : kReads) EXPECT_EQ(ini.GetIniKey(r.section, r.key), r.value) << r.section << "/" << r.key;
  EXPECT_EQ(Cls_IniFile(dir.File("long.ini")).GetIniKey("s", "k"), std::string(1023, 'v'));
  // A missing file reads as an empty value rather than failing.
  EXPECT_EQ(Cls_IniFile(dir.File("missing.ini")).GetIniKey("s", "k"), "");
}

TEST(IniClass, WritesAndDeletesKeysAndSections) {
  TempDir dir;
  Cls_IniFile ini;
  // SetIniPath joins the folder and the name by JoinPath's rule, so the doubled and leading
  // slashes become one separator.
  ini.SetIniPath(dir.Path() + "//", "/ver.ini");
  EXPECT_EQ(ini.INIFileName(), dir.File("ver.ini"));
  EXPECT_TRUE(ini.WriteIniKey("ver", "ver", "1.0.0.4"));
  EXPECT_TRUE(ini.WriteIniKey("co", "sppath", "路径"));
  // WriteIniKey creates the file and adds each new section after the earlier ones. It writes CRLF
  // lines with no blanks around "=", and stores the text as CP936.
  EXPECT_EQ(ReadBytes(dir.File("ver.ini")), Cp936("[ver]\r\nver=1.0.0.4\r\n[co]\r\nsppath=路径\r\n"));
  EXPECT_EQ(ini.GetIniKey("co", "sppath"), "路径");
  ini.DelIniKey("co", "sppath");
  EXPECT_EQ(ini.GetIniKey("co", "sppath"), "");
  // DelIniSec removes the whole section together with its keys.
  ini.DelIniSec("ver");
  EXPECT_EQ(ini.GetIniKey("ver", "ver"), "");
}

TEST(IniClass, JoinPathKeepsOneSeparator) {
  // Separators at the joint are reduced to one, and a relative first part stays relative.
  EXPECT_EQ(Cls_IniFile::JoinPath("/x//", "//y.ini"), "/x/y.ini");
  EXPECT_EQ(Cls_IniFile::JoinPath("/x", "y.ini"), "/x/y.ini");
  EXPECT_EQ(Cls_IniFile::JoinPath("ini", "co.ini"), "ini/co.ini");
}

TEST(XmlClass, NewDocumentGetsEntriesAppendedAndSavedInGb2312) {
  TempDir dir;
  std::string path = dir.File("updateinfo.xml");
  Cls_OperXML xml;
  xml.NewXmlDoc(path);
  ASSERT_NE(xml.LoadFiles(path), nullptr);
  std::string saved = ReadBytes(path);
  EXPECT_NE(saved.find("encoding=\"gb2312\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<root />"), std::string::npos) << saved;

  // Empty parent and reference names append the new element as the last child of the root.
  TiXmlElement* info = xml.CreateNode("", "", "info", "");
  ASSERT_NE(info, nullptr);
  info->SetAttribute("ver", "1.0.0.3");
  info->SetAttribute("des", "修复##新增 <功能> & 更多");
  ASSERT_TRUE(xml.SaveFiles());
  saved = ReadBytes(path);
  // The saved file holds CP936 bytes. The <, > and & characters in an attribute value are written
  // as entities, and "##" stays as written.
  EXPECT_NE(saved.find(Cp936("<info ver=\"1.0.0.3\" des=\"修复##新增 &lt;功能&gt; &amp; 更多\" />")),
            std::string::npos)
      << saved;

  // A second run appends after the first entry.
  Cls_OperXML again;
  ASSERT_NE(again.LoadFiles(path), nullptr);
  again.CreateNode("", "", "info", "")->SetAttribute("ver", "1.0.0.4");
  ASSERT_TRUE(again.SaveFiles());
  Cls_OperXML check;
  ASSERT_NE(check.LoadFiles(path), nullptr);
  TiXmlDocument doc;
  // Reads the saved file without Cls_OperXML: CP936 is turned into UTF-16 and then UTF-8, and
  // TinyXML parses it as UTF-8.
  std::string utf8 = codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(ReadBytes(path)));
  doc.Parse(utf8.c_str(), nullptr, TIXML_ENCODING_UTF8);
  ASSERT_NE(doc.RootElement(), nullptr);
  const TiXmlElement* first = doc.RootElement()->FirstChildElement("info");
  ASSERT_NE(first, nullptr);
  // Parsing the saved file turns the entities back into the original characters.
  EXPECT_STREQ(first->Attribute("des"), "修复##新增 <功能> & 更多");
  ASSERT_NE(first->NextSiblingElement("info"), nullptr);
  EXPECT_STREQ(first->NextSiblingElement("info")->Attribute("ver"), "1.0.0.4");
}

TEST(XmlClass, RootAttributesOfTextsAndWhatHappensWithoutADocument) {
  TempDir dir;
  Cls_OperXML xml;
  // Before any document is loaded, reads give "", CreateNode gives null, and unparsable text loads
  // nothing and leaves bHadLoad false.
  EXPECT_EQ(xml.GetRootNodeValue("v"), "");
  EXPECT_EQ(xml.CreateNode("", "", "info", ""), nullptr);
  EXPECT_EQ(xml.LoadXMLString("not xml"), nullptr);
  EXPECT_FALSE(xml.bHadLoad);
  EXPECT_EQ(xml.LoadXMLString("<newinfo v=\"1.0.0.5\" lv=\"\" c=\"abc\"/>") != nullptr, true);
  EXPECT_TRUE(xml.bHadLoad);
  EXPECT_EQ(xml.GetRootNodeValue("v"), "1.0.0.5");
  // A present but empty attribute reads the same as a missing one.
  EXPECT_EQ(xml.GetRootNodeValue("lv"), "");
  EXPECT_EQ(xml.GetRootNodeValue("missing"), "");
  // A document read from a text has no file to be saved to.
  EXPECT_FALSE(xml.SaveFiles());
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // A failed load leaves no document behind.
  EXPECT_EQ(xml.LoadXMLString("<a><b></a>"), nullptr);
  EXPECT_EQ(xml.GetRootNodeValue("v"), "");
  EXPECT_EQ(xml.LoadFiles(dir.File("missing.xml")), nullptr);
}

// Serialises a node in TiXmlPrinter's stream mode, which leaves out line breaks and indentation. A
// whole tree can then be compared as one line.
std::string Printed(const TiXmlNode* node) {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  node->Accept(&printer);
  return printer.Str();
}

TEST(XmlClass, AttributesGoToTheElementThatTwoPathsSelect) {
  Cls_OperXML xml;
  TiXmlElement* root = xml.LoadXMLString(
      "<root><list><a/><b id='x/y'/><a/></list><list><c/></list><other/></root>");
  ASSERT_NE(root, nullptr);
  const struct {
    const char *parent, *node;
    bool found;
  } kRows[] = {
      {"/root/list", "a", true},             // the first of each
      {"root/list", "a[2]", true},           // the parent from the document, its second a
      {"", "list/b[@id='x/y']", true},       // the root when no parent is named
      {"root/list[2]", "c", true},
      {"/root/list/..", "other", true},
      {"", "list/c", true},                  // the first list has none: the second one's
      {"root/list", "c", false},             // the parent is the first list
      {"list", "a", false},                  // the document has no child "list"
      {"/root/missing", "a", false},
      {"root/list", "a[0]", false},          // not a path of ours
      {"root/list", "a[@id='x]", false},
      {"root/list", "", false},
  };
  int n = 0;
  for (const auto& r : kRows) {
    // Row n adds the attribute k<n>="n". The printed tree then shows which element each row
    // reached, and that the rows expected to fail added nothing.
    std::string value = std::to_string(++n);
    EXPECT_EQ(r.found, xml.AddAttr(r.parent, r.node, "k" + value, value)) << r.parent << " | " << r.node;
  }
  // c carries both k4 and k6. Row 6 ("list/c" from the root) finds no c under the first list and
  // goes on to the second. Row 5 climbs back to root with "..", then reaches other.
  EXPECT_EQ(Printed(root),
            "<root><list><a k1=\"1\" /><b id=\"x/y\" k3=\"3\" /><a k2=\"2\" /></list>"
            "<list><c k4=\"4\" k6=\"6\" /></list><other k5=\"5\" /></root>");
}

TEST(XmlClass, AnElementUnderAParentGoesBeforeItsReferenceAndIsMarked) {
  Cls_OperXML xml;
  TiXmlElement* root = xml.LoadXMLString("<root><list><a/><b/></list><other/></root>");
  ASSERT_NE(root, nullptr);
  // The new element goes in front of the reference b, which is resolved from the root and must be
  // a child of the parent. Each new element gets st="1".
  TiXmlElement* c = xml.CreateNode("list", "list/b", "c", "text");
  ASSERT_NE(c, nullptr);
  TiXmlElement* a = xml.CreateNode("list", "", "a", "");  // no reference: the last child
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(xml.CreateNode("list", "other", "x", ""), nullptr);  // the reference is not the parent's
  EXPECT_EQ(xml.CreateNode("missing", "", "x", ""), nullptr);
  EXPECT_EQ(Printed(root),
            "<root><list><a /><c st=\"1\">text</c><b /><a st=\"1\" /></list><other /></root>");
  // ElementPath is absolute and indexes every step from 1 among siblings of the same name. Here a
  // is the second a under list.
  EXPECT_EQ(ElementPath(a), "/root[1]/list[1]/a[2]");
}

// Every element of a document is found again by its path, from any element of it.
TEST(XmlPath, EachElementsPathSelectsIt) {
  TiXmlDocument doc;
  // The comment inside d is not an element and must not count toward element positions.
  doc.Parse("<r><a><b/><b><c/></b></a><a/><d><!-- note --><a><b/></a></d></r>", nullptr, TIXML_ENCODING_UTF8);
  ASSERT_NE(doc.RootElement(), nullptr);
  std::vector<TiXmlElement*> all;
  std::function<void(TiXmlElement*)> collect = [&](TiXmlElement* e) {
    all.push_back(e);
    for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) collect(c);
  };
  collect(doc.RootElement());
  // In document order the nine elements are r, a, b, b, c, a, d, a, b. So all[4] is c, and all[8]
  // is the b under d's a.
  ASSERT_EQ(all.size(), 9u);
  for (TiXmlElement* e : all) {
    std::string path = ElementPath(e);
    // An absolute path selects the same element whichever element the search starts from.
    for (TiXmlElement* from : all) EXPECT_EQ(SelectElement(from, path), e) << path;
  }
  // A step without an index does not stop at the first name that fits. The search goes on until
  // the whole path matches.
  EXPECT_EQ(SelectElement(&doc, "r/a/b/c"), all[4]);  // the second b holds it
  // "*" matches any element name. Only d has an a child, so this finds the last b.
  EXPECT_EQ(SelectElement(&doc, "r/*/a/b"), all[8]);
  // A path beginning with "//" selects nothing.
  EXPECT_EQ(SelectElement(&doc, "//a"), nullptr);
}

}  // namespace
