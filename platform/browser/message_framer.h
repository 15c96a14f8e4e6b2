// Splits the engine's byte stream into messages: each message ends with a NUL byte. A message
// longer than kMaxMessageBytes is skipped up to its end, so one oversized message costs only
// itself; the caller hears of it through the skipped count.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace browser {

// The largest message taken: a screencast frame of a 4K view is well below it.
constexpr size_t kMaxMessageBytes = 64u << 20;

class MessageFramer {
 public:
  explicit MessageFramer(size_t maxMessage = kMaxMessageBytes) : max_(maxMessage) {}
  // Adds bytes; every message they complete is appended to *out, without its NUL.
  void Feed(const char* data, size_t len, std::vector<std::string>* out);
  // Messages skipped for their size so far.
  size_t Skipped() const { return skipped_; }

 private:
  size_t max_;
  std::string partial_;
  bool skipping_ = false;
  size_t skipped_ = 0;
};

}  // namespace browser
