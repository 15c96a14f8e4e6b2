#include "platform/browser/ui_dispatcher.h"

namespace browser {
namespace {
constexpr UINT kRunTasks = WM_USER + 0x3F1;
}

bool UiDispatcher::Open() {
  HWND w = CreateMessageWindow([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == kRunTasks) RunWaiting();
    return 0;
  });
  if (!w) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  window_ = w;
  thread_ = GetCurrentThreadId();
  wakePosted_ = false;
  return true;
}

void UiDispatcher::Close() {
  HWND w;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w = window_;
    window_ = 0;
    dropped.swap(tasks_);
  }
  if (w) DestroyWindow(w);
  // Destroyed outside the lock: a task may hold the last reference to something that posts.
  dropped.clear();
}

bool UiDispatcher::Post(std::function<void()> task) {
  HWND wake = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!window_) return false;
    tasks_.push_back(std::move(task));
    if (!wakePosted_) {
      wakePosted_ = true;
      wake = window_;
    }
  }
  if (wake) PostMessage(wake, kRunTasks, 0, 0);
  return true;
}

bool UiDispatcher::IsDispatchThread() const { return thread_ != 0 && thread_ == GetCurrentThreadId(); }

// One task per wake, and the next wake is posted before the task runs: a task that runs a
// modal loop (a message box) does not hold up the tasks behind it, which keep their order.
void UiDispatcher::RunWaiting() {
  std::function<void()> task;
  HWND wake = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty() || !window_) {
      wakePosted_ = false;
      return;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
    if (tasks_.empty()) wakePosted_ = false;
    else wake = window_;
  }
  if (wake) PostMessage(wake, kRunTasks, 0, 0);
  task();
}

}  // namespace browser
