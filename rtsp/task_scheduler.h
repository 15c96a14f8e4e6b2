// A single-threaded event loop driven in steps: socket handlers, delayed tasks and event
// triggers that other threads may fire.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <poll.h>

#include "platform/net/socket.h"

namespace zvrtsp {

class BasicTaskScheduler {
 public:
  using Task = std::function<void()>;
  using TaskToken = uint64_t;  // 0 means "no task"
  using EventTriggerId = uint32_t;  // 0 means "no trigger"
  using SocketHandler = std::function<void(int conditions)>;
  enum { kReadable = 1, kWritable = 2, kException = 4 };
  static constexpr int kMaxTriggers = 32;

  BasicTaskScheduler();
  ~BasicTaskScheduler();
  BasicTaskScheduler(const BasicTaskScheduler&) = delete;
  BasicTaskScheduler& operator=(const BasicTaskScheduler&) = delete;

  // False when the wake-up channel could not be created (triggers from other threads then
  // only run at the next step's time-out).
  bool Ok() const { return wakeRead_ != INVALID_SOCKET; }

  // Runs `task` once, no earlier than `delayUs` from now (a negative delay runs at the next step).
  TaskToken ScheduleDelayedTask(int64_t delayUs, Task task);
  // Cancels a pending task and clears the token; a token already run or cancelled is ignored.
  void UnscheduleDelayedTask(TaskToken& token);

  // Calls `handler` with the ready conditions whenever `sock` is ready for one of
  // `conditions`. Conditions 0 or an empty handler removes the socket.
  void SetSocketHandler(SOCKET sock, int conditions, SocketHandler handler);
  void RemoveSocketHandler(SOCKET sock) { SetSocketHandler(sock, 0, nullptr); }

  // Up to kMaxTriggers triggers; CreateEventTrigger returns 0 when all are taken.
  EventTriggerId CreateEventTrigger(Task task);
  void DeleteEventTrigger(EventTriggerId id);
  // Safe from any thread: the trigger's task runs once on the scheduler's thread at its next
  // step, however often it was fired before that.
  void TriggerEvent(EventTriggerId id);

  // Waits at most `maxDelayUs` (and no longer than the next delayed task) for something to do,
  // then runs the ready socket handlers, the due delayed tasks and the fired triggers.
  void SingleStep(int64_t maxDelayUs);

  static int64_t NowUs();  // monotonic microseconds

 private:
  struct SocketEntry {
    int conditions;
    SocketHandler handler;
  };
  void DrainWake();

  std::map<SOCKET, SocketEntry> sockets_;
  // The poll array, made again only when a socket or its conditions change (a step is taken for
  // every packet while streaming).
  std::vector<pollfd> pollFds_;
  bool pollFdsStale_ = true;
  std::multimap<int64_t, TaskToken> due_;   // due time -> token
  std::map<TaskToken, std::pair<int64_t, Task>> tasks_;  // token -> (due time, task)
  TaskToken nextToken_ = 1;
  Task triggers_[kMaxTriggers];
  std::atomic<uint32_t> fired_{0};
  SOCKET wakeRead_ = INVALID_SOCKET;
  SOCKET wakeWrite_ = INVALID_SOCKET;
};

}  // namespace zvrtsp
