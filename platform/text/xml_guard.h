// XML from outside (the update server's answers, "ini/updateinfo.xml", skins, XmlFile) passes
// this check before TinyXML parses it. TinyXML's time grows with the square of the nesting depth
// and of an element's attribute count, and it recurses once per level until the stack ends: a
// 100 KB answer of unclosed tags costs it seconds. The check reads the text the way TinyXML 2.6
// reads it (which bytes form a tag, a quoted value, an entity, a comment, a character of a UTF-8
// text), so the depth it counts is the depth TinyXML would build; its own work is linear.
//
//   if (CheckXmlText(text, XmlEncoding::Utf8) != XmlCheck::Fits) return false;  // as a parse error
//   doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
//
// Pure functions; any thread.
#pragma once
#include <string>
#include <string_view>

constexpr int kMaxXmlDepth = 32;        // levels of elements; the shipped skins have 6, the update files 2
constexpr int kMaxXmlAttributes = 128;  // per element; skins have up to 13, a version file 5 and its addresses

// The encoding the text is handed to TinyXML with (TIXML_ENCODING_UTF8 or _LEGACY).
enum class XmlEncoding { Utf8, Legacy };

enum class XmlCheck {
  Fits,               // TinyXML may parse it
  TooDeep,            // an element deeper than kMaxXmlDepth levels
  TooManyAttributes,  // an element with more than kMaxXmlAttributes
  Malformed,          // TinyXML would stop reading at an error or read past the text's end (a
                      // text that ends inside markup after its root element is refused too)
};

// Reads up to the first NUL, as TinyXML does.
XmlCheck CheckXmlText(std::string_view text, XmlEncoding encoding);

// The text that TinyXML's own file load parses from a file's bytes: CR LF and a lone CR become LF.
// For readers that take the bytes themselves, to check them first.
std::string XmlFileText(std::string_view bytes);
