/*
 * Runs queued callbacks on one worker thread once their due time on the monotonic clock has
 * passed, earliest first. Start launches the thread, RunLater adds tasks from any thread, and Stop
 * drops the unrun tasks and joins the thread.
 */
#include "platform/browser/delayed_tasks.h"

#include <chrono>

#include "platform/sys/tick.h"

namespace browser {

void DelayedTasks::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second Start while the thread runs changes nothing.
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void DelayedTasks::Stop() {
  std::multimap<uint64_t, std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    // The dropped tasks are destroyed after the lock is released, so a task whose destruction
    // calls back into this object cannot deadlock.
    dropped.swap(tasks_);
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DelayedTasks::RunLater(uint32_t delayMs, std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    // Tasks that fall due at the same millisecond keep their insertion order, because the multimap
    // places equal keys after the existing ones.
    tasks_.emplace(MonotonicMs() + delayMs, std::move(task));
  }
  cv_.notify_one();
}

void DelayedTasks::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (tasks_.empty()) {
      cv_.wait(lock);
      continue;
    }
    uint64_t now = MonotonicMs();
    auto first = tasks_.begin();
    if (first->first > now) {
      // The wait ends early when RunLater adds a task, and the loop then checks the earliest task
      // again.
      cv_.wait_for(lock, std::chrono::milliseconds(first->first - now));
      continue;
    }
    std::function<void()> task = std::move(first->second);
    tasks_.erase(first);
    // The task runs without the lock held, so it may call RunLater itself.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace browser
