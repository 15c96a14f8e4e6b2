// A second MD5 class (RFC 1321) that keeps its hex text and can print it.
#pragma once
#include <cstdint>
#include <string>

class MD5Digest {
 public:
  MD5Digest() { Init(); }

  void Init();
  void Update(const unsigned char* bytes, uint32_t count);
  // Pads and finishes; does nothing once finished.
  void Final();
  void Compute(const unsigned char* bytes, uint32_t count);
  // The 32-character hex text; "" (after a line on the standard output) when not finished.
  std::string HexDigest() const;
  // "MD5 Value: " and the hex text, or the not-finished message, on the standard output.
  void Print() const;
  // The 16 digest bytes followed by their hex text and a terminator, in `out` (49 bytes).
  const char* ToHex(char out[49]) const;

 private:
  void Transform(const unsigned char block[64]);

  uint32_t state_[4];
  unsigned char block_[64];
  uint32_t blockCount_;
  uint32_t bitCountLow_;
  uint32_t bitCountHigh_;
  char hex_[33];
  bool finished_;
  unsigned char digest_[16];
};
