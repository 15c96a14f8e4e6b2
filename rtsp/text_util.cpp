/*
 * Text helpers built on plain byte checks: ASCII-whitespace trimming, case-insensitive comparison
 * through tolower on unsigned bytes, strict decimal parsing and key lookup in separated parameter
 * lists. IsRequestUrl layers the prefix and character checks on each other.
 */
#include "rtsp/text_util.h"

#include <cctype>

namespace zvrtsp {

std::string Trim(const std::string& s) {
  // Only space, tab, CR and LF are stripped; a string made only of these gives "".
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool ParseUnsigned(const std::string& s, uint64_t maxValue, uint64_t* out) {
  // A uint64_t has at most 20 decimal digits, so longer input is rejected before any arithmetic.
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // With maxValue 255, "256" stops at v 25 and d 6, since 25 > 249/10; "255" passes because 25 >
    // 25 is false.
    if (v > (maxValue - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

std::string ParamValue(const std::string& list, const std::string& name) {
  size_t i = 0, n = list.size();
  while (i < n) {
    while (i < n && (list[i] == ' ' || list[i] == '\t' || list[i] == ',' || list[i] == ';')) ++i;
    size_t keyStart = i;
    while (i < n && list[i] != '=' && list[i] != ',' && list[i] != ';') ++i;
    std::string key = Trim(list.substr(keyStart, i - keyStart));
    std::string value;
    if (i < n && list[i] == '=') {
      ++i;
      while (i < n && list[i] == ' ') ++i;
      if (i < n && list[i] == '"') {
        size_t end = list.find('"', i + 1);
        // An unclosed quote takes the rest of the list as the value.
        if (end == std::string::npos) end = n;
        value = list.substr(i + 1, end - i - 1);
        i = end < n ? end + 1 : n;
      } else {
        size_t vs = i;
        while (i < n && list[i] != ',' && list[i] != ';') ++i;
        value = Trim(list.substr(vs, i - vs));
      }
    }
    // The first matching key wins; a key without '=' matches with the value "".
    if (EqualsNoCase(key, name)) return value;
  }
  return "";
}

bool IsHeaderSafe(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool IsUrlText(const std::string& s) { return IsHeaderSafe(s) && s.find_first_of(" \"") == std::string::npos; }

bool IsRequestUrl(const std::string& url) { return StartsWithNoCase(url, "rtsp://") && IsUrlText(url); }

}  // namespace zvrtsp
