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
};

std::u16string Cp936ToUtf16(std::string_view s, Invalid mode = Invalid::Drop);
std::string Utf16ToCp936(std::u16string_view s, Invalid mode = Invalid::Drop);
std::u16string Utf8ToUtf16(std::string_view s, Invalid mode = Invalid::Drop);
std::string Utf16ToUtf8(std::u16string_view s, Invalid mode = Invalid::Drop);

}  // namespace codepage
