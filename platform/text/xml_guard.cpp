#include "platform/text/xml_guard.h"

#include <cstddef>
#include <vector>

namespace {

constexpr size_t kStop = std::string_view::npos;  // TinyXML stops at an error here

// Character classes of TinyXML, in the C locale the programs run in: every byte from 127 up
// counts as a letter.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAlpha(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b >= 127 || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool IsNameChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.' || c == ':'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// How many bytes TinyXML takes as one character of text or of a value in a UTF-8 document: what
// the lead byte announces, whatever the bytes after it are.
size_t Utf8Step(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}

class XmlReader {
 public:
  XmlReader(std::string_view text, XmlEncoding encoding)
      : s_(text.substr(0, text.find('\0'))), utf8_(encoding == XmlEncoding::Utf8) {}

  XmlCheck Check() {
    std::vector<std::string_view> open;  // names of the elements around p, innermost last
    size_t p = 0;
    for (;;) {
      p = SkipSpace(p);
      if (open.empty()) {
        // Between top-level nodes anything but a tag ends the document, without an error.
        if (p >= s_.size() || s_[p] != '<') return XmlCheck::Fits;
      } else {
        if (p >= s_.size()) return XmlCheck::Malformed;
        if (s_[p] != '<') {  // text, up to the next tag
          p = ReadText(p, "<");
          if (p == kStop) return XmlCheck::Malformed;
          continue;
        }
        if (Starts(p, "</")) {  // must close the innermost element
          const std::string_view name = open.back();
          if (s_.compare(p + 2, name.size(), name) != 0) return XmlCheck::Malformed;
          p = SkipSpace(p + 2 + name.size());
          if (p >= s_.size() || s_[p] != '>') return XmlCheck::Malformed;
          ++p;
          open.pop_back();
          continue;
        }
      }
      if (StartsNoCase(p, "<?xml")) {
        p = Declaration(p + 5);
      } else if (Starts(p, "<!--")) {
        p = After(p + 4, "-->");
      } else if (Starts(p, "<![CDATA[")) {
        p = After(p + 9, "]]>");
      } else if (Starts(p, "<!") || p + 1 >= s_.size() || !(IsAlpha(s_[p + 1]) || s_[p + 1] == '_')) {
        p = After(p + 1, ">");  // anything else that TinyXML keeps as an unknown node
      } else {
        if (open.size() + 1 > static_cast<size_t>(kMaxXmlDepth)) return XmlCheck::TooDeep;
        const size_t nameStart = SkipSpace(p + 1);
        const size_t nameEnd = ReadName(nameStart);
        if (nameEnd == kStop || nameEnd >= s_.size()) return XmlCheck::Malformed;
        p = nameEnd;
        int attributes = 0;
        for (;;) {
          p = SkipSpace(p);
          if (p >= s_.size()) return XmlCheck::Malformed;
          if (s_[p] == '/') {  // an empty element
            if (p + 1 >= s_.size() || s_[p + 1] != '>') return XmlCheck::Malformed;
            p += 2;
            break;
          }
          if (s_[p] == '>') {
            ++p;
            open.push_back(s_.substr(nameStart, nameEnd - nameStart));
            break;
          }
          p = Attribute(p);
          if (p == kStop || p >= s_.size()) return XmlCheck::Malformed;
          if (++attributes > kMaxXmlAttributes) return XmlCheck::TooManyAttributes;
        }
      }
      if (p == kStop) return XmlCheck::Malformed;
    }
  }

 private:
  bool Starts(size_t p, std::string_view tag) const { return p <= s_.size() && s_.compare(p, tag.size(), tag) == 0; }
  bool StartsNoCase(size_t p, std::string_view tag) const {
    if (p + tag.size() > s_.size()) return false;
    for (size_t i = 0; i < tag.size(); ++i)
      if (Lower(s_[p + i]) != tag[i]) return false;
    return true;
  }

