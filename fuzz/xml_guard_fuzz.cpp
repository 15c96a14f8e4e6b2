// XML from outside passes CheckXmlText before TinyXML parses it. Whatever the text, in both
// encodings the programs parse with: when the check lets it through, the tree TinyXML builds (the
// part before an error included) stays within the limits, and TinyXML reads nothing past the text.
#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/xml_guard.h"

namespace {

void CheckParse(const char* text, size_t size, XmlEncoding encoding) {
  if (CheckXmlText(std::string_view(text, size), encoding) != XmlCheck::Fits) return;
  TiXmlDocument doc;
  doc.Parse(text, nullptr, encoding == XmlEncoding::Utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
  std::vector<std::pair<const TiXmlNode*, int>> todo{{&doc, 0}};
  while (!todo.empty()) {
    auto [node, level] = todo.back();
    todo.pop_back();
    if (const TiXmlElement* e = node->ToElement()) {
      if (level > kMaxXmlDepth) abort();
      int attributes = 0;
      for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) ++attributes;
      if (attributes > kMaxXmlAttributes) abort();
    }
    for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) todo.push_back({c, level + 1});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A buffer of exactly the text and its terminator, so that a read past it is seen.
  std::unique_ptr<char[]> text(new char[size + 1]);
  memcpy(text.get(), data, size);
  text[size] = '\0';
  CheckParse(text.get(), size, XmlEncoding::Utf8);
  CheckParse(text.get(), size, XmlEncoding::Legacy);
  return 0;
}
