// The check that XML from outside passes before TinyXML parses it: the shapes of the real files
// fit; deep and crowded texts are refused, also where TinyXML's own reading (entities, quoted
// values, the declaration, comments, UTF-8 characters) hides markup from a plain scan or shows
// markup that one would take for text. Whatever fits, TinyXML parses into a tree within the limits.
#include "platform/text/xml_guard.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Maps each XmlCheck to a word so that EXPECT_STREQ prints a readable mismatch rather than a raw
// enum value; a value outside the four cases gives "?".
const char* Name(XmlCheck check) {
  switch (check) {
    case XmlCheck::Fits: return "fits";
    case XmlCheck::TooDeep: return "too deep";
    case XmlCheck::TooManyAttributes: return "too many attributes";
    case XmlCheck::Malformed: return "malformed";
  }
  return "?";
}

// The measures of a parsed tree that ExpectChecks and the depth tricks compare against
// kMaxXmlDepth and kMaxXmlAttributes.
struct Shape {
  int depth = 0;       // element levels
  int attributes = 0;  // most attributes of one element
};

// What TinyXML builds from the text (the part before an error included), walked without recursion.
Shape TinyXmlShape(const std::string& text, XmlEncoding encoding) {
  TiXmlDocument doc;
  // The encoding passed to TinyXML matches the one the guard was given, so both read the same
  // bytes the same way. The parse result is not checked, so a text with an error still yields the
  // part of the tree built before the error.
  doc.Parse(text.c_str(), nullptr, encoding == XmlEncoding::Utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
  Shape shape;
  // An explicit stack keeps a very deep text from exhausting the call stack. The document node
  // sits on level 0, so a root element is on level 1: "<a><b/></a>" gives depth 2.
  std::vector<std::pair<const TiXmlNode*, int>> todo{{&doc, 0}};
  while (!todo.empty()) {
    auto [node, level] = todo.back();
    todo.pop_back();
    // Only elements raise the depth and the attribute count. Text, comments and declarations are
    // still walked, because their children may be elements.
    if (const TiXmlElement* e = node->ToElement()) {
      shape.depth = std::max(shape.depth, level);
      int n = 0;
      for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) ++n;
      shape.attributes = std::max(shape.attributes, n);
    }
    // The order in which nodes are visited does not matter, because only the maxima are kept.
    for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) todo.push_back({c, level + 1});
  }
  return shape;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Attributes with distinct names, so each one counts on its own: n = 2 gives ` a0="" a1=""`.
std::string Attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"\"";
  return out;
}

// One element with five fixed attributes plus one attribute per address, so it carries urls + 5
// attributes: 64 gives 69, and 124 gives 129, one more than the 128 the cases name.
std::string VersionFile(int urls) {
  std::string out = "<ver na=\"p.bin\" c=\"0123456789abcdef0123456789abcdef\" leng=\"100\" n=\"" +
                    std::to_string(urls) + "\" des=\"line##line\"";
  for (int i = 1; i <= urls; ++i) out += " u" + std::to_string(i) + "=\"http://127.0.0.1/p.bin\"";
  return out + "/>";
}

struct Case {
  const char* name;
  std::string text;
  XmlEncoding encoding;
  XmlCheck expected;
};

// Verdicts are compared by name. For a text that fits, TinyXML also parses it and the tree must
// stay within both limits, so passing the guard really bounds the tree. Refused texts are not
// parsed, since they may be huge or deep.
void ExpectChecks(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(Name(CheckXmlText(c.text, c.encoding)), Name(c.expected));
    if (c.expected != XmlCheck::Fits) continue;
    const Shape shape = TinyXmlShape(c.text, c.encoding);
    EXPECT_LE(shape.depth, kMaxXmlDepth);
    EXPECT_LE(shape.attributes, kMaxXmlAttributes);
  }
}

// Short names keep the case tables readable.
constexpr XmlEncoding kUtf8 = XmlEncoding::Utf8, kLegacy = XmlEncoding::Legacy;

TEST(XmlGuard, TheFilesTheProgramsReadFit) {
  std::vector<Case> cases = {
      {"newinfo.xml", "<newinfo v=\"1.0.0.3\" lv=\"\" c=\"0123456789abcdef0123456789abcdef\"/>", kUtf8, XmlCheck::Fits},
      {"version file with 64 addresses", VersionFile(64), kUtf8, XmlCheck::Fits},
      {"updateinfo.xml in code page 936",
       "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<root>\n    <info ver=\"1.0.0.1\" des=\"\xd0\xde\xb8\xb4##\xd3\xc5\xbb\xaf\" />\n</root>\n",
       kLegacy, XmlCheck::Fits},
      {"byte-order mark, comment, doctype, CDATA, entities",
       "\xEF\xBB\xBF<?xml version='1.0'?><!DOCTYPE r><!-- c --><r a='&amp;&#x41;&#65;'>t &lt; <![CDATA[<x>]]><?pi x?></r>",
       kUtf8, XmlCheck::Fits},
      {"nothing after the root but text", "<r/> trailing", kUtf8, XmlCheck::Fits},
      {"empty", "", kUtf8, XmlCheck::Fits},
  };
  const std::string skins = ZV_SOURCE_DIR "/skin";
  for (const auto& entry : std::filesystem::directory_iterator(skins)) {
    if (entry.path().extension() != ".xml") continue;
    // The skins are read in binary, so byte-order marks and CR line ends reach the check
    // unchanged.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    cases.push_back({"skin", s.str(), kUtf8, XmlCheck::Fits});
  }
  // The six fixed cases plus at least four skin files; this stops a nearly empty skin folder from
  // passing with almost nothing checked.
  ASSERT_GE(cases.size(), 10u);
  ExpectChecks(cases);
}

