/*
 * Implements the device's HTTP Digest check with libavutil MD5. Challenge offers a realm and a
 * nonce. Check rebuilds the expected response from the stored user, realm and password and the
 * request's method. Redacted cuts a header down to its scheme and user name for logging.
 * ParseAuthParams splits the name=value list for Check and Redacted.
 */
#include "peers/device/digest_auth.h"

#include <random>

#include "peers/device/record_log.h"

extern "C" {
#include <libavutil/md5.h>
}

std::string Md5Hex(const std::string& text) {
  uint8_t sum[16];
  av_md5_sum(sum, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return HexOf(sum, sizeof sum);
}

// Skips the scheme up to the first space. For example, Digest username="a", nc=01 gives username=a
// and nc=01. Quoted values run to the next quote, commas included; unquoted values run to the next
// comma, with trailing blanks cut. A repeated name keeps its last value.
std::map<std::string, std::string> ParseAuthParams(const std::string& a) {
  std::map<std::string, std::string> params;
  size_t pos = a.find(' ');
  if (pos == std::string::npos) return params;
  // Bounded by the header's length: every round consumes at least one character.
  while (pos < a.size()) {
    while (pos < a.size() && (a[pos] == ' ' || a[pos] == ',')) ++pos;
    size_t eq = a.find('=', pos);
    if (eq == std::string::npos) break;
    std::string name = a.substr(pos, eq - pos);
    pos = eq + 1;
    std::string value;
    if (pos < a.size() && a[pos] == '"') {
      size_t close = a.find('"', pos + 1);
      if (close == std::string::npos) break;
      value = a.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    } else {
      size_t comma = a.find(',', pos);
      if (comma == std::string::npos) comma = a.size();
      value = a.substr(pos, comma - pos);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      pos = comma;
    }
    params[name] = value;
  }
  return params;
}

// Four random_device draws joined with ':' and hashed into 32 hex characters.
std::string DigestAuth::NewNonce() {
  std::random_device rd;
  std::string seed;
  for (int i = 0; i < 4; ++i) seed += std::to_string(rd()) + ":";
  return Md5Hex(seed);
}

std::string DigestAuth::Challenge(const std::string& nonce) const {
  return "Digest realm=\"" + realm_ + "\", nonce=\"" + nonce + "\"";
}

// Absent parameters read as empty strings. An empty nonce is refused even when the header's nonce
// is empty too.
bool DigestAuth::Check(const std::string& authorization, const std::string& method,
                       const std::string& nonce) const {
  if (authorization.compare(0, 7, "Digest ") != 0) return false;
  std::map<std::string, std::string> p = ParseAuthParams(authorization);
  if (p["username"] != user_ || p["realm"] != realm_ || p["nonce"] != nonce || nonce.empty())
    return false;
  const std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + password_);
  const std::string ha2 = Md5Hex(method + ":" + p["uri"]);
  std::string expected;
  // When the client sends qop, nc, cnonce and qop go into the hash between the nonce and HA2, as
  // the client computed it.
  if (p.count("qop"))
    expected = Md5Hex(ha1 + ":" + nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] +
                      ":" + ha2);
  else
    expected = Md5Hex(ha1 + ":" + nonce + ":" + ha2);
  const std::string& got = p["response"];
  if (got.size() != expected.size()) return false;
  // ORs the differences of all characters instead of stopping at the first mismatch.
  unsigned diff = 0;
  for (size_t i = 0; i < got.size(); ++i) diff |= static_cast<unsigned>(got[i] ^ expected[i]);
  return diff == 0;
}

std::string DigestAuth::Redacted(const std::string& authorization) {
  size_t sp = authorization.find(' ');
  std::string scheme = authorization.substr(0, sp);
  std::map<std::string, std::string> p = ParseAuthParams(authorization);
  auto it = p.find("username");
  // The password-derived response is dropped, and only the user name is kept. A header without a
  // space is returned whole as the scheme.
  return it == p.end() ? scheme : scheme + " username=\"" + it->second + "\"";
}
