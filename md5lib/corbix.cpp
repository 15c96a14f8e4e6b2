/*
 * Exports the two MD5 entry points: each hashes through the foundation MD5 helpers and copies the
 * 32-character hex text into the caller's buffer with no terminator.
 */
#include "md5lib/corbix.h"

#include <cstring>
#include <string>

#include "foundation/md5_checksum.h"

namespace {

int32_t WriteDigest(const std::string& hex, char* out) {
  if (hex.size() != 32 || !out) return 0;
  std::memset(out, 0, 32);
  std::memcpy(out, hex.data(), 32);
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t CX_GetStringMD5(
    const unsigned char* data, int32_t length, char* out) {
  // Checked before the cast, where -1 would otherwise become a huge size_t.
  if (length < 0) return 0;
  return WriteDigest(GetBufferMd5(data, static_cast<size_t>(length)), out);
}

extern "C" __attribute__((visibility("default"))) int32_t CX_GetFileMd5(const char* path,
                                                                        char* out) {
  return WriteDigest(GetFileMd5(path ? path : ""), out);
}
