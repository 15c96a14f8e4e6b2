/*
 * Runs a poll-based loop that multiplexes registered sockets, timed one-shot tasks and up to 32
 * trigger slots, all on the thread that calls SingleStep. Timed tasks live in two maps: tasks_
 * holds each task by token, and due_ orders the tokens by due time. Cancelling removes the token
 * from tasks_, and SingleStep skips any due_ entry whose token is gone. Each step works out how
 * long to wait, polls the wake-up socket and the registered sockets, then runs socket handlers,
 * due tasks and fired triggers, in that order. Other threads touch only the fired_ bits and the
 * write end of the wake-up socket.
 */
#include "rtsp/task_scheduler.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "rtsp/log.h"

namespace zvrtsp {

// steady_clock is used, so due times do not move when the wall clock is changed.
int64_t BasicTaskScheduler::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

BasicTaskScheduler::BasicTaskScheduler() {
  int fds[2];
  // Both ends are non-blocking, so the send in TriggerEvent and the reads in DrainWake never
  // stall.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  } else {
    // Both ends stay INVALID_SOCKET, so TriggerEvent only sets its bit and nothing interrupts a
    // wait.
    Log(kLogError, "task scheduler: cannot create the wake-up channel (errno %d)", errno);
  }
}

BasicTaskScheduler::~BasicTaskScheduler() {
  if (wakeRead_ != INVALID_SOCKET) closesocket(wakeRead_);
  if (wakeWrite_ != INVALID_SOCKET) closesocket(wakeWrite_);
}

BasicTaskScheduler::TaskToken BasicTaskScheduler::ScheduleDelayedTask(int64_t delayUs, Task task) {
  if (delayUs < 0) delayUs = 0;
  // Tokens start at 1 and only grow, so 0 is never handed out.
  TaskToken token = nextToken_++;
  int64_t due = NowUs() + delayUs;
  tasks_[token] = std::make_pair(due, std::move(task));
  // A multimap, because several tasks can share a due time; the token tells them apart.
  due_.emplace(due, token);
  return token;
}

void BasicTaskScheduler::UnscheduleDelayedTask(TaskToken& token) {
  if (token == 0) return;
  auto it = tasks_.find(token);
  if (it != tasks_.end()) {
    // Only the entry with this token is erased; other tasks due at the same time stay.
    auto range = due_.equal_range(it->second.first);
    for (auto d = range.first; d != range.second; ++d) {
      if (d->second == token) {
        due_.erase(d);
        break;
      }
    }
    tasks_.erase(it);
  }
  // The token is cleared, so a second call returns at the first check.
  token = 0;
}

void BasicTaskScheduler::SetSocketHandler(SOCKET sock, int conditions, SocketHandler handler) {
  if (sock == INVALID_SOCKET) return;
  if (conditions == 0 || !handler) {
    if (sockets_.erase(sock) != 0) pollFdsStale_ = true;
    return;
  }
  auto it = sockets_.find(sock);
  // Swapping only the handler keeps the poll array, because poll needs just the socket and its
  // events.
  if (it == sockets_.end() || it->second.conditions != conditions) pollFdsStale_ = true;
  sockets_[sock] = SocketEntry{conditions, std::move(handler)};
}

BasicTaskScheduler::EventTriggerId BasicTaskScheduler::CreateEventTrigger(Task task) {
  for (int i = 0; i < kMaxTriggers; ++i) {
    if (!triggers_[i]) {
      triggers_[i] = std::move(task);
      // Clears a bit left over from the slot's last owner; ids are slot plus 1, so slot 0 gives id
      // 1.
      fired_.fetch_and(~(1u << i));
      return static_cast<EventTriggerId>(i + 1);
    }
  }
  return 0;
}

void BasicTaskScheduler::DeleteEventTrigger(EventTriggerId id) {
  if (id == 0 || id > static_cast<EventTriggerId>(kMaxTriggers)) return;
  triggers_[id - 1] = nullptr;
  fired_.fetch_and(~(1u << (id - 1)));
}

