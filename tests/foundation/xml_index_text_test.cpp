// The markup document's text functions: escaping, unescaping, CDATA, node markup, UTF-8 and
// UTF-16, the declared encoding and error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/xml_index_doc.h"
#include "tests/foundation/xml_index_check.h"

namespace {

// From the cases: quotes are escaped only with ESC_ATTRIBUTE, and with ADD_KEEP_REFS a complete
// reference is copied while any other "&" becomes "&amp;".
TEST(XmlIndexText, EscapeReplacesTheTableCharacters) {
  struct Case {
    const char16_t* text;
    uint32_t flags;
    const char16_t* escaped;
  };
  // A kept reference needs a name starting with a letter, "_", ":" or "#" and a closing ";" with
  // no space in between, so "&1a;", "&a b;", "&ab" and "&;" all get their "&" escaped.
  const Case cases[] = {
      {u"<&>'\"", ESC_ATTRIBUTE, u"&lt;&amp;&gt;&apos;&quot;"},
      {u"<&>'\"", 0, u"&lt;&amp;&gt;'\""},
      {u"<&>'\"", ADD_NO_BREAK | ADD_CHILD, u"&lt;&amp;&gt;'\""},  // other bits are ignored
      {u"&amp; & x", ADD_KEEP_REFS, u"&amp; &amp; x"},
      {u"&amp; & x", 0, u"&amp;amp; &amp; x"},
      {u"&#65;&#x41;&a.b-c:d_e9;&\u00E9t\u00E9;&_x;&:y;", ADD_KEEP_REFS, u"&#65;&#x41;&a.b-c:d_e9;&\u00E9t\u00E9;&_x;&:y;"},
      {u"&;", ADD_KEEP_REFS, u"&amp;;"},
      {u"&ab", ADD_KEEP_REFS, u"&amp;ab"},
      {u"&a b;", ADD_KEEP_REFS, u"&amp;a b;"},
      {u"&1a;", ADD_KEEP_REFS, u"&amp;1a;"},
      {u"&", ADD_KEEP_REFS, u"&amp;"},
      {u"", ESC_ATTRIBUTE, u""},
      {u"\u4E2D\U0001F600", ESC_ATTRIBUTE, u"\u4E2D\U0001F600"},
  };
  // Printable shows the input in the failure message.
  for (const Case& c : cases) EXPECT_EQ(CXmlIndexDoc::EscapeText(c.text, c.flags), c.escaped) << Printable(c.text);
}

TEST(XmlIndexText, UnescapeReadsNamedAndNumericReferences) {
  struct Case {
    const char16_t* text;
    const char16_t* plain;
  };
  // Only exact lower-case names and in-range numeric references decode; anything else stays as
  // written, e.g. "&#0;", a surrogate value and "&#X41;". Decoding is single-pass, so "&amp;lt;"
  // yields "&lt;" rather than "<".
  const Case cases[] = {
      {u"&lt;&amp;&gt;&apos;&quot;", u"<&>'\""},
      {u"&#65;&#x41;&#x4a;&#x4A;", u"AAJJ"},
      {u"&#X41;", u"&#X41;"},  // only a lower-case x means hexadecimal
      {u"&#;", u"&#;"},
      {u"&#x;", u"&#x;"},
      {u"&#0;", u"&#0;"},
      {u"&#6a;", u"&#6a;"},
      {u"&# 65;", u"&# 65;"},
      {u"&#-65;", u"&#-65;"},
      {u"&#x41", u"&#x41"},
      {u"&#128512;&#x1F600;", u"\U0001F600\U0001F600"},  // above 0xFFFF: a surrogate pair
      {u"&#x10FFFF;", u"\U0010FFFF"},
      {u"&#x110000;", u"&#x110000;"},
      {u"&#xD800;", u"&#xD800;"},
      {u"&#1234567;", u"&#1234567;"},    // in reach, but no character
      {u"&#12345678;", u"&#12345678;"},  // the ";" is out of reach
      {u"&LT;&lt&ampx;", u"&LT;&lt&ampx;"},
      {u"&amp;lt;", u"&lt;"},
      {u"a & b &", u"a & b &"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(CXmlIndexDoc::UnescapeText(c.text), c.plain) << Printable(c.text);
  // A length stops the text; a name that runs past it is no reference.
  EXPECT_EQ(CXmlIndexDoc::UnescapeText(u"&lt;&gt;", 4), u"<");
  EXPECT_EQ(CXmlIndexDoc::UnescapeText(u"&lt;&gt;", 3), u"&lt");
  // A null pointer yields the empty string.
  EXPECT_EQ(CXmlIndexDoc::UnescapeText(nullptr), u"");
  // Escaping in attribute mode and unescaping give the text back.
  const std::u16string all = u"a<b>&c'd\"e &amp; \U0001F600";
  // The round trip holds only in attribute mode, where quotes are escaped too.
  EXPECT_EQ(CXmlIndexDoc::UnescapeText(CXmlIndexDoc::EscapeText(all, ESC_ATTRIBUTE).c_str()), all);
}

TEST(XmlIndexText, CDataSplitsAroundItsEndMarker) {
  // Each "]]>" is cut after "]]": "a]]>b" becomes a section ending in "a]]" and a new one starting
  // with ">b", so no section holds the marker.
  EXPECT_EQ(CXmlIndexDoc::MakeCData(u"x"), u"<![CDATA[x]]>");
  EXPECT_EQ(CXmlIndexDoc::MakeCData(u"a]]>b"), u"<![CDATA[a]]]]><![CDATA[>b]]>");
  EXPECT_EQ(CXmlIndexDoc::MakeCData(u"]]>]]>"), u"<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>");
  // Parsed back, the split sections are expected to read as one value at position 1, the empty
  // case included.
  for (const char16_t* text : {u"a]]>b", u"]]>]]>", u"]]]>>", u""}) {
    CXmlIndexDoc doc(u"<r>" + CXmlIndexDoc::MakeCData(text) + u"</r>");
    ASSERT_TRUE(doc.IsWellFormed());
    EXPECT_EQ(doc.GetData(1), text);
  }
}

// Rejected text gives false and empty markup; NODE_ERROR and the unknown type 0 give true with
// empty markup.
TEST(XmlIndexText, NodeMarkupByType) {
  struct Case {
    int type;
    const char16_t* text;
    bool accepted;
    const char16_t* markup;
  };
  const Case cases[] = {
      {NODE_ELEMENT, u"e", true, u"<e/>"},
      {NODE_ELEMENT, u"e/", false, u""},
      {NODE_TEXT, u"<&>\"", true, u"&lt;&amp;&gt;\""},
      {NODE_WHITESPACE, u" ", true, u" "},
      {NODE_CDATA, u"<x>", true, u"<![CDATA[<x>]]>"},
      {NODE_CDATA, u"]]>", false, u""},
      {NODE_PI, u"t a", true, u"<?t a?>"},
      {NODE_PI, u"?>", false, u""},
      {NODE_COMMENT, u"-", true, u"<!----->"},
      {NODE_COMMENT, u"-->", false, u""},
      {NODE_DOCTYPE, u"<!DOCTYPE x>", true, u"<!DOCTYPE x>"},
      {NODE_DOCTYPE, u"<!DOCTYPE x> ", false, u""},
      {NODE_LONE_END_TAG, u"x", false, u""},
      {NODE_ERROR, u"x", true, u""},
      {0, u"x", true, u""},
  };
  for (const Case& c : cases) {
    // out starts non-empty to show MakeNodeText replaces it in every case, rejected ones included.
    std::u16string out = u"left over";
    EXPECT_EQ(CXmlIndexDoc::MakeNodeText(c.type, c.text, out), c.accepted) << c.type << " " << Printable(c.text);
    EXPECT_EQ(out, c.markup) << c.type;
  }
}

// Two passes: a null buffer returns the number of units needed, then the second call fills a
// string of exactly that size.
std::u16string FromUtf8(const std::string& bytes) {
  const int units = CXmlIndexDoc::Utf8ToUtf16(nullptr, 0, bytes.data(), int(bytes.size()));
  std::u16string out(size_t(units), u'\0');
  const int consumed = CXmlIndexDoc::Utf8ToUtf16(out.data(), units, bytes.data(), int(bytes.size()));
  EXPECT_LE(consumed, int(bytes.size()));
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  // The size query and the write must agree, so the second call is expected to return the same
  // count.
  const int bytes = CXmlIndexDoc::Utf16ToUtf8(nullptr, text, 0);
  std::string out(size_t(bytes), '\0');
  EXPECT_EQ(CXmlIndexDoc::Utf16ToUtf8(out.data(), text, bytes), bytes);
  return out;
}

TEST(XmlIndexText, Utf8DecodesToUtf16WithQuestionMarksForWhatIsInvalid) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // Each invalid or cut-off sequence turns into "?" characters, as many as each case lists, and
  // the bytes after it still decode; a 0 byte ends the conversion, so "a\0b" gives "a".
  const Case cases[] = {
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE2\x82\xAC\xC3\xA9z", u"\u20AC\u00E9z"},
      {"\xFF", u"?"},
      {"A\xC3", u"A?"},          // cut off by the end
      {"\xE2\x82", u"?"},
      {"\xC3" "A", u"?A"},       // a byte that does not continue a sequence is its own character
      {"\x80\xBF", u"??"},       // continuation bytes alone
      {"\xC0\x80", u"??"},       // overlong forms
      {"\xE0\x80\x80", u"?"},
      {"\xF0\x8F\xBF\xBF", u"?"},
      {"\xED\xA0\x80", u"?"},    // a surrogate
      {"\xF4\x90\x80\x80", u"?"},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", u"?????"},
      {"\xEF\xBB\xBF<", u"\uFEFF<"},  // a byte-order mark is a character like any other
      {std::string("a\0b", 3), u"a"},
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.bytes), c.text) << Printable(std::u16string(c.bytes.begin(), c.bytes.end()));

  // With a buffer: the bytes consumed, never a character that does not fit; a 0 byte is stored.
  char16_t buf[4] = {u'x', u'x', u'x', u'x'};
  // 'a' takes one unit; the next character needs two more and does not fit in a buffer of 2, so
  // buf[1] keeps its 'x'.
  EXPECT_EQ(CXmlIndexDoc::Utf8ToUtf16(buf, 2, "a\xF0\x9F\x98\x80", 5), 1);
  EXPECT_EQ(buf[0], u'a');
  EXPECT_EQ(buf[1], u'x');
  // The 0 byte is copied into the buffer and conversion stops there, leaving "c" unread.
  EXPECT_EQ(CXmlIndexDoc::Utf8ToUtf16(buf, 4, "ab\0c", 4), 3);
  EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"ab\0", 3));
}

