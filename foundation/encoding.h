// URL and base64 encodings, hex digits and the splitters of delimited texts.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/text/dui_string.h"

std::string UrlEncode(const std::string& s);
std::string UrlDecode(const std::string& s);
char HexDigit(unsigned value);
// The value of a digit or letter; any other character gives 0.
int HexValue(char c);

CDuiString Base64Encode(const CDuiString& text);
CDuiString Base64Decode(const CDuiString& text);

class Base64Codec {
 public:
  Base64Codec();
  std::string Encode(const unsigned char* data, size_t len) const;
  // Skips characters outside the alphabet and stops at len or at a zero character.
  std::string Decode(const char* text, size_t len) const;

 private:
  std::string alphabet_;
};

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters);
// Splits at the whole separator, unlike SplitString, which splits at any one of its characters.
std::vector<std::string> SplitByString(const std::string& text, const std::string& separator);
