// The one monotonic millisecond clock of the process.
#pragma once
#include <cstdint>

uint64_t MonotonicMs();
// Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount's meaning).
uint32_t GetTickCount();
void Sleep(uint32_t ms);
