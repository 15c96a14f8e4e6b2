// The MD5 library's two entry points, loaded by the updater by name.
#pragma once
#include <cstdint>

extern "C" {
// Writes the 32 lower-case hex characters of the digest of `length` bytes to `out` (no
// terminator). 1 on success; 0 for a null pointer or a negative length, output untouched.
int32_t CX_GetStringMD5(const unsigned char* data, int32_t length, char* out);
// The same for the bytes of a file, its path in the file system's own bytes (UTF-8); 0 when it
// cannot be opened or read.
int32_t CX_GetFileMd5(const char* path, char* out);
}
