// Records the core's host callbacks and waits (with a generous deadline) for expected ones.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "player/core/zv_types.h"

struct RecordedEvent {
  int event;
  int state;
  int detail;
};

// Collects every callback the core makes under one mutex and lets tests wait for a given status.
// Tests share the single instance and clear it with Reset.
class EventRecorder {
 public:
  static EventRecorder& Instance() {
    static EventRecorder recorder;
    return recorder;
  }
  static int Callback(int event, const void* data, int size) {
    RecordedEvent e{event, 0, 0};
    // State and detail are filled only when the data is exactly the size of a ZvStatusEvent; other
    // events keep 0 for both.
    if (data != nullptr && size == static_cast<int>(sizeof(ZvStatusEvent))) {
      const auto* status = static_cast<const ZvStatusEvent*>(data);
      e.state = status->state;
      e.detail = status->detail;
    }
    EventRecorder& self = Instance();
    std::function<void(const RecordedEvent&)> hook;
    {
      std::lock_guard<std::mutex> lock(self.mutex_);
      self.events_.push_back(e);
      // The hook is copied under the lock and run after it is released, so a hook that calls into
      // the core or back into this recorder does not run while mutex_ is held.
      hook = self.hook_;
    }
    // Waiters are woken before the hook runs, so WaitForStatus can return while the hook is still
    // busy.
    self.cond_.notify_all();
    if (hook) hook(e);
    return 0;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    hook_ = nullptr;
  }
  void SetHook(std::function<void(const RecordedEvent&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }
  std::vector<RecordedEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The status pairs of one event code, in order.
  std::vector<std::pair<int, int>> Statuses(int event) {
    std::vector<std::pair<int, int>> out;
    for (const auto& e : Events())
      if (e.event == event) out.emplace_back(e.state, e.detail);
    return out;
  }
  // Rescans the whole recorded list on each wake and returns false if no matching event arrives
  // within the limit.
  bool WaitForStatus(int event, int state, int detail, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, limit, [&] {
      for (const auto& e : events_)
        if (e.event == event && e.state == state && e.detail == detail) return true;
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<RecordedEvent> events_;
  std::function<void(const RecordedEvent&)> hook_;
};
