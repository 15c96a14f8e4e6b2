#include "player/window/monitor.h"

#include <algorithm>
#include <thread>

#include "foundation/window_messages.h"
#include "platform/sys/tick.h"
#include "player/window/player_messages.h"
#include "player/window/player_state.h"

namespace {
std::thread g_MonitorThread;
AutoResetEvent g_MonitorEvent;

void MonitorThread(HWND playerWnd) {
  MonitorState state;
  const uint64_t start = MonotonicMs();
  g_LastInputTick = start;
  state.lastInputTick = start;
  while (!g_MonitorEvent.Wait(kMonitorPeriodMs)) {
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
  if (now > s->lastInputTick && now - s->lastInputTick > idleLimitMs) {
    f.idle = true;
    s->lastInputTick = now;
  }
  if (lastFrame > 0) {
    if (now > lastFrame && now - lastFrame > kStaleFrameMs) {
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

bool IsMonitorRunning() { return g_MonitorThread.joinable(); }

void StartMonitor(HWND playerWnd) {
  if (g_MonitorThread.joinable()) return;
  g_MonitorThread = std::thread(MonitorThread, playerWnd);
}

void StopMonitor() {
  if (!g_MonitorThread.joinable()) return;
  g_MonitorEvent.Set();
  g_MonitorThread.join();
}
