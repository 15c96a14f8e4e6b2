/*
 * Runs MonitorCheck every kMonitorPeriodMs on its own thread against the shared input and frame
 * ticks, and posts the findings to the player window until Stop sets the event and joins.
 */
#include "player/window/monitor.h"

#include <algorithm>
#include <thread>

#include "foundation/window_messages.h"
#include "platform/sys/tick.h"
#include "player/window/player_messages.h"
#include "player/window/player_state.h"

namespace {
void MonitorThread(HWND playerWnd, AutoResetEvent* stop) {
  MonitorState state;
  const uint64_t start = MonotonicMs();
  g_LastInputTick = start;
  state.lastInputTick = start;
  while (!stop->Wait(kMonitorPeriodMs)) {
    MonitorFindings f =
        MonitorCheck(&state, MonotonicMs(), g_LastInputTick.load(), g_LastFrameTick.load(), g_IdleTimeoutMs.load());
    if (f.idle) {
      PostMessage(playerWnd, WM_PLAYER_IDLE_TIMEOUT, 0, 0);
      g_LastInputTick = state.lastInputTick;
    }
    if (f.dropQuality) PostMessage(playerWnd, WM_PLAYER_SET_QUALITY, 1, 0);
  }
}
}  // namespace

MonitorFindings MonitorCheck(MonitorState* s, uint64_t now, uint64_t lastInput, uint64_t lastFrame,
                             uint32_t idleLimitMs) {
  MonitorFindings f;
  s->lastInputTick = std::max(s->lastInputTick, lastInput);
  // Example with a 60000 ms limit: input at 1000 and now at 61300 give 60300 > 60000, so idle
  // fires and the count restarts from 61300.
  if (now > s->lastInputTick && now - s->lastInputTick > idleLimitMs) {
    f.idle = true;
    s->lastInputTick = now;
  }
  if (lastFrame > 0) {
    if (now > lastFrame && now - lastFrame > kStaleFrameMs) {
      // The count stops at kStaleChecksBeforeDrop, so dropQuality is true on exactly the 40th
      // stale check in a row and stays false until a picture newer than kStaleFrameMs resets the
      // count.
      if (s->staleChecks < kStaleChecksBeforeDrop) {
        ++s->staleChecks;
        f.dropQuality = s->staleChecks == kStaleChecksBeforeDrop;
      }
    } else {
      s->staleChecks = 0;
    }
  }
  return f;
}

void Monitor::Start(HWND playerWnd) {
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread(MonitorThread, playerWnd, &stop_);
  } catch (const std::system_error&) {
  }
}

void Monitor::Stop() {
  if (!thread_.joinable()) return;
  stop_.Set();
  thread_.join();
}
