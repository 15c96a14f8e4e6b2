#include "player/window/player_state.h"

#include <chrono>


std::atomic<int> g_ImageLevel{4};
std::atomic<uint32_t> g_IdleTimeoutMs{30000};
std::atomic<int> g_PortraitWindow{0};
std::atomic<int> g_Rotated{0};
VideoRectCell g_VideoRect;
std::atomic<uint64_t> g_LastInputTick{0};
std::atomic<uint64_t> g_LastFrameTick{0};
AutoResetEvent g_VideoClosedEvent;
std::atomic<HWND> g_PlayerHwnd{0};

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  cv_.notify_one();
}

bool AutoResetEvent::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs < 0) cv_.wait(lock, [&] { return set_; });
  else cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return set_; });
  bool was = set_;
  set_ = false;
  return was;
}

RECT VideoRectCell::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rect_;
}

void VideoRectCell::Set(const RECT& rc) {
  std::lock_guard<std::mutex> lock(mutex_);
  rect_ = rc;
}
