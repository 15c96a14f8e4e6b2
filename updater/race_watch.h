// Tells a race that still moves from one that has stalled: a race is idle once the bytes it got
// over the last idle time stay under kMinRaceRate a second (none at all included), so that a
// server sending a trickle holds the updater no longer than one that sends nothing.
//
//   RaceWatch watch(config.raceIdleMs);
//   watch.Start(MonotonicMs());                    // a race begins
//   watch.Add(MonotonicMs(), bytes.size());        // each read of a socket
//   if (watch.Idle(MonotonicMs())) retry();        // each tick
//
// Used on the updater's one thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

constexpr uint64_t kMinRaceRate = 1024;  // bytes a second
constexpr uint64_t kRaceSliceMs = 100;   // bytes are counted per slice of this length

class RaceWatch {
 public:
  explicit RaceWatch(uint32_t idleMs) : idleMs_(idleMs) {}
  void Start(uint64_t nowMs);
  void Add(uint64_t nowMs, size_t bytes);
  // True once the race has run for the idle time and got too few bytes within its last stretch.
  bool Idle(uint64_t nowMs);

 private:
  void Forget(uint64_t nowMs);

  uint32_t idleMs_;
  uint64_t startMs_ = 0;
  std::deque<std::pair<uint64_t, uint64_t>> slices_;  // (start of the slice, bytes), oldest first
  uint64_t bytes_ = 0;                                // bytes of the slices kept
};
