/*
 * Computes the credentials that an Authenticator attaches to RTSP requests. TakeChallenge parses a
 * WWW-Authenticate value and records the scheme, realm, nonce and opaque. AuthorizationHeader
 * later builds either a Basic line from Base64Encode of user:password or a Digest line from three
 * Md5Hex hashes over the stored values. A challenge must therefore be taken before any header is
 * produced; until then, or without a username, the header is empty. Md5 processes one 64-byte
 * block at a time, and Md5Hex adds the padding and the length.
 */
#include "rtsp/auth.h"

#include <cstdint>
#include <cstring>

#include "rtsp/log.h"
#include "rtsp/text_util.h"

namespace zvrtsp {
namespace {

// RFC 1321.
struct Md5 {
  // Running state words: Block adds each block's result into them, so Md5Hex reads the digest from
  // them after the last block.
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
  void Block(const uint8_t* p) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    // Left-rotate amounts for the 64 steps, four per round, repeated.
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // Loads the block as sixteen little-endian words; the top byte is widened before its shift so
    // that it is not shifted as a signed int.
    for (int i = 0; i < 16; ++i)
      m[i] = p[i * 4] | (p[i * 4 + 1] << 8) | (p[i * 4 + 2] << 16) | (uint32_t(p[i * 4 + 3]) << 24);
    uint32_t A = a, B = b, C = c, D = d;
    // Four rounds of sixteen steps; each round has its own mixing function f and its own order g
    // of message words.
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) { f = (B & C) | (~B & D); g = i; }
      else if (i < 32) { f = (D & B) | (~D & C); g = (5 * i + 1) % 16; }
      else if (i < 48) { f = B ^ C ^ D; g = (3 * i + 5) % 16; }
      else { f = C ^ (B | ~D); g = (7 * i) % 16; }
      uint32_t t = D;
      D = C;
      C = B;
      uint32_t x = A + f + K[i] + m[g];
      // Rotate left by R[i]; R holds neither 0 nor 32, so neither shift is by the full width.
      B = B + ((x << R[i]) | (x >> (32 - R[i])));
      A = t;
    }
    a += A; b += B; c += C; d += D;
  }
};

}  // namespace

std::string Md5Hex(const std::string& data) {
  Md5 md;
  size_t n = data.size();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t i = 0;
  // Whole blocks are hashed straight from the input; only the last 0 to 63 bytes are copied into
  // tail.
  for (; i + 64 <= n; i += 64) md.Block(p + i);
  uint8_t tail[128] = {0};
  size_t rest = n - i;
  memcpy(tail, p + i, rest);
  tail[rest] = 0x80;
  // The padding needs the 0x80 byte and an 8-byte bit length after the rest. A rest of up to 55
  // bytes fits in one block, and 56 to 63 bytes need two. E.g. a rest of 56: 56+1+8=65 > 64, so
  // len is 128 and the length fills bytes 120..127.
  size_t len = rest + 1 + 8 <= 64 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(n) * 8;
  // Bit length stored low byte first.
  for (int k = 0; k < 8; ++k) tail[len - 8 + k] = static_cast<uint8_t>(bits >> (8 * k));
  md.Block(tail);
  if (len == 128) md.Block(tail + 64);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Digest bytes are the state words in a, b, c, d order, each low byte first, written as two
  // lowercase hex digits per byte.
  for (uint32_t w : {md.a, md.b, md.c, md.d})
    for (int k = 0; k < 4; ++k) {
      uint8_t byte = static_cast<uint8_t>(w >> (8 * k));
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  return out;
}

std::string Base64Encode(const std::string& data) {
  static const char* tab = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  // Each 3 input bytes form a 24-bit value that is split into four 6-bit indices, high bits first.
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    for (int k = 3; k >= 0; --k) out += tab[(v >> (6 * k)) & 63];
  }
  size_t rest = data.size() - i;
  // One leftover byte gives two characters and "=="; two give three characters and "=". E.g. "M"
  // (0x4D) gives indices 19 and 16, so "TQ==".
  if (rest) {
    uint32_t v = p[i] << 16;
    if (rest == 2) v |= p[i + 1] << 8;
    out += tab[(v >> 18) & 63];
    out += tab[(v >> 12) & 63];
    out += rest == 2 ? tab[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Authenticator::TakeChallenge(const std::string& header) {
  std::string h = Trim(header);
  // Basic needs only the realm, which may be empty; the scheme word is cut off before the
  // parameters are read.
  if (StartsWithNoCase(h, "Basic")) {
    realm_ = ParamValue(h.substr(5), "realm");
    scheme_ = kBasic;
    return true;
  }
  if (StartsWithNoCase(h, "Digest")) {
    std::string params = h.substr(6);
    std::string realm = ParamValue(params, "realm"), nonce = ParamValue(params, "nonce");
    std::string opaque = ParamValue(params, "opaque");
    // Every refusal returns before assigning, so the earlier challenge stays in place.
    if (realm.empty() || nonce.empty()) return false;
    // They go back quoted in the next request: a line break or a quote from the server would
    // end the header or the quoted text there, and a backslash would escape our closing quote.
    for (const std::string* v : {&realm, &nonce, &opaque}) {
      if (!IsHeaderSafe(*v) || v->find_first_of("\"\\") != std::string::npos) {
        Log(kLogError, "rtsp: a Digest challenge with a control character, quote or backslash refused");
        return false;
      }
    }
    realm_ = realm;
    nonce_ = nonce;
    opaque_ = opaque;
    scheme_ = kDigest;
    return true;
  }
  return false;
}

std::string Authenticator::AuthorizationHeader(const std::string& method,
                                               const std::string& uri) const {
  // Empty without a username or before a challenge was taken.
  if (!HasCredentials() || scheme_ == kNone) return "";
  if (scheme_ == kBasic) return "Authorization: Basic " + Base64Encode(user_ + ":" + pass_) + "\r\n";
  // Digest without qop: response = MD5(HA1:nonce:HA2), with HA1 over user:realm:password and HA2
  // over method:uri; no cnonce or nc is sent.
  std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + pass_);
  std::string ha2 = Md5Hex(method + ":" + uri);
  std::string response = Md5Hex(ha1 + ":" + nonce_ + ":" + ha2);
  std::string line = "Authorization: Digest username=\"" + user_ + "\", realm=\"" + realm_ +
                     "\", nonce=\"" + nonce_ + "\", uri=\"" + uri + "\", response=\"" + response + "\"";
  if (!opaque_.empty()) line += ", opaque=\"" + opaque_ + "\"";
  return line + "\r\n";
}

}  // namespace zvrtsp
