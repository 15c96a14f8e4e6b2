// The peer's record of what it received: one JSON object per line, flushed per line, so a test
// in another process can read it while the peer runs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Builds one JSON object, member by member, in insertion order.
class JsonLine {
 public:
  JsonLine& Str(const char* key, const std::string& value);
  JsonLine& Int(const char* key, int64_t value);
  JsonLine& Bool(const char* key, bool value);
  JsonLine& Pairs(const char* key, const std::vector<std::pair<std::string, std::string>>& pairs);
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  void Key(const char* key);
  std::string body_;
};

// A JSON string literal (with quotes). Bytes that are not valid UTF-8 are escaped as \u00XX.
std::string JsonQuote(const std::string& text);
std::string HexOf(const uint8_t* data, size_t size);
inline std::string HexOf(const std::string& s) {
  return HexOf(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

class RecordLog {
 public:
  ~RecordLog();
  // Opens the file for appending; an empty path records nothing.
  bool Open(const std::string& path);
  void Write(JsonLine line);  // adds "t" (monotonic ms) and writes one line

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
};
