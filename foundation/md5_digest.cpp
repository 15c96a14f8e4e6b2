#include "foundation/md5_digest.h"

#include <cstdio>
#include <cstring>

namespace {

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

const char kNotFinished[] = "Error: computation is not finished";

}  // namespace

void MD5Digest::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  std::memset(block_, 0, sizeof block_);
  blockCount_ = 0;
  bitCountLow_ = 0;
  bitCountHigh_ = 0;
  std::memset(hex_, 0, sizeof hex_);
  std::memset(digest_, 0, sizeof digest_);
  finished_ = false;
}

void MD5Digest::Transform(const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
           (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    uint32_t f;
    int g;
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + RotateLeft(a + f + kSine[i] + x[g], kShift[round][i & 3]);
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void MD5Digest::Update(const unsigned char* bytes, uint32_t count) {
  finished_ = false;
  if (!bytes) return;
  uint32_t bits = count << 3;
  bitCountLow_ += bits;
  if (bitCountLow_ < bits) ++bitCountHigh_;
  bitCountHigh_ += count >> 29;
  while (count > 0) {
    uint32_t n = 64 - blockCount_;
    if (n > count) n = count;
    std::memcpy(block_ + blockCount_, bytes, n);
    blockCount_ += n;
    bytes += n;
    count -= n;
    if (blockCount_ == 64) {
      Transform(block_);
      blockCount_ = 0;
    }
  }
}

void MD5Digest::Final() {
  if (finished_) return;
  unsigned char length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<unsigned char>(bitCountLow_ >> (8 * i));
    length[4 + i] = static_cast<unsigned char>(bitCountHigh_ >> (8 * i));
  }
  // 0x80 and zeros up to 56 mod 64; a block that already holds 56 or more gets another block.
  uint32_t pad = blockCount_ < 56 ? 56 - blockCount_ : 120 - blockCount_;
  static const unsigned char kPadding[64] = {0x80};
  uint32_t low = bitCountLow_, high = bitCountHigh_;
  Update(kPadding, pad);
  Update(length, 8);
  bitCountLow_ = low;
  bitCountHigh_ = high;
  for (int i = 0; i < 16; ++i) digest_[i] = static_cast<unsigned char>(state_[i / 4] >> (8 * (i % 4)));
  for (int i = 0; i < 16; ++i) std::snprintf(hex_ + 2 * i, 3, "%02x", digest_[i]);
  finished_ = true;
}

void MD5Digest::Compute(const unsigned char* bytes, uint32_t count) {
  Init();
  Update(bytes, count);
  Final();
}

std::string MD5Digest::HexDigest() const {
  if (!finished_) {
    // Asking too early is the caller's mistake; it is reported, and the process goes on.
    std::printf("%s\n", kNotFinished);
    return std::string();
  }
  return std::string(hex_, 32);
}

void MD5Digest::Print() const {
  if (finished_)
    std::printf("MD5 Value: %s\n", hex_);
  else
    std::printf("%s\n", kNotFinished);
}

const char* MD5Digest::ToHex(char out[49]) const {
  std::memcpy(out, digest_, 16);
  for (int i = 0; i < 16; ++i) std::snprintf(out + 16 + 2 * i, 3, "%02x", digest_[i]);
  out[48] = '\0';
  return out + 16;
}
