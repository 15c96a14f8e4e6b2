// The idle and stall monitor of the player window: every 300 ms it compares the last input and
// the last picture with the clock. No input for the idle limit posts WM_PLAYER_IDLE_TIMEOUT; 40
// checks in a row whose newest picture is older than a second post one WM_PLAYER_SET_QUALITY
// (fastest, apply), once per stall: only a fresh picture starts a new count.
//
//   Monitor monitor;              // a member of the player window
//   monitor.Start(playerWnd);     // UI thread, on the first WM_PLAYER_VIDEO_READY
//   ...
//   monitor.Stop();               // at teardown (or by the destructor): returns once the thread has ended
#pragma once
#include <cstdint>
#include <thread>

#include "platform/win/types.h"
#include "player/window/player_state.h"

constexpr int kMonitorPeriodMs = 300;
constexpr uint64_t kStaleFrameMs = 1000;
constexpr int kStaleChecksBeforeDrop = 40;

struct MonitorState {
  int staleChecks = 0;
  uint64_t lastInputTick = 0;
};

struct MonitorFindings {
  bool idle = false;         // post WM_PLAYER_IDLE_TIMEOUT
  bool dropQuality = false;  // post WM_PLAYER_SET_QUALITY (1, 0)
};

// One check at `now`. `lastInput` is the newest input tick known (g_LastInputTick), `lastFrame`
// the newest picture tick (0: none yet). The state keeps the stall count and the input tick the
// idle limit counts from (reset when the idle time-out fires).
MonitorFindings MonitorCheck(MonitorState* state, uint64_t now, uint64_t lastInput, uint64_t lastFrame,
                             uint32_t idleLimitMs);

class Monitor {
 public:
  Monitor() = default;
  ~Monitor() { Stop(); }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Nothing when it runs already.
  void Start(HWND playerWnd);
  void Stop();

 private:
  std::thread thread_;
  AutoResetEvent stop_;
};
