/*
 * Counts picture latencies in per-millisecond buckets and reads percentiles off their running sum.
 */
#include "player/window/picture_stats.h"

#include <cstdio>

void PictureStats::Add(uint32_t ms) {
  ++buckets_[ms > kMaxMs ? kMaxMs : ms];
  ++count_;
}

uint32_t PictureStats::Percentile(double share) const {
  if (count_ == 0) return 0;
  const double want = share * static_cast<double>(count_);
  uint64_t seen = 0;
  for (uint32_t ms = 0; ms <= kMaxMs; ++ms) {
    seen += buckets_[ms];
    // Pictures at 5, 5, 10 and 40 ms: p50 wants 2 and reaches it at 5 ms, p99 wants 3.96 and
    // reaches it at 40 ms; seen > 0 makes share 0 return the first filled bucket.
    if (static_cast<double>(seen) >= want && seen > 0) return ms;
  }
  return kMaxMs;
}

std::string PictureStats::Summary(uint64_t replaced, uint32_t playingMs) const {
  char text[192];
  std::snprintf(text, sizeof text, "picture latency p50 %u ms p99 %u ms, %llu shown, %llu replaced in %u ms",
                Percentile(0.5), Percentile(0.99), static_cast<unsigned long long>(count_),
                static_cast<unsigned long long>(replaced), playingMs);
  return text;
}
