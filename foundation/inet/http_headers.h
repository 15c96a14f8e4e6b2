// The header block of an HTTP answer, fed line by line as it arrives. A status line starts a new
// block (answers that came before, such as "100 Continue" or a redirect, are dropped); an empty
// line ends it. Names compare without regard to case; folded lines continue the value before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inet {

// The most header bytes one answer may carry; more fails the answer.
constexpr size_t kMaxHeaderBytes = 256 * 1024;

class HttpHeaderBlock {
 public:
  // One line with or without its line end. False when the block grew past kMaxHeaderBytes.
  bool Feed(std::string_view line);
  void Clear() { *this = HttpHeaderBlock(); }

  bool HasStatus() const { return status_ > 0; }
  bool Complete() const { return complete_; }
  // The three-digit status, or 0 without a valid status line.
  int StatusCode() const { return status_; }
  // The value of the index-th header of that name (0 = first); false when there is none.
  bool Find(std::string_view name, size_t index, std::string* value) const;
  // Content-Length as a number; 0 when missing or not a plain decimal number.
  uint64_t ContentLength() const;
  // The status line and every header, each ending in "\r\n", then an empty line.
  std::string Raw() const;

 private:
  std::string statusLine_;
  std::vector<std::pair<std::string, std::string>> headers_;
  int status_ = 0;
  bool complete_ = false;
  size_t bytes_ = 0;
};

}  // namespace inet
