/*
 * Runs background work on a fixed set of worker threads fed from one shared queue. AddTask only
 * appends under the pool's lock. A separate dispatcher thread wakes every kDispatchIntervalMs and
 * hands the front task to each idle CThread through TryRun, which marks that worker busy until its
 * ThreadProc has finished the call. ThreadEvent only stops the dispatcher, so the pool destructor
 * must set it and join that thread before it drains or deletes workers.
 */
#include "foundation/thread_pool.h"

#include <chrono>
#include <future>

#include "platform/sys/tick.h"
#include "platform/win/messages.h"

namespace {
constexpr int kDispatchIntervalMs = 100;
}

void ThreadEvent::Set() {
  std::lock_guard<std::mutex> g(mutex_);
  set_ = true;
  cv_.notify_all();
}

void ThreadEvent::Reset() {
  std::lock_guard<std::mutex> g(mutex_);
  set_ = false;
}

bool ThreadEvent::IsSet() {
  std::lock_guard<std::mutex> g(mutex_);
  return set_;
}

// With a predicate, both waits ignore spurious wake-ups; wait_for returns the predicate's value,
// so false means the time ran out with the event unset.
bool ThreadEvent::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> g(mutex_);
  if (timeoutMs < 0) {
    cv_.wait(g, [this] { return set_; });
    return true;
  }
  return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
}

// The constructor blocks on the future until the new thread has stored its id, so GetThreadId is
// valid on return and the local promise outlives its use.
CThread::CThread() {
  std::promise<uint32_t> started;
  std::future<uint32_t> id = started.get_future();
  thread_ = std::thread([this, &started] {
    started.set_value(GetCurrentThreadId());
    ThreadProc();
  });
  threadId_ = id.get();
}

// A running task is not interrupted: the stop flag is seen only when the loop waits again, so join
// returns after that task ends.
CThread::~CThread() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void CThread::ThreadProc() {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    // When both events are set, stopping wins.
    wake_.wait(g, [this] { return stopEvent_ || workEvent_; });
    if (stopEvent_) return;
    ThreadTaskFn fn = fn_;
    void* arg = arg_;
    if (fn) {
      // The lock is released around the call so TryRun, IsBusy and Stop do not block while the
      // task runs; busy_ stays 1 until the reset below.
      g.unlock();
      fn(arg);
      g.lock();
    }
    fn_ = nullptr;
    arg_ = nullptr;
    workEvent_ = false;
    busy_ = 0;
  }
}

void CThread::Run(ThreadTaskFn fn, void* arg) { TryRun(fn, arg); }

bool CThread::TryRun(ThreadTaskFn fn, void* arg) {
  if (!fn) return false;
  std::lock_guard<std::mutex> g(lock_);
  if (busy_) return false;
  busy_ = 1;
  fn_ = fn;
  arg_ = arg;
  workEvent_ = true;
  wake_.notify_one();
  return true;
}

bool CThread::IsBusy() {
  std::lock_guard<std::mutex> g(lock_);
  return busy_ != 0;
}

void CThread::SetBusy(bool busy) {
  std::lock_guard<std::mutex> g(lock_);
  busy_ = busy ? 1 : 0;
}

void CThread::Stop() {
  std::lock_guard<std::mutex> g(lock_);
  stopEvent_ = true;
  wake_.notify_one();
}

CThreadPoolEx::CThreadPoolEx(int workers, bool drainOnDestroy) : drainOnDestroy_(drainOnDestroy) {
  for (int i = 0; i < workers; ++i) threads_.push_back(new CThread());
  dispatchThread_ = std::thread([this] { DispatchProc(); });
}

CThreadPoolEx::~CThreadPoolEx() {
  stopEvent_.Set();
  if (dispatchThread_.joinable()) dispatchThread_.join();
  if (drainOnDestroy_) {
    // Let the handed-over tasks finish, then run what is still queued, oldest first.
    for (CThread* t : threads_)
      while (t->IsBusy()) Sleep(1);
    std::deque<ThreadTask> rest;
    {
      std::lock_guard<std::mutex> g(lock_);
      rest.swap(tasks_);
    }
    for (const ThreadTask& task : rest)
      if (task.fn) task.fn(task.arg);
  }
  for (CThread* t : threads_) delete t;
  threads_.clear();
  // Tasks still queued here are dropped; their arguments belong to their functions.
  std::lock_guard<std::mutex> g(lock_);
  tasks_.clear();
}

void CThreadPoolEx::AddTask(ThreadTaskFn fn, void* arg) {
  std::lock_guard<std::mutex> g(lock_);
  tasks_.push_back(ThreadTask{fn, arg});
}

bool CThreadPoolEx::IsBusy() {
  std::lock_guard<std::mutex> g(lock_);
  if (!tasks_.empty()) return true;
  for (CThread* t : threads_)
    if (t->IsBusy()) return true;
  return false;
}

bool CThreadPoolEx::WaitIdle(uint32_t timeoutMs) {
  uint64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    if (!IsBusy()) return true;
    if (MonotonicMs() >= deadline) return false;
    Sleep(1);
  }
}

void CThreadPoolEx::DispatchProc() {
  // Each pass hands at most one task per worker: with 2 idle workers and 5 queued tasks, 2 start
  // now and the rest wait for later passes, 100 ms apart.
  while (!stopEvent_.Wait(kDispatchIntervalMs)) {
    std::lock_guard<std::mutex> g(lock_);
    for (CThread* t : threads_) {
      // Tasks without a function are dropped; a task leaves the queue only when a worker took it.
      while (!tasks_.empty() && !tasks_.front().fn) tasks_.pop_front();
      if (tasks_.empty()) break;
      if (t->TryRun(tasks_.front().fn, tasks_.front().arg)) tasks_.pop_front();
    }
  }
}
