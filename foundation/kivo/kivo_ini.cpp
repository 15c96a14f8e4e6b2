/*
 * Finds a key's value in INI text by one forward scan, and reads such text from a file.
 * ReadIniText loads at most kMaxIniText bytes, IniLocateKey records where the section, key and
 * value lie, and IniValueInText cuts the value to kMaxIniValue bytes. The string, integer and
 * C-buffer readers reopen and rescan the file on every call, and fall back to the caller's default
 * when the file or the key is missing. LoadTextFile reads a whole file through fileio instead,
 * under its own limit.
 */
#include "foundation/kivo/kivo_ini.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>

#include "platform/sys/file_io.h"

namespace KivoUtil {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool SameText(const char* text, size_t length, const std::string& name) {
  return length == name.size() && std::memcmp(text, name.data(), length) == 0;
}

// Reads at most `limit` bytes of the file; false when it cannot be opened.
bool ReadPrefix(const std::string& path, size_t limit, std::string& text) {
  text.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.resize(limit);
  // The bytes are read straight into the string's storage; gcount then gives how many arrived, so
  // a shorter file shrinks the text to its size and a longer one is cut at `limit`.
  in.read(&text[0], static_cast<std::streamsize>(limit));
  text.resize(static_cast<size_t>(in.gcount()));
  return true;
}

}  // namespace

bool IniLocateKey(const std::string& section, const std::string& key, const std::string& source,
                  IniKeyPositions& pos) {
  pos = IniKeyPositions();
  const char* text = source.c_str();
  // strlen, not source.size(), sets the end, so the scan stops at the first zero byte.
  const size_t n = std::strlen(text);
  size_t i = 0;
  while (i < n) {
    // A header is a "[" at offset 0 or right after a CR or LF; a "[" anywhere else is stepped over
    // one byte at a time.
    bool header = text[i] == '[' && (i == 0 || IsLineEnd(text[i - 1]));
    if (!header) {
      ++i;
      continue;
    }
    size_t nameStart = i + 1;
    const char* close = static_cast<const char*>(std::memchr(text + nameStart, ']', n - nameStart));
    size_t nameEnd = close ? static_cast<size_t>(close - text) : n;
    if (!SameText(text + nameStart, nameEnd - nameStart, section)) {
      // A non-matching header resumes after its "]"; with no "]" this passes n and ends the loop.
      i = nameEnd + 1;
      continue;
    }
    pos.sectionNameStart = static_cast<long>(nameStart);
    size_t j = nameEnd < n ? nameEnd + 1 : n;
    while (j < n && IsWhite(text[j])) ++j;
    // Whitespace after "]" is skipped, line ends included, so the body starts at the first
    // non-blank character; text after "]" on the header line is scanned as a body line.
    pos.sectionBodyStart = static_cast<long>(j);
    // The body, line by line, up to a line that starts with "[".
    while (j < n && text[j] != '[') {
      // The body ends at a line beginning with "["; empty lines and lines beginning with ";" are
      // passed over.
      size_t lineEnd = j;
      while (lineEnd < n && !IsLineEnd(text[lineEnd])) ++lineEnd;
      if (lineEnd > j && text[j] != ';') {
        const char* eq = static_cast<const char*>(std::memchr(text + j, '=', lineEnd - j));
        // A "=" at the line's first byte gives no key, so such a line is skipped.
        if (eq && eq > text + j) {
          size_t equals = static_cast<size_t>(eq - text);
          size_t keyLast = equals - 1;
          while (keyLast > j && IsBlank(text[keyLast])) --keyLast;
          // keyLast walks back over blanks before "=" but stops at j, so a key of blanks only
          // leaves a blank there and a length of 0. Example: "[a]\r\nk = 5\r\n" gives keyStart 5,
          // keyEnd 5, valueStart 9, valueEnd 10.
          size_t keyLength = IsBlank(text[keyLast]) ? 0 : keyLast - j + 1;
          if (keyLength > 0 && SameText(text + j, keyLength, key)) {
            size_t value = equals + 1;
            while (value < lineEnd && IsBlank(text[value])) ++value;
            pos.keyStart = static_cast<long>(j);
            pos.keyEnd = static_cast<long>(keyLast);
            pos.valueStart = static_cast<long>(value);
            pos.valueEnd = static_cast<long>(lineEnd);
            return true;
          }
        }
      }
      j = lineEnd < n ? lineEnd + 1 : n;
    }
    // A matching section without the key continues the scan from its end, so a later section of
    // the same name is searched too.
    i = j;
  }
  return false;
}

bool IniValueInText(const std::string& section, const std::string& key, const std::string& text,
                    std::string& value) {
  IniKeyPositions pos;
  if (!IniLocateKey(section, key, text, pos)) return false;
  size_t length = static_cast<size_t>(pos.valueEnd - pos.valueStart);
  // Cut to kMaxIniValue so the value plus its zero byte fits a kIniValueBuffer buffer, which
  // IniReadStringC relies on.
  value.assign(text, static_cast<size_t>(pos.valueStart), std::min(length, kMaxIniValue));
  return true;
}

bool ReadIniText(const std::string& path, std::string& text) { return ReadPrefix(path, kMaxIniText, text); }

bool IniReadString(const std::string& section, const std::string& key, std::string& out,
                   const std::string& defaultValue, const std::string& path) {
  std::string text;
  if (ReadIniText(path, text) && IniValueInText(section, key, text, out)) return true;
  out = defaultValue;
  return false;
}

int LeadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsWhite(text[i])) ++i;
  bool negative = false;
  // A sign with no digits after it gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at INT_MAX + 1 keeps long digit runs from overflowing and still lets the negative
    // side reach INT_MIN; a positive INT_MAX + 1 is cut to INT_MAX below, so "99999999999" gives
    // INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int IniReadInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path) {
  std::string text, value;
  if (ReadIniText(path, text) && IniValueInText(section, key, text, value)) return LeadingInt(value);
  return defaultValue;
}

int IniReadStringC(const char* section, const char* key, char* out, const char* defaultValue, const char* path) {
  if (!out) return 0;
  std::string text, value;
  if (section && key && path && ReadIniText(path, text) && IniValueInText(section, key, text, value)) {
    std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
  }
  // Without a default, `out` is left untouched and 0 is returned.
  if (defaultValue) {
    size_t length = std::min(std::strlen(defaultValue), kIniValueBuffer - 1);
    std::memcpy(out, defaultValue, length);
    out[length] = 0;
  }
  return 0;
}

int LoadTextFile(const std::string& path, std::string& text, size_t& length) {
  text.clear();
  length = 0;
  int fd = fileio::OpenForReading(path);
  if (fd < 0) return 0;
  bool ok = fileio::ReadAll(fd, text, kMaxTextFile);
  fileio::Close(fd);
  // A failed read clears whatever part of the file arrived, so the caller gets an empty text and a
  // length of 0.
  if (!ok) {
    text.clear();
    return 0;
  }
  length = text.size();
  return 1;
}

}  // namespace KivoUtil
