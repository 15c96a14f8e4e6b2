// CXmlIndexDoc's text functions: escaping and unescaping of character data, the markup of new
// nodes, UTF-8 and UTF-16 conversions, the declared encoding and error texts.
#include <cerrno>
#include <string>
#include <system_error>

#include "foundation/xml_index_doc.h"
#include "foundation/xml_index_words.h"

using namespace xmlidx;

namespace {

// One of the five characters that markup escapes, paired with the text of its named reference.
struct NamedReference {
  char16_t character;
  std::u16string_view name;  // after the "&", with its ";"
};

// In this order: escaping without ESC_ATTRIBUTE uses the first three; unescaping tries them in turn.
constexpr NamedReference kReferences[] = {
    {u'<', u"lt;"}, {u'&', u"amp;"}, {u'>', u"gt;"}, {u'\'', u"apos;"}, {u'"', u"quot;"},
};

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The index of the ";" that ends a reference beginning with the "&" at i, or npos.
size_t ReferenceEnd(std::u16string_view s, size_t i) {
  // A lone "&" at the very end of the text begins no reference.
  if (i + 1 >= s.size()) return std::u16string_view::npos;
  const char16_t first = s[i + 1];
  // Only a name start, or "#" for a numeric reference, may follow the "&"; "&#65;" and "&#x41;"
  // pass because digits and "x" are accepted as the later characters.
  if (!(IsAsciiLetter(first) || first == u'#' || first == u'_' || first == u':' || first >= 0x80))
    return std::u16string_view::npos;
  size_t j = i + 2;
  while (j < s.size()) {
    const char16_t c = s[j];
    if (!(IsAsciiLetter(c) || IsDigit(c) || c == u'_' || c == u':' || c == u'-' || c == u'.' || c >= 0x80)) break;
    ++j;
  }
  // The run of name characters must end exactly on ";", so "&amp" or "&a b;" give npos.
  return j < s.size() && s[j] == u';' ? j : std::u16string_view::npos;
}

int DigitValue(char16_t c) {
  if (IsDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  // 99 is not below 10 or 16, so a caller comparing the value with its base rejects this character
  // under either base.
  return 99;
}

// Zero and the surrogate range are refused, so "&#0;" and "&#xD800;" are left as text.
bool IsScalarValue(long long cp) { return cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

}  // namespace

std::u16string CXmlIndexDoc::EscapeText(std::u16string_view text, uint32_t flags) {
  // Without ESC_ATTRIBUTE only "<", "&" and ">" are escaped; quotes stay as they are.
  const size_t active = (flags & ESC_ATTRIBUTE) ? 5 : 3;
  std::u16string out;
  out.reserve(text.size() + text.size() / 10 + 7);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // With ADD_KEEP_REFS a well-formed reference is copied whole, so "a&amp;b" stays as it is
    // instead of becoming "a&amp;amp;b"; a bare "&" still falls through and is escaped.
    if (c == u'&' && (flags & ADD_KEEP_REFS)) {
      const size_t end = ReferenceEnd(text, i);
      if (end != std::u16string_view::npos) {
        out.append(text.substr(i, end + 1 - i));
        i = end;
        continue;
      }
    }
    size_t k = 0;
    while (k < active && kReferences[k].character != c) ++k;
    if (k < active) {
      out += u'&';
      out.append(kReferences[k].name);
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string CXmlIndexDoc::UnescapeText(const char16_t* text, int length) {
  if (!text) return {};
  // A negative length means the text runs to its first NUL unit.
  const std::u16string_view s = length < 0 ? std::u16string_view(text) : std::u16string_view(text, size_t(length));
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c != u'&') {
      out += c;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == u'#') {
      // "&#" digits ";" or "&#x" hex digits ";", the ";" among the next 8 units. Anything else,
      // and values that are no character, stay text.
      size_t semi = i + 2;
      while (semi < s.size() && semi < i + 10 && s[semi] != u';') ++semi;
      // Without a ";" in reach the "&" is copied and the digits are then read as plain text.
      if (semi < s.size() && s[semi] == u';') {
        size_t d = i + 2;
        int base = 10;
        if (d < semi && s[d] == u'x') {
          base = 16;
          ++d;
        }
        long long value = 0;
        // "&#;" and "&#x;" have no digits and so stay text. At most eight digits fit before the
        // ";", so even eight hex digits cannot overflow a long long. Example: "&#x41;" reads base
        // 16, value 0x41, giving "A".
        bool digits = d < semi;
        for (size_t k = d; k < semi && digits; ++k) {
          const int v = DigitValue(s[k]);
          digits = v < base;
          value = value * base + v;
        }
        if (digits && IsScalarValue(value)) {
          char16_t units[2];
          // Values above 0xFFFF become a surrogate pair, so up to two units are appended.
          const int n = EncodeUtf16Char(int(value), units, 0);
          out.append(units, size_t(n));
          i = semi;
          continue;
        }
      }
      out += c;
      continue;
    }
    bool named = false;
    for (const NamedReference& r : kReferences) {
      // The reference names are tried in table order; an unknown name such as "&nbsp;" keeps its
      // "&" and the rest is copied unit by unit.
      if (s.substr(i + 1, r.name.size()) == r.name) {
        out += r.character;
        i += r.name.size();
        named = true;
        break;
      }
    }
    if (!named) out += c;
  }
  return out;
}

std::u16string CXmlIndexDoc::MakeCData(std::u16string_view text) {
  std::u16string out = u"<![CDATA[";
  size_t from = 0;
  // Each "]]>" is split across two sections so none of them ends early. Example: "a]]>b" gives
  // "<![CDATA[a]]]]><![CDATA[>b]]>".
  for (size_t at; (at = text.find(u"]]>", from)) != std::u16string_view::npos; from = at + 3) {
    out.append(text.substr(from, at - from));
    out += u"]]]]><![CDATA[>";
  }
  out.append(text.substr(from));
  out += u"]]>";
  return out;
}

// Returns false, with out empty, when the text would end its construct early or cannot be read
// back as one node; unknown types give true and an empty out.
bool CXmlIndexDoc::MakeNodeText(int type, std::u16string_view text, std::u16string& out) {
  out.clear();
  switch (type) {
    case NODE_ELEMENT:
      if (!IsValidMarkupName(text)) return false;
      // A new element is written empty and self-closed, as "<name/>".
      out = u"<" + std::u16string(text) + u"/>";
      return true;
    case NODE_TEXT:
    case NODE_WHITESPACE:
      out = EscapeText(text, 0);
      return true;
    case NODE_CDATA:
      if (text.find(u"]]>") != std::u16string_view::npos) return false;
      out = u"<![CDATA[" + std::u16string(text) + u"]]>";
      return true;
    case NODE_PI:
      if (text.find(u"?>") != std::u16string_view::npos) return false;
      out = u"<?" + std::u16string(text) + u"?>";
      return true;
    case NODE_COMMENT:
      if (text.find(u"-->") != std::u16string_view::npos) return false;
      out = u"<!--" + std::u16string(text) + u"-->";
      return true;
    case NODE_DOCTYPE: {
      // Taken as written, so it must be exactly one document type.
      TokenCursor cursor;
      cursor.text = text.data();
      cursor.textLength = int(text.size());
      NodeToken token;
      // The tokenizer has to read the whole text as one doctype; text with anything after it is
      // refused.
      if (ParseToken(cursor, token) != NODE_DOCTYPE || token.length != int(text.size())) return false;
      out = std::u16string(text);
      return true;
    }
    case NODE_LONE_END_TAG:
      // A lone end tag cannot be created.
      return false;
    default:
      return true;
  }
}

// --- UTF-8 and UTF-16 ---

int CXmlIndexDoc::EncodeUtf8Char(int cp, char* buf, int index) {
  unsigned char b[4];
  int n;
  // cp is encoded as given. With a null buf only the length is counted; the returned value is the
  // index just past the bytes. Example: 0xE9 gives C3 A9 and returns index + 2.
  if (cp < 0x80) {
    b[0] = (unsigned char)cp;
    n = 1;
  } else if (cp < 0x800) {
    b[0] = (unsigned char)(0xC0 | (cp >> 6));
    b[1] = (unsigned char)(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp <= 0xFFFF) {
    b[0] = (unsigned char)(0xE0 | (cp >> 12));
    b[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    b[2] = (unsigned char)(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = (unsigned char)(0xF0 | ((cp >> 18) & 0x07));
    b[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    b[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    b[3] = (unsigned char)(0x80 | (cp & 0x3F));
    n = 4;
  }
  if (buf)
    for (int i = 0; i < n; ++i) buf[index + i] = char(b[i]);
  return index + n;
}

int CXmlIndexDoc::DecodeUtf8Char(const unsigned char*& cursor, const unsigned char* end) {
  const unsigned char lead = *cursor++;
  if (lead < 0x80) return lead;
  int extra, cp;
  // Leads 0xC0 and 0xC1 could only start an overlong two-byte form.
  if (lead < 0xC2) return -1;  // a continuation byte, or the lead of an overlong form
  if (lead < 0xE0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead < 0xF0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead < 0xF5) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  for (int k = 0; k < extra; ++k) {
    // A byte that does not continue the sequence is left for the next character.
    if (cursor >= end || (*cursor & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (*cursor++ & 0x3F);
  }
  // The three-byte and four-byte overlong forms are caught here, after decoding.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return -1;  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return -1;
  if (cp > 0x10FFFF) return -1;
  return cp;
}

int CXmlIndexDoc::EncodeUtf16Char(int cp, char16_t* buf, int index) {
  if (cp < 0x10000) {
    if (buf) buf[index] = char16_t(cp);
    return index + 1;
  }
  if (buf) {
    // Example: 0x1F600 minus 0x10000 is 0xF600; its top ten bits give 0xD83D and its low ten bits
    // give 0xDE00.
    buf[index] = char16_t(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
    buf[index + 1] = char16_t(0xDC00 | (cp & 0x3FF));
  }
  return index + 2;
}

int CXmlIndexDoc::DecodeUtf16Char(const char16_t*& cursor, const char16_t* end) {
  const char16_t unit = *cursor++;
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  // Only a high surrogate followed by a low one makes a character.
  if (unit <= 0xDBFF && cursor < end && *cursor >= 0xDC00 && *cursor <= 0xDFFF) {
    // Multiplying by 1024 shifts the high unit's ten bits up, and the mask drops its 0xD800
    // marker. Example: D83D DE00 gives 0xF400 | 0x200, plus 0x10000, which is 0x1F600.
    const int cp = (((unit * 1024) & 0xFFFFF) | (*cursor & 0x3FF)) + 0x10000;
    ++cursor;
    return cp;
  }
  // A lone or reversed surrogate consumes one unit and gives -1.
  return -1;
}

int CXmlIndexDoc::Utf16ToUtf8(char* out, std::u16string_view text, int outSize) {
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  int bytes = 0;
  while (p < end) {
    int cp = DecodeUtf16Char(p, end);
    // Characters that cannot be decoded are written as "?".
    if (cp < 0) cp = u'?';
    char buf[4];
    const int n = EncodeUtf8Char(cp, buf, 0);
    if (out) {
      // A character that does not fit whole is left out, and the loop stops there.
      if (bytes + n > outSize) break;
      for (int i = 0; i < n; ++i) out[bytes + i] = buf[i];
    }
    bytes += n;
  }
  // A NUL is added only when room remains; the return counts the bytes without it. With a null
  // out, the return is the size needed.
  if (out && bytes < outSize) out[bytes] = '\0';
  return bytes;
}

int CXmlIndexDoc::Utf8ToUtf16(char16_t* out, int outUnits, const char* bytes, int byteCount) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* const begin = p;
  const unsigned char* const end = p + (byteCount > 0 ? byteCount : 0);
  int units = 0;
  while (p < end) {
    // The fast path copies bytes below 0x80 one for one.
    if (*p < 0x80 && *p != 0) {  // ASCII, the bulk of most markup
      if (out) {
        if (units >= outUnits) break;
        out[units] = *p;
      }
      ++units;
      ++p;
      continue;
    }
    // A NUL byte ends the conversion; it is copied if there is room, and it counts as consumed.
    if (*p == 0) {
      if (out && units < outUnits) out[units] = 0;
      ++p;
      break;
    }
    const unsigned char* at = p;
    int cp = DecodeUtf8Char(p, end);
    if (cp < 0) cp = u'?';
    const int n = cp >= 0x10000 ? 2 : 1;
    if (out) {
      if (units + n > outUnits) {
        // The character that does not fit is rewound, so the returned byte count excludes it.
        p = at;
        break;
      }
      EncodeUtf16Char(cp, out, units);
    }
    units += n;
  }
  // With an out buffer the return is the number of bytes consumed; without one it is the number of
  // UTF-16 units needed.
  return out ? int(p - begin) : units;
}

std::u16string CXmlIndexDoc::GetDeclaredEncoding(const std::u16string& text) {
  const size_t lt = text.find(u'<');
  // Only a "<?" at the first "<" can be a declaration; any other start gives an empty result.
  if (lt == std::u16string::npos || lt + 1 >= text.size() || text[lt + 1] != u'?') return {};
  const size_t close = text.find(u"?>", lt + 2);
  if (close == std::u16string::npos) return {};
  // Only the declaration is parsed, as a document of its own, and its first node must be a
  // processing instruction.
  CXmlIndexDoc declaration(text.substr(lt, close + 2 - lt));
  if (declaration.NextNode() != NODE_PI) return {};
  return declaration.GetAttribute(declaration.GetCurrentPos(), u"encoding");
}

std::u16string CXmlIndexDoc::ErrnoText() {
  std::string message = std::generic_category().message(errno);
  const size_t cut = message.find_first_of("\r\n");
  if (cut != std::string::npos) message.resize(cut);
  // The first call sizes the result; the second fills it.
  std::u16string out(size_t(Utf8ToUtf16(nullptr, 0, message.data(), int(message.size()))), u'\0');
  Utf8ToUtf16(out.data(), int(out.size()), message.data(), int(message.size()));
  return out;
}
