/*
 * Escapes text for JavaScript string literals and wraps it as a one-argument page call:
 * PageCall(u"f", "it's") yields f('it\'s').
 */
#include "shell/page_script.h"

#include "foundation/encoding.h"

std::u16string JsEscape(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() + 8);
  auto unicode = [&out](char16_t c) {
    out += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += static_cast<char16_t>(HexDigit((c >> shift) & 0xF));
  };
  for (char16_t c : text) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'\'': out += u"\\'"; break;
      case u'"': out += u"\\\""; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      case u'<': case u'>': case u'&': case 0x2028: case 0x2029: unicode(c); break;
      default:
        if (c < 0x20 || c == 0x7F) unicode(c);
        else out += c;
    }
  }
  return out;
}

CDuiString PageCall(const char16_t* function, const CDuiString& argument) {
  return CDuiString(std::u16string(function) + u"('" + JsEscape(argument.str()) + u"')");
}
