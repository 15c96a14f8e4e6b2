/*
 * Computes MD5 digests as lower-case hex. CMD5Checksum collects input in the 64-byte block_ and
 * passes each full block to Md5Transform, which MD5Digest also uses. It keeps the message length
 * in bits as two 32-bit words. Final pads the message, appends that length and encodes the four
 * state words as hex. The Get*Md5 helpers build one object, feed it through Update and call Final
 * once.
 */
#include "foundation/md5_checksum.h"

#include <cstdio>
#include <cstring>

namespace {

// n always comes from kShift (4 to 23), so neither shift is by 32 bits.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reads `len` bytes as little-endian words, so bytes 01 02 03 04 give 0x04030201. Every call here
// passes 64.
void Decode(uint32_t* out, const unsigned char* in, size_t len) {
  for (size_t i = 0, j = 0; j < len; ++i, j += 4)
    out[i] = uint32_t(in[j]) | (uint32_t(in[j + 1]) << 8) | (uint32_t(in[j + 2]) << 16) |
             (uint32_t(in[j + 3]) << 24);
}

// The reverse of Decode: writes `len` bytes, the low byte of each word first.
void Encode(unsigned char* out, const uint32_t* in, size_t len) {
  for (size_t i = 0, j = 0; j < len; ++i, j += 4) {
    out[j] = static_cast<unsigned char>(in[i] & 0xff);
    out[j + 1] = static_cast<unsigned char>((in[i] >> 8) & 0xff);
    out[j + 2] = static_cast<unsigned char>((in[i] >> 16) & 0xff);
    out[j + 3] = static_cast<unsigned char>((in[i] >> 24) & 0xff);
  }
}

// One additive constant per step, indexed by the step number i in Md5Transform.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation count per step; each round of 16 steps repeats its four values.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// High nibble first, so byte 0xa5 becomes "a5".
std::string ToHex(const unsigned char digest[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace

// The four state words start at the MD5 starting values, and both bit counts start at zero.
CMD5Checksum::CMD5Checksum() : block_{}, bitCountLow_(0), bitCountHigh_(0) {
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
}

void CMD5Checksum::Transform(const unsigned char block[64]) { Md5Transform(state_, block); }

// Runs 64 steps in four rounds of 16. The rounds differ in the mixing function f and in which
// message word g is used; for example, step 17 takes word (85 + 1) % 16 = 6. The result is added
// to the incoming state.
void Md5Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  Decode(x, block, 64);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // next is built from the old a, b, c and d before the four values rotate.
    uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void CMD5Checksum::Update(const unsigned char* bytes, uint32_t count) {
  if (count == 0) return;
  // The number of bytes already waiting in block_, taken before the count grows: after 100 bytes
  // there are 800 bits, so index is 36.
  uint32_t index = (bitCountLow_ >> 3) & 0x3F;
  uint32_t addBits = count << 3;
  bitCountLow_ += addBits;
  // An unsigned sum smaller than what was added has wrapped, so it carries into the high word.
  if (bitCountLow_ < addBits) ++bitCountHigh_;
  // count << 3 drops the top three bits of count; they are added to the high word here.
  bitCountHigh_ += count >> 29;

  // With index 36 and count 100, partLen is 28 and those 28 bytes fill block_. Bytes 28 to 91 are
  // transformed straight from the input, and the last 8 are kept at the start of block_.
  uint32_t partLen = 64 - index;
  uint32_t i = 0;
  if (count >= partLen) {
    std::memcpy(block_ + index, bytes, partLen);
    Transform(block_);
    for (i = partLen; i + 63 < count; i += 64) Transform(bytes + i);
    index = 0;
  }
  std::memcpy(block_ + index, bytes + i, count - i);
}

void CMD5Checksum::Final(std::string& hex) {
  unsigned char bits[8];
  // Taken before padding, because the Update calls below change both counts.
  uint32_t counts[2] = {bitCountLow_, bitCountHigh_};
  Encode(bits, counts, 8);
  uint32_t index = (bitCountLow_ >> 3) & 0x3F;
  // Always 1 to 64 bytes, so 0x80 is always written. Index 10 pads 46 bytes; index 60 pads 60
  // bytes, reaching 56 in the next block.
  uint32_t padLen = index < 56 ? 56 - index : 120 - index;
  static const unsigned char kPadding[64] = {0x80};
  Update(kPadding, padLen);
  // block_ then holds 56 bytes; the 8 length bytes fill it and trigger the last Transform.
  Update(bits, 8);
  unsigned char digest[16];
  Encode(digest, state_, 16);
  hex = ToHex(digest);
}

std::string GetFileMd5(const char* path) {
  if (!path || !*path) return "";
  FILE* file = std::fopen(path, "rb");
  if (!file) return "";
  CMD5Checksum md5;
  unsigned char buffer[1024];
  // A failed seek is treated like a failed read.
  bool failed = std::fseek(file, 0, SEEK_SET) != 0;
  while (!failed) {
    size_t n = std::fread(buffer, 1, sizeof buffer, file);
    if (n > 0) md5.Update(buffer, static_cast<uint32_t>(n));
    if (n < sizeof buffer) {
      // A short read is the end of the file or an error (a folder reads as EISDIR); only the
      // end counts as a digest.
      failed = std::ferror(file) != 0;
      break;
    }
  }
  std::fclose(file);
  if (failed) return "";
  std::string hex;
  md5.Final(hex);
  return hex;
}

std::string GetBufferMd5(const unsigned char* data, size_t length) {
  if (!data) return "";
  CMD5Checksum md5;
  // Fed in pieces so that lengths beyond 32 bits are digested whole.
  constexpr size_t kPiece = 1u << 30;
  while (length > 0) {
    // A full piece is 2^33 bits: addBits wraps to 0 and count >> 29 adds 2 to the high word.
    size_t n = length < kPiece ? length : kPiece;
    md5.Update(data, static_cast<uint32_t>(n));
    data += n;
    length -= n;
  }
  std::string hex;
  md5.Final(hex);
  return hex;
}

std::string GetTextMd5(const std::string& text) {
  // A narrow text ends at its first zero byte.
  size_t length = std::strlen(text.c_str());
  // Unlike GetBufferMd5, an empty text gives "" rather than the digest of no bytes.
  if (length == 0) return "";
  CMD5Checksum md5;
  const char* p = text.c_str();
  unsigned char buffer[1024];
  while (length > 0) {
    size_t n = length < sizeof buffer ? length : sizeof buffer;
    std::memcpy(buffer, p, n);
    md5.Update(buffer, static_cast<uint32_t>(n));
    p += n;
    length -= n;
  }
  std::string hex;
  md5.Final(hex);
  return hex;
}
