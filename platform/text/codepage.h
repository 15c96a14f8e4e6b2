// Conversions between UTF-16, code page 936 and UTF-8. Thread-safe; they never touch the
// process locale.
#pragma once
#include <string>
#include <string_view>

namespace codepage {

// What happens to input that the target cannot represent or that is not valid in the source.
enum class Invalid {
  Drop,     // the offending part is left out
  Replace,  // it becomes '?' (the system's default character)
  Keep,     // code page 936 only: each byte that forms no character becomes a code unit reserved
            // for it (see ByteEscape), which converts back to that byte; so any bytes survive a
            // round trip through UTF-16. Characters that 936 lacks are left out. UTF-8: as Drop.
};

// The code units of Invalid::Keep: byte b (0x80-0xFF) is U+DC00 + b, a lone low surrogate, which
// no character of any code page decodes to.
constexpr char16_t kFirstByteEscape = 0xDC80;
constexpr char16_t kLastByteEscape = 0xDCFF;
inline bool IsByteEscape(char16_t c) { return c >= kFirstByteEscape && c <= kLastByteEscape; }

std::u16string Cp936ToUtf16(std::string_view s, Invalid mode = Invalid::Drop);
std::string Utf16ToCp936(std::u16string_view s, Invalid mode = Invalid::Drop);
std::u16string Utf8ToUtf16(std::string_view s, Invalid mode = Invalid::Drop);
std::string Utf16ToUtf8(std::u16string_view s, Invalid mode = Invalid::Drop);

}  // namespace codepage