TEST(XmlGuard, DeepAndCrowdedTextsAreRefused) {
  // open32 and close32 nest exactly kMaxXmlDepth levels. One more element between them goes one
  // level over, so the limit is tested from both sides.
  const std::string open32 = Repeat("<a>", kMaxXmlDepth), close32 = Repeat("</a>", kMaxXmlDepth);
  ExpectChecks({
      {"33,000 unclosed tags in 99 KB", "<?xml version=\"1.0\" encoding=\"gb2312\"?>" + Repeat("<a>", 33000), kUtf8,
       XmlCheck::TooDeep},
      {"32 levels", open32 + close32, kUtf8, XmlCheck::Fits},
      {"33 levels", open32 + "<a></a>" + close32, kUtf8, XmlCheck::TooDeep},
      {"an empty element on level 33", open32 + "<a/>" + close32, kLegacy, XmlCheck::TooDeep},
      {"40,000 attributes", "<r" + Attributes(40000) + "/>", kUtf8, XmlCheck::TooManyAttributes},
      {"128 attributes", "<r" + Attributes(kMaxXmlAttributes) + "/>", kUtf8, XmlCheck::Fits},
      {"129 attributes", "<r" + Attributes(kMaxXmlAttributes + 1) + "></r>", kLegacy, XmlCheck::TooManyAttributes},
      {"a version file with 124 addresses", VersionFile(124), kUtf8, XmlCheck::TooManyAttributes},
      {"unclosed root", "<r><a/>", kUtf8, XmlCheck::Malformed},
      {"wrong end tag", "<r></a>", kUtf8, XmlCheck::Malformed},
      {"unclosed quote", "<r a=\"x/>", kUtf8, XmlCheck::Malformed},
      {"bad character reference", "<r>&#x4g;</r>", kUtf8, XmlCheck::Malformed},
      {"a character cut off at the end", "<r a=\"\xE4", kUtf8, XmlCheck::Malformed},
  });
}

TEST(XmlGuard, DepthIsCountedAsTinyXmlReadsTheText) {
  // Each row repeated 40 times nests 40 levels for TinyXML, though a plain scan sees an end tag
  // or an empty element after every start tag.
  struct Trick {
    const char* name;
    const char* unit;
    XmlEncoding encoding;
  };
  const Trick tricks[] = {
      {"a hex reference runs to its ';' over markup", "<a>&#x</a>x41;", kUtf8},
      {"a decimal reference too", "<a>&#</a>#65;", kLegacy},
      {"a UTF-8 lead byte takes the bytes after it", "<a>\xE4</a>", kUtf8},
      {"a quoted value holds '/>'", "<a x=\"/>\">", kUtf8},
      {"a quoted value of the declaration holds '>'", "<a><?xml version=\"></a>\"?>", kUtf8},
      {"a comment holds an end tag", "<a><!--</a>-->", kLegacy},
      {"CDATA holds an end tag", "<a><![CDATA[</a>]]>", kUtf8},
  };
  for (const Trick& t : tricks) {
    SCOPED_TRACE(t.name);
    // Forty repetitions nest eight levels more than the 32 allowed.
    const std::string text = Repeat(t.unit, 40);
    // TinyXML is checked first to prove that each trick really nests, so the guard's TooDeep is
    // not a false alarm.
    EXPECT_GT(TinyXmlShape(text, t.encoding).depth, kMaxXmlDepth);
    EXPECT_STREQ(Name(CheckXmlText(text, t.encoding)), Name(XmlCheck::TooDeep));
  }
  // And the other way round: markup that TinyXML reads as text does not count.
  ExpectChecks({
      {"in a legacy text the same bytes close each element", Repeat("<a>\xE4</a>", 40), kLegacy, XmlCheck::Fits},
      {"an instruction ends at its first '>'", "<r><?pi a=\"x>\"?></r>", kUtf8, XmlCheck::Fits},
      {"a NUL ends the text", "<r/>" + std::string(1, '\0') + Repeat("<a>", 100), kUtf8, XmlCheck::Fits},
  });
}

TEST(XmlGuard, FileTextHasTheLineEndsOfTinyXmlsFileLoad) {
  // Each CRLF pair and each lone CR, including a final one, becomes a single LF; an empty text
  // stays empty.
  EXPECT_EQ(XmlFileText("<r>\r\n<a/>\r<b/>\n</r>\r"), "<r>\n<a/>\n<b/>\n</r>\n");
  EXPECT_EQ(XmlFileText(""), "");
}

}  // namespace
