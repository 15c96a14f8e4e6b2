// MD5 digests (RFC 1321) as 32-character lower-case hex texts.
// Kept free of the rest of the foundation: the MD5 library is built from this file alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class CMD5Checksum {
 public:
  CMD5Checksum();
  virtual ~CMD5Checksum() = default;

  void Update(const unsigned char* bytes, uint32_t count);
  // Pads, adds the length and writes the 32 hex characters. One object serves one digest.
  void Final(std::string& hex);
  void Transform(const unsigned char block[64]);

 private:
  unsigned char block_[64];
  uint32_t bitCountLow_;
  uint32_t bitCountHigh_;
  uint32_t state_[4];
};

// The MD5 compression of one 64-byte block into the four state words; shared by the MD5 classes.
void Md5Transform(uint32_t state[4], const unsigned char block[64]);

// "" when the file cannot be opened or a read fails (a folder, an unreadable file).
std::string GetFileMd5(const char* path);
// "" for a null pointer; a zero length gives the digest of no bytes.
std::string GetBufferMd5(const unsigned char* data, size_t length);
// "" for an empty (or null) text.
std::string GetTextMd5(const std::string& text);
