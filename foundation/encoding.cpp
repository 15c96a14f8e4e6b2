/*
 * Converts text between plain and URL or base64 form, and splits delimited text. Base64Codec
 * encodes with its alphabet member and decodes through a lookup table built once; the CDuiString
 * wrappers narrow the text with DuiStringToString, run the codec and widen the result back.
 */
#include "foundation/encoding.h"

#include <cstring>

#include "foundation/text_convert.h"

std::string UrlEncode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // Letters, digits and "-_.~" pass through, a space becomes '+', and every other byte becomes
    // '%' and two upper-case hex digits: "a b/" gives "a+b%2F".
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HexDigit(c >> 4);
      out += HexDigit(c & 15);
    }
  }
  return out;
}

std::string UrlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>((HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])) & 0xFF);
      i += 2;
    } else {
      // A cut-short escape stays as it is.
      out += s[i];
    }
  }
  return out;
}

// Only the low four bits count, so 26 gives 'A'.
char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 0;
}

Base64Codec::Base64Codec() : alphabet_("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") {}

std::string Base64Codec::Encode(const unsigned char* data, size_t len) const {
  std::string out;
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    // Three bytes make 24 bits, read as four 6-bit indexes from the top.
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += alphabet_[(v >> 18) & 63];
    out += alphabet_[(v >> 12) & 63];
    out += alphabet_[(v >> 6) & 63];
    out += alphabet_[v & 63];
  }
  // A tail of one or two bytes is padded with "==" or "=": "Ma" gives the indexes 19, 22 and 4, so
  // "TWE=".
  if (len - i == 1) {
    uint32_t v = data[i] << 16;
    out += alphabet_[(v >> 18) & 63];
    out += alphabet_[(v >> 12) & 63];
    out += "==";
  } else if (len - i == 2) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += alphabet_[(v >> 18) & 63];
    out += alphabet_[(v >> 12) & 63];
    out += alphabet_[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {

enum : signed char { kSkip = -1, kInvalid = -2 };

struct DecodeTable {
  signed char v[256];
  DecodeTable() {
    for (auto& x : v) x = kInvalid;
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
    v['\t'] = v['\n'] = v['\r'] = v[' '] = kSkip;
  }
};

}  // namespace

std::string Base64Codec::Decode(const char* text, size_t len) const {
  // Built on first use; every byte outside the 64 characters maps to a negative value.
  static const DecodeTable table;
  std::string out;
  int counted = 0;  // characters of the current group of four
  uint32_t bits = 0;
  for (size_t i = 0; i < len && text[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A '=' is ignored, except a single one right after the first character of a group, which
    // makes the whole result empty.
    if (c == '=') {
      bool nextIsPad = i + 1 < len && text[i + 1] == '=';
      if (counted == 1 && !nextIsPad) return std::string();
      continue;
    }
    signed char v = table.v[c];
    // Whitespace and any other non-alphabet character are skipped alike, both values being
    // negative.
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    // A byte comes out after the second, third and fourth character of a group, from the top of
    // the bits gathered: for "TWE=" that is 77 ('M') after W and 0x61 ('a') after E.
    switch (counted) {
      case 1: out += static_cast<char>((bits >> 4) & 0xFF); break;
      case 2: out += static_cast<char>((bits >> 2) & 0xFF); break;
      case 3: out += static_cast<char>(bits & 0xFF); break;
      default: break;
    }
    counted = (counted + 1) % 4;
  }
  return out;
}

CDuiString Base64Encode(const CDuiString& text) {
  std::string narrow = DuiStringToString(text);
  return StringToDuiString(
      Base64Codec().Encode(reinterpret_cast<const unsigned char*>(narrow.data()), narrow.size()));
}

CDuiString Base64Decode(const CDuiString& text) {
  std::string narrow = DuiStringToString(text);
  std::string bytes = Base64Codec().Decode(narrow.data(), narrow.size());
  // Taking c_str ends the decoded bytes at their first zero byte.
  return StringToDuiString(std::string(bytes.c_str()));
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> out;
  if (delimiters.empty()) {
    if (!text.empty()) out.push_back(text);
    return out;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    // Runs of delimiters count as one, and leading or trailing ones give no piece: "a##b#" split
    // at "#" gives "a" and "b".
    size_t start = text.find_first_not_of(delimiters, pos);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    pos = end;
  }
  return out;
}

std::vector<std::string> SplitByString(const std::string& text, const std::string& separator) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  if (separator.empty()) {
    out.push_back(text);
    return out;
  }
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(separator, pos);
    if (hit == std::string::npos) {
      // A trailing separator adds no empty piece, while adjacent ones do: "a,,b," split at ","
      // gives "a", "" and "b".
      if (pos < text.size()) out.push_back(text.substr(pos));
      return out;
    }
    out.push_back(text.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
}
