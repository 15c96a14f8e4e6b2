/*
 * Handles the service's side of query-string signatures. ParseQuery splits a URL's query into
 * percent-decoded name-value pairs in sent order, and QueryValue looks one up. ExpectedSign
 * rebuilds the digest from those pairs, and CheckSign compares it with the value sent. Handlers
 * parse once and pass the same pairs to both CheckSign and QueryValue.
 */
#include "peers/service/sign_check.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/md5.h>
}

namespace {

// Value of a hex digit in either case, or -1 for any other character.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is kept literally, as in "%4" or "%zz"; '+' becomes a
// space.
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Empty items from "&&" are skipped, an item without '=' gets an empty value, and duplicates are
// kept in order: "?a=1&&b" gives (a,1), (b,"").
QueryParams ParseQuery(const std::string& url) {
  QueryParams out;
  size_t q = url.find('?');
  if (q == std::string::npos) return out;
  std::string query = url.substr(q + 1);
  size_t start = 0;
  while (start < query.size()) {
    size_t amp = query.find('&', start);
    std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!item.empty()) {
      size_t eq = item.find('=');
      if (eq == std::string::npos) out.emplace_back(Decode(item), "");
      else out.emplace_back(Decode(item.substr(0, eq)), Decode(item.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// The first match wins; a missing name and an empty value both give "".
std::string QueryValue(const QueryParams& params, const std::string& name) {
  for (const auto& p : params)
    if (p.first == name) return p.second;
  return std::string();
}

// Only values enter the text, never names. For example, with b=2, a=1, c=0, sign=x and signName
// "sign", sorting gives a, b, c. c is dropped for being "0", so the digest covers "1#2#" plus the
// salt. stable_sort keeps duplicate names in sent order.
std::string ExpectedSign(const QueryParams& params, const std::string& signName, const std::string& salt) {
  QueryParams sorted;
  for (const auto& p : params)
    if (p.first != signName) sorted.push_back(p);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& p : sorted)
    if (!p.second.empty() && p.second != "0") text += p.second + "#";
  text += salt;
  uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  std::string hex;
  for (uint8_t b : digest) {
    char buf[3];
    snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

std::string CheckSign(const QueryParams& params, const std::string& signName, const std::string& salt) {
  bool present = false;
  // Presence is tested apart from the value because QueryValue gives "" for a missing name, so an
  // empty signature sent counts as "bad", not "missing".
  for (const auto& p : params) present = present || p.first == signName;
  if (!present) return "missing";
  return QueryValue(params, signName) == ExpectedSign(params, signName, salt) ? "ok" : "bad";
}
