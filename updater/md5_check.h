// Digests through the MD5 library's working copy "libCorbix_bin.so" in the program folder, loaded
// by its full path on first use (the launcher copies it there, so that an installation may
// replace "libCorbix.so").
#pragma once
#include <string>

#include "updater/app_path.h"


// True when the file's MD5 equals `expected` (hex, any letter case). Logs the check and its time.
bool CheckFileMd5(const std::string& path, const std::string& expected);
// The MD5 of the text's code page 936 bytes, 32 lower-case hex characters; "" for an empty text or
// when the library fails.
std::string StringMd5(const std::string& text);
