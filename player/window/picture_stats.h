// How long pictures wait between the frame pipe and the screen: the time from the decoder
// storing a picture to the end of its first present, as a histogram of whole milliseconds (UI
// thread only).
// The window writes the summary to the log when it closes; the player benchmark reads it there.
#pragma once
#include <cstdint>
#include <string>

class PictureStats {
 public:
  static constexpr uint32_t kMaxMs = 2000;  // longer waits count in the last bucket
  void Add(uint32_t ms);
  uint64_t Count() const { return count_; }
  // The smallest latency that `share` (0..1) of the pictures did not exceed; 0 without any.
  uint32_t Percentile(double share) const;
  // "picture latency p50 A ms p99 B ms, N shown, R replaced in S ms"
  std::string Summary(uint64_t replaced, uint32_t playingMs) const;

 private:
  uint64_t buckets_[kMaxMs + 1] = {};
  uint64_t count_ = 0;
};
