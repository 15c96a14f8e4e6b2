// Small text helpers shared by the RTSP, SDP and authentication parsers.
#pragma once
#include <cstdint>
#include <string>

namespace zvrtsp {

std::string Trim(const std::string& s);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& s, const std::string& prefix);
// Decimal number of at most `maxValue`; false on anything else (sign, junk, overflow).
bool ParseUnsigned(const std::string& s, uint64_t maxValue, uint64_t* out);
// Value of `name` in a list such as `realm="x", nonce="y"` or `a=1;b=2`: quoted or bare,
// names compared without case; "" when absent.
std::string ParamValue(const std::string& list, const std::string& name);
// True when `s` holds no CR, LF or other control character (safe inside a header line).
bool IsHeaderSafe(const std::string& s);
// True when `s` can be part of the URL of a request line: no blank, quote or control character
// (none of them may appear in a URL unescaped).
bool IsUrlText(const std::string& s);
// True for an absolute "rtsp://" URL that can stand in a request line (IsUrlText).
bool IsRequestUrl(const std::string& url);

}  // namespace zvrtsp
