/*
 * Sums received bytes per 100 ms slice, dropping old slices, so a race's recent rate is checked
 * without keeping every read.
 */
#include "updater/race_watch.h"

void RaceWatch::Start(uint64_t nowMs) {
  startMs_ = nowMs;
  slices_.clear();
  bytes_ = 0;
}

void RaceWatch::Add(uint64_t nowMs, size_t bytes) {
  // Rounds down to the slice start: at 1234 ms the slice is 1200.
  uint64_t slice = nowMs - nowMs % kRaceSliceMs;
  if (!slices_.empty() && slices_.back().first == slice)
    slices_.back().second += bytes;
  else
    slices_.emplace_back(slice, bytes);
  bytes_ += bytes;
  Forget(nowMs);
}

void RaceWatch::Forget(uint64_t nowMs) {
  // A slice counts while its end lies within the last idle time.
  while (!slices_.empty() && slices_.front().first + kRaceSliceMs + idleMs_ <= nowMs) {
    bytes_ -= slices_.front().second;
    slices_.pop_front();
  }
}

bool RaceWatch::Idle(uint64_t nowMs) {
  Forget(nowMs);
  if (nowMs < startMs_ + idleMs_) return false;
  // Compares without dividing: with idleMs 5000, the race is idle while fewer than 5120 bytes stay
  // counted.
  return bytes_ * 1000 < kMinRaceRate * idleMs_;
}
