/*
 * A millisecond clock and a sleep built on CLOCK_MONOTONIC.
 */
#include "platform/sys/tick.h"

#include <time.h>

uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t GetTickCount() { return static_cast<uint32_t>(MonotonicMs()); }

void Sleep(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left into ts, so an interrupted sleep resumes for only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}
