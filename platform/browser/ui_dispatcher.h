// Runs tasks on one thread, the one that created the dispatcher and runs a message loop. Any
// thread may post; the tasks run in the order posted, from that thread's loop. Tasks still
// waiting when the dispatcher is closed are dropped unrun.
#pragma once
#include <deque>
#include <functional>
#include <mutex>

#include "platform/win/messages.h"

namespace browser {

class UiDispatcher {
 public:
  // On the thread that will run the tasks; false when no window could be made for it.
  bool Open();
  // On the same thread: drops waiting tasks; later posts are dropped too.
  void Close();
  // Any thread. False once closed.
  bool Post(std::function<void()> task);
  bool IsDispatchThread() const;

 private:
  void RunWaiting();
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakePosted_ = false;
  HWND window_ = 0;
  DWORD thread_ = 0;
};

}  // namespace browser
