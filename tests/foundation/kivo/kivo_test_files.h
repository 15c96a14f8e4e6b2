// Small helpers of the logging library's tests: whole files, and texts that hold the time.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every digit as '#', so that a line with a time stamp compares with "####-##-## ##:##:##".
inline std::string Shape(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '#';
  return text;
}