TEST(XmlIndexText, Utf16EncodesToUtf8WithQuestionMarksForLoneSurrogates) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  // The second case covers both ends of the one-, two- and three-byte ranges.
  const Case cases[] = {
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string(1, char16_t(0xD83D)), "?"},        // a high surrogate at the end
      {std::u16string({char16_t(0xD83D), u'A'}), "?A"},  // not followed by a low one
      {std::u16string({char16_t(0xDE00), u'A'}), "?A"},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.text), c.bytes) << Printable(c.text);

  char buf[4] = {'x', 'x', 'x', 'x'};
  // 'a' and the three euro bytes need 4 bytes against a size of 3, so only 'a' is written,
  // followed by a 0.
  EXPECT_EQ(CXmlIndexDoc::Utf16ToUtf8(buf, u"a\u20AC", 3), 1);  // the euro sign does not fit
  EXPECT_EQ(std::string(buf, 2), std::string("a\0", 2));
  EXPECT_EQ(CXmlIndexDoc::Utf16ToUtf8(buf, u"a\u20AC", 4), 4);  // exactly: no room for a 0
  EXPECT_EQ(std::string(buf, 4), "a\xE2\x82\xAC");
}

// The encoders return the offset after the character, so 0x10FFFF at offset 3 with a null buffer
// gives 3 + 4 = 7, which lets them count sizes.
TEST(XmlIndexText, SingleCharactersEncodeAndDecode) {
  char bytes[4];
  EXPECT_EQ(CXmlIndexDoc::EncodeUtf8Char(0x41, bytes, 0), 1);
  EXPECT_EQ(CXmlIndexDoc::EncodeUtf8Char(0x10FFFF, nullptr, 3), 7);
  EXPECT_EQ(CXmlIndexDoc::EncodeUtf8Char(0x1F600, bytes, 0), 4);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  EXPECT_EQ(CXmlIndexDoc::DecodeUtf8Char(p, p + 4), 0x1F600);
  EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(bytes) + 4);

  char16_t units[2];
  EXPECT_EQ(CXmlIndexDoc::EncodeUtf16Char(0x1F600, units, 0), 2);
  EXPECT_EQ(units[0], char16_t(0xD83D));
  EXPECT_EQ(units[1], char16_t(0xDE00));
  EXPECT_EQ(CXmlIndexDoc::EncodeUtf16Char(0x20AC, nullptr, 5), 6);
  const char16_t* q = units;
  // The decoders advance the pointer past what they read.
  EXPECT_EQ(CXmlIndexDoc::DecodeUtf16Char(q, units + 2), 0x1F600);
  EXPECT_EQ(q, units + 2);
  q = units;
  // With only the high surrogate in range, -1 is returned and the pointer still moves past that
  // one unit.
  EXPECT_EQ(CXmlIndexDoc::DecodeUtf16Char(q, units + 1), -1);  // the pair is cut off
  EXPECT_EQ(q, units + 1);
}

