// Tasks that run on a thread of their own once their time has come, in time order.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace browser {

class DelayedTasks {
 public:
  ~DelayedTasks() { Stop(); }
  void Start();
  // Drops the tasks not yet run and waits for a running one.
  void Stop();
  // Any thread; dropped when stopped.
  void RunLater(uint32_t delayMs, std::function<void()> task);

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<uint64_t, std::function<void()>> tasks_;
  bool stop_ = true;
  std::thread thread_;
};

}  // namespace browser
