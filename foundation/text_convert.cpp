#include "foundation/text_convert.h"

#include <cstring>

#include "platform/text/codepage.h"

using codepage::Invalid;

namespace {
// Narrow inputs are zero-terminated texts: anything after a zero byte is not part of them.
std::string_view UpToZero(const std::string& s) { return std::string_view(s.c_str(), strlen(s.c_str())); }
std::u16string_view UpToZero(const std::u16string& s) {
  size_t n = s.find(u'\0');
  return std::u16string_view(s.data(), n == std::u16string::npos ? s.size() : n);
}
}  // namespace

// Answers of the service and of devices are read as code page 936 and narrowed back before they
// are parsed: bytes that form no 936 character must come back as they were.
std::u16string StringToWString(const std::string& s) { return codepage::Cp936ToUtf16(UpToZero(s), Invalid::Keep); }
std::string WStringToString(const std::u16string& s) { return codepage::Utf16ToCp936(UpToZero(s), Invalid::Keep); }
CDuiString StringToDuiString(const std::string& s) { return CDuiString(StringToWString(s)); }
std::string DuiStringToString(const CDuiString& s) { return WStringToString(s.str()); }
std::u16string DuiStringToWString(const CDuiString& s) { return s.str(); }

std::string Utf8ToAnsi(const std::string& s) {
  return codepage::Utf16ToCp936(codepage::Utf8ToUtf16(UpToZero(s), Invalid::Replace), Invalid::Replace);
}
std::string AnsiToUtf8(const std::string& s) {
  return codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(UpToZero(s), Invalid::Replace));
}
std::u16string AnsiToWString(const std::string& s) { return codepage::Cp936ToUtf16(UpToZero(s), Invalid::Replace); }
std::string WStringToAnsi(const std::u16string& s) { return codepage::Utf16ToCp936(UpToZero(s), Invalid::Replace); }

bool AnsiToWide(const std::string& s, std::u16string& out) {
  std::string_view in = UpToZero(s);
  out = codepage::Cp936ToUtf16(in, Invalid::Drop);
  // Every byte must have been taken: a dropped sequence means the conversion failed.
  return codepage::Utf16ToCp936(out) == in;
}

bool WideToAnsi(const std::u16string& s, std::string& out) {
  std::u16string_view in = UpToZero(s);
  out = codepage::Utf16ToCp936(in, Invalid::Drop);
  return codepage::Cp936ToUtf16(out) == in;
}