TEST(XmlIndexText, TheDeclaredEncodingComesFromTheXmlDeclaration) {
  struct Case {
    const char16_t* text;
    const char16_t* encoding;
  };
  // Only a declaration at the very start, after optional whitespace, counts; its value is
  // unescaped, and one that is unterminated, late or on an element gives "".
  const Case cases[] = {
      {u"<?xml version='1.0' encoding='GB2312'?><r/>", u"GB2312"},
      {u" \r\n<?xml encoding=\"a&amp;b\" ?>\r\n<r/>", u"a&b"},
      {u"<?xml version=\"1.0\"?><r encoding='x'/>", u""},
      {u"<r/><?xml encoding='x'?>", u""},
      {u"<?xml encoding='x'", u""},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(CXmlIndexDoc::GetDeclaredEncoding(c.text), c.encoding) << Printable(c.text);
}

TEST(XmlIndexText, ErrorTextsNameTheCurrentErrorNumber) {
  // ErrnoText reads errno when called, so each assignment has to come right before its call.
  errno = ENOENT;
  EXPECT_EQ(CXmlIndexDoc::ErrnoText(), u"No such file or directory");
  errno = EACCES;
  EXPECT_EQ(CXmlIndexDoc::ErrnoText(), u"Permission denied");
}

}  // namespace