void BasicTaskScheduler::TriggerEvent(EventTriggerId id) {
  if (id == 0 || id > static_cast<EventTriggerId>(kMaxTriggers)) return;
  // The bit is set before the byte is sent, so a loop woken by the byte sees the bit.
  fired_.fetch_or(1u << (id - 1));
  if (wakeWrite_ != INVALID_SOCKET) {
    char b = 1;
    // A full channel already guarantees a wake-up; the result does not matter.
    (void)send(wakeWrite_, &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

// Reads until the socket is empty, so the next poll does not return at once for old bytes.
void BasicTaskScheduler::DrainWake() {
  char buf[256];
  while (recv(wakeRead_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

void BasicTaskScheduler::SingleStep(int64_t maxDelayUs) {
  if (maxDelayUs < 0) maxDelayUs = 0;
  int64_t now = NowUs();
  // Drop cancelled entries from the front so that they don't shorten the wait.
  while (!due_.empty() && tasks_.count(due_.begin()->second) == 0) due_.erase(due_.begin());
  int64_t waitUs = maxDelayUs;
  // For example, maxDelayUs 50000 with a task due in 12000 waits 12000; an overdue task waits 0.
  if (!due_.empty()) waitUs = std::min(waitUs, std::max<int64_t>(0, due_.begin()->first - now));
  if (fired_.load() != 0) waitUs = 0;

  if (pollFdsStale_) {
    pollFds_.clear();
    if (wakeRead_ != INVALID_SOCKET) pollFds_.push_back(pollfd{wakeRead_, POLLIN, 0});
    for (const auto& s : sockets_) {
      short ev = 0;
      if (s.second.conditions & kReadable) ev |= POLLIN;
      if (s.second.conditions & kWritable) ev |= POLLOUT;
      pollFds_.push_back(pollfd{s.first, ev, 0});
    }
    pollFdsStale_ = false;
  }
  // Handlers that change the sockets only mark the array stale; it is made again next step.
  std::vector<pollfd>& fds = pollFds_;
  // Rounds up so poll does not return before a task is due: 1500 µs becomes 2 ms.
  int timeoutMs = static_cast<int>((waitUs + 999) / 1000);
  for (pollfd& p : fds) p.revents = 0;
  int n = poll(fds.data(), fds.size(), timeoutMs);
  if (n < 0 && errno != EINTR) Log(kLogError, "task scheduler: poll failed (errno %d)", errno);

  if (n > 0) {
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == wakeRead_) {
        DrainWake();
        continue;
      }
      // A handler may have removed this socket (or others) meanwhile.
      auto it = sockets_.find(p.fd);
      if (it == sockets_.end()) continue;
      int cond = 0;
      // Hang-up is reported as readable, so the handler reads and sees the end of the stream.
      if (p.revents & (POLLIN | POLLHUP)) cond |= kReadable;
      if (p.revents & POLLOUT) cond |= kWritable;
      if (p.revents & (POLLERR | POLLNVAL)) cond |= kException | kReadable;
      // Only registered conditions and kException get through; a socket registered for kWritable
      // that reports POLLIN is skipped.
      cond &= it->second.conditions | kException;
      if (cond == 0) continue;
      SocketHandler h = it->second.handler;  // the handler may replace itself
      h(cond);
    }
  }

  // Delayed tasks that are due now; tasks scheduled by them wait for a later step.
  now = NowUs();
  // Tokens are collected first, so tasks scheduled by these tasks, even with zero delay, wait for
  // a later step.
  std::vector<TaskToken> ready;
  while (!due_.empty() && due_.begin()->first <= now) {
    ready.push_back(due_.begin()->second);
    due_.erase(due_.begin());
  }
  for (TaskToken t : ready) {
    auto it = tasks_.find(t);
    // Skips a task that an earlier task in this batch cancelled.
    if (it == tasks_.end()) continue;
    Task task = std::move(it->second.second);
    // The entry is erased before the task runs, so the task may schedule again or cancel its own
    // token without effect.
    tasks_.erase(it);
    task();
  }

  // Takes and clears all bits at once; any fire after this runs at the next step.
  uint32_t fired = fired_.exchange(0);
  for (int i = 0; i < kMaxTriggers && fired != 0; ++i) {
    if ((fired & (1u << i)) && triggers_[i]) {
      // A copy, so the task may delete its own trigger while it runs.
      Task task = triggers_[i];
      task();
    }
  }
}

}  // namespace zvrtsp
