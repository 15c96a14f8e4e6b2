// Whole files as bytes, for the updater's tests.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text/codepage.h"

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A UTF-8 text as the code page 936 bytes the updater's files hold.
inline std::string Cp936(const std::string& utf8) {
  return codepage::Utf16ToCp936(codepage::Utf8ToUtf16(utf8));
}
