// Process-wide state of the player window, shared by the UI thread, the render thread, the
// monitor thread, the input code and the core's threads (through OnCoreEvent). Every item that
// crosses threads is atomic or locked; ticks are on the 64-bit monotonic clock (MonotonicMs).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/ui/ui_types.h"

// An auto-reset event: Set wakes one Wait (or the next one) and clears itself.
class AutoResetEvent {
 public:
  void Set();
  // True when set within timeoutMs (negative: no limit); the event is cleared by the wait.
  bool Wait(int timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// The picture's rectangle in the video area (client coordinates of the area), written at each
// presentation, read by the input mapping.
class VideoRectCell {
 public:
  RECT Get() const;
  void Set(const RECT& rc);

 private:
  mutable std::mutex mutex_;
  RECT rect_{};
};

extern std::atomic<int> g_ImageLevel;             // picture level of "playarg" (4 until chosen)
extern std::atomic<uint32_t> g_IdleTimeoutMs;     // idle limit of the monitor
extern std::atomic<int> g_PortraitWindow;         // the window has the portrait shape
extern std::atomic<int> g_Rotated;                // picture and input turned by 90 degrees
extern VideoRectCell g_VideoRect;
extern std::atomic<uint64_t> g_LastInputTick;     // last input sent to the device (0: none)
extern std::atomic<uint64_t> g_LastFrameTick;     // last decoded picture (0: none yet)
extern AutoResetEvent g_VideoClosedEvent;         // the render thread gave the pipe back

// The player window's handle, for the threads that post to it (0 while there is none).
extern std::atomic<HWND> g_PlayerHwnd;
