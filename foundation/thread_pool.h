// Worker threads and the thread pool of background work: a fixed set of workers, a first-in
// first-out queue, and a dispatcher that hands queued tasks to idle workers every 100 ms.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A task owns its argument and frees it before it returns; the result is not read.
typedef int (*ThreadTaskFn)(void* arg);

struct ThreadTask {
  ThreadTaskFn fn;
  void* arg;
};

// A manual-reset event.
class ThreadEvent {
 public:
  void Set();
  void Reset();
  bool IsSet();
  // True when the event is set within timeoutMs (negative: no limit).
  bool Wait(int timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

class CThread {
 public:
  CThread();
  virtual ~CThread();  // stops the thread after its running task
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Ignored when the worker is busy or fn is null.
  void Run(ThreadTaskFn fn, void* arg);
  // Hands the task over when the worker is idle; false (nothing done) when it is busy.
  bool TryRun(ThreadTaskFn fn, void* arg);
  bool IsBusy();
  void SetBusy(bool busy);
  uint32_t GetThreadId() const { return threadId_; }
  void Stop();

 private:
  void ThreadProc();

  ThreadTaskFn fn_ = nullptr;
  void* arg_ = nullptr;
  int32_t busy_ = 0;
  std::mutex lock_;  // guards everything above and the two events
  std::condition_variable wake_;
  bool workEvent_ = false;  // manual-reset: set to start a task
  bool stopEvent_ = false;  // manual-reset: set to end the thread
  std::thread thread_;
  uint32_t threadId_ = 0;
};

class CThreadPoolEx {
 public:
  // drainOnDestroy: the destructor runs the tasks still queued (in order, on the destroying
  // thread) instead of dropping them, for pools whose tasks must not be lost.
  explicit CThreadPoolEx(int workers, bool drainOnDestroy = false);
  virtual ~CThreadPoolEx();
  CThreadPoolEx(const CThreadPoolEx&) = delete;
  CThreadPoolEx& operator=(const CThreadPoolEx&) = delete;

  // Queues the task; it starts at the next dispatch pass with an idle worker.
  void AddTask(ThreadTaskFn fn, void* arg);
  // True while a task is queued or running.
  bool IsBusy();
  // Polls every millisecond; true when the pool is idle at the end.
  bool WaitIdle(uint32_t timeoutMs);

 private:
  void DispatchProc();

  std::thread dispatchThread_;
  ThreadEvent stopEvent_;
  std::mutex lock_;  // guards tasks_; taken before a worker's own lock
  std::vector<CThread*> threads_;
  std::deque<ThreadTask> tasks_;
  bool drainOnDestroy_;
};
