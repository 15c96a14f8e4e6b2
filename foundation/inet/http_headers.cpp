#include "foundation/inet/http_headers.h"

namespace inet {

namespace {

// A stray carriage return at either end is space too: kept, it would end the line early when the
// block is written out again.
std::string_view Trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A header name is a token: letters, digits and a few marks, never space, control or "/".
bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "HTTP/" version, a space and three digits followed by the end or a space.
int ParseStatus(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view code = line.substr(space + 1);
  if (code.size() < 3) return 0;
  int value = 0;
  for (int i = 0; i < 3; ++i) {
    if (code[i] < '0' || code[i] > '9') return 0;
    value = value * 10 + (code[i] - '0');
  }
  if (code.size() > 3 && code[3] != ' ') return 0;
  return value >= 100 ? value : 0;
}

}  // namespace

bool HttpHeaderBlock::Feed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    Clear();
    statusLine_ = std::string(line);
    status_ = ParseStatus(line);
    bytes_ = line.size();
    return bytes_ <= kMaxHeaderBytes;
  }
  if (complete_ || statusLine_.empty()) return true;  // trailers, or lines before any answer
  if (line.empty()) {
    complete_ = true;
    return true;
  }
  bytes_ += line.size();
  if (bytes_ > kMaxHeaderBytes) return false;
  if (line.front() == ' ' || line.front() == '\t') {
    if (!headers_.empty()) {
      std::string& value = headers_.back().second;
      std::string_view more = Trim(line);
      if (!value.empty() && !more.empty()) value += ' ';
      value += more;
    }
    return true;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view name = Trim(line.substr(0, colon));
  if (!IsToken(name)) return true;  // not a header line: skipped like one without a colon
  headers_.emplace_back(std::string(name), std::string(Trim(line.substr(colon + 1))));
  return true;
}

bool HttpHeaderBlock::Find(std::string_view name, size_t index, std::string* value) const {
  for (const auto& [n, v] : headers_) {
    if (!SameName(n, name)) continue;
    if (index-- == 0) {
      *value = v;
      return true;
    }
  }
  return false;
}

uint64_t HttpHeaderBlock::ContentLength() const {
  std::string text;
  if (!Find("Content-Length", 0, &text) || text.empty() || text.size() > 19) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

std::string HttpHeaderBlock::Raw() const {
  if (statusLine_.empty()) return "";
  std::string raw = statusLine_ + "\r\n";
  for (const auto& [n, v] : headers_) raw += n + ": " + v + "\r\n";
  return raw + "\r\n";
}

}  // namespace inet
