/*
 * Builds JSON lines and appends them to the record file. JsonLine collects members as text, with a
 * comma before each one after the first, and Text wraps them in braces. RecordLog::Write stamps
 * the monotonic time, then writes and flushes under a mutex, so lines from several threads never
 * interleave. Strings pass through JsonQuote, which escapes quotes, backslashes and control bytes
 * and copies valid UTF-8 sequences whole.
 */
#include "peers/device/record_log.h"

#include "platform/sys/tick.h"

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not valid UTF-8.
size_t Utf8Length(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte decides the length: C2..DF gives two bytes, E0..EF three, F0..F4 four. C0, C1,
  // continuation bytes and F5 and above give 0. Only the 10xxxxxx form of the bytes that follow is
  // checked.
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string JsonQuote(const std::string& s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c >= 0x80) {
      size_t n = Utf8Length(s, i);
      if (n == 0) {
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out.append(s, i, n);
        i += n;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string HexOf(const uint8_t* data, size_t size) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += hex[data[i] >> 4];
    out += hex[data[i] & 15];
  }
  return out;
}

void JsonLine::Key(const char* key) {
  // Adds a comma before every member except the first.
  if (!body_.empty()) body_ += ',';
  body_ += JsonQuote(key);
  body_ += ':';
}

JsonLine& JsonLine::Str(const char* key, const std::string& value) {
  Key(key);
  body_ += JsonQuote(value);
  return *this;
}

JsonLine& JsonLine::Int(const char* key, int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Bool(const char* key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Pairs(const char* key,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
  Key(key);
  body_ += '[';
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) body_ += ',';
    body_ += '[' + JsonQuote(pairs[i].first) + ',' + JsonQuote(pairs[i].second) + ']';
  }
  body_ += ']';
  return *this;
}

RecordLog::~RecordLog() {
  if (file_) std::fclose(file_);
}

bool RecordLog::Open(const std::string& path) {
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void RecordLog::Write(JsonLine line) {
  // The line arrives by value, so adding "t" as its last member leaves the caller's object
  // unchanged.
  line.Int("t", static_cast<int64_t>(MonotonicMs()));
  std::string text = line.Text();
  std::lock_guard<std::mutex> lock(mutex_);
  // With no file open (empty path, or Open never called or failed), the line is built and then
  // dropped.
  if (!file_) return;
  std::fputs(text.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}