  // White space; in a UTF-8 document TinyXML skips byte-order marks (and U+FFFE, U+FFFF) with it.
  size_t SkipSpace(size_t p) const {
    while (p < s_.size()) {
      if (utf8_ && (Starts(p, "\xEF\xBB\xBF") || Starts(p, "\xEF\xBF\xBE") || Starts(p, "\xEF\xBF\xBF")))
        p += 3;
      else if (IsSpace(s_[p]))
        ++p;
      else
        break;
    }
    return p;
  }

  // After the first `end` from p; kStop without one.
  size_t After(size_t p, std::string_view end) const {
    const size_t at = s_.find(end, p);
    return at == std::string_view::npos ? kStop : at + end.size();
  }

  size_t ReadName(size_t p) const {
    if (p >= s_.size() || !(IsAlpha(s_[p]) || s_[p] == '_')) return kStop;
    while (p < s_.size() && IsNameChar(s_[p])) ++p;
    return p;
  }

  // Where TinyXML's reading of "&..." at p goes on. A numeric reference runs to the first ";" and
  // is good when the units before it, back to the last "x" (or "#"), are digits, so it may span
  // markup; kStop for a bad one.
  size_t Entity(size_t p) const {
    if (p + 2 < s_.size() && s_[p + 1] == '#') {
      const bool hex = s_[p + 2] == 'x';
      if (hex && p + 3 >= s_.size()) return kStop;
      const size_t semicolon = s_.find(';', hex ? p + 3 : p + 2);
      if (semicolon == std::string_view::npos) return kStop;
      for (size_t q = semicolon - 1; s_[q] != (hex ? 'x' : '#'); --q)
        if (!(hex ? IsHexDigit(s_[q]) : IsDigit(s_[q]))) return kStop;
      return semicolon + 1;
    }
    for (std::string_view named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
      if (Starts(p, named)) return p + named.size();
    return p + 1;
  }

  // Text or a quoted value, character by character as TinyXML steps through it, up to `end`:
  // where `end` starts, or kStop when the text ends first or a character would run past it.
  size_t ReadText(size_t p, std::string_view end) const {
    while (p < s_.size() && !Starts(p, end)) {
      if (s_[p] == '&') {
        p = Entity(p);
        if (p == kStop) return kStop;
        continue;
      }
      const size_t step = utf8_ ? Utf8Step(s_[p]) : 1;
      if (p + step > s_.size()) return kStop;
      p += step;
    }
    return p < s_.size() ? p : kStop;
  }

  // name = value, the value quoted or running to a blank, "/" or ">".
  size_t Attribute(size_t p) const {
    p = ReadName(SkipSpace(p));
    if (p == kStop || p >= s_.size()) return kStop;
    p = SkipSpace(p);
    if (p >= s_.size() || s_[p] != '=') return kStop;
    p = SkipSpace(p + 1);
    if (p >= s_.size()) return kStop;
    if (s_[p] == '"' || s_[p] == '\'') {
      const size_t close = ReadText(p + 1, s_.substr(p, 1));
      return close == kStop ? kStop : close + 1;
    }
    for (; p < s_.size() && !IsSpace(s_[p]) && s_[p] != '/' && s_[p] != '>'; ++p)
      if (s_[p] == '"' || s_[p] == '\'') return kStop;
    return p;
  }

  // The declaration's words after "<?xml", up to its ">": version, encoding and standalone are
  // read as attributes (a quoted value may hold ">"), anything else up to a blank or ">".
  size_t Declaration(size_t p) const {
    while (p < s_.size()) {
      if (s_[p] == '>') return p + 1;
      p = SkipSpace(p);
      if (StartsNoCase(p, "version") || StartsNoCase(p, "encoding") || StartsNoCase(p, "standalone")) {
        p = Attribute(p);
        if (p == kStop) return kStop;
      } else {
        while (p < s_.size() && s_[p] != '>' && !IsSpace(s_[p])) ++p;
      }
    }
    return kStop;
  }

  std::string_view s_;
  bool utf8_;
};

}  // namespace

XmlCheck CheckXmlText(std::string_view text, XmlEncoding encoding) { return XmlReader(text, encoding).Check(); }

std::string XmlFileText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') text += bytes[i];
    else if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') text += '\n';
  }
  return text;
}
