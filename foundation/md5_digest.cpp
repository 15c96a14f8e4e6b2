/*
 * MD5Digest computes an MD5 digest with its own block buffer and fill count, using Md5Transform.
 * Init resets the object, Update appends bytes, and Final pads and stores digest_ and hex_;
 * Compute runs all three in order. finished_ decides whether HexDigest and Print show the result,
 * and any Update clears it.
 */
#include "foundation/md5_digest.h"

#include "foundation/md5_checksum.h"

#include <cstdio>
#include <cstring>

namespace {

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

void MD5Digest::Transform(const unsigned char block[64]) { Md5Transform(state_, block); }

void MD5Digest::Update(const unsigned char* bytes, uint32_t count) {
  // Cleared even when bytes is null, so HexDigest reports an unfinished digest.
  finished_ = false;
  if (!bytes) return;
  uint32_t bits = count << 3;
  bitCountLow_ += bits;
  if (bitCountLow_ < bits) ++bitCountHigh_;
  bitCountHigh_ += count >> 29;
  while (count > 0) {
    // Copies only what fits in the block: with 60 bytes held and 10 given, 4 complete the block,
    // then 6 start the next.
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
  // The padding Updates add to the counts; they are set back afterwards so they again give the
  // message length.
  uint32_t low = bitCountLow_, high = bitCountHigh_;
  Update(kPadding, pad);
  Update(length, 8);
  bitCountLow_ = low;
  bitCountHigh_ = high;
  // Byte i is byte i % 4 of state word i / 4, low byte first.
  for (int i = 0; i < 16; ++i) digest_[i] = static_cast<unsigned char>(state_[i / 4] >> (8 * (i % 4)));
  // Each call writes two digits and a terminator; the last call's terminator ends hex_ at index
  // 32.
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

// out[0..15] get the raw bytes, out[16..47] the hex and out[48] the terminator; the return value
// points at the hex.
const char* MD5Digest::ToHex(char out[49]) const {
  std::memcpy(out, digest_, 16);
  for (int i = 0; i < 16; ++i) std::snprintf(out + 16 + 2 * i, 3, "%02x", digest_[i]);
  out[48] = '\0';
  return out + 16;
}
