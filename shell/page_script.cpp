#include "shell/page_script.h"

#include <cstdio>

CDuiString JsStringEscape(const CDuiString& text) {
  std::u16string out;
  out.reserve(text.str().size());
  for (char16_t c : text.str()) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'\'': out += u"\\'"; break;
      case u'"': out += u"\\\""; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || c == u'<' || c == u'>') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(*p);
        } else {
          out += c;
        }
    }
  }
  return CDuiString(out);
}

CDuiString PageCall(const char16_t* function, const CDuiString& text) {
  CDuiString script(function);
  script += u"('";
  script += JsStringEscape(text);
  script += u"')";
  return script;
}
