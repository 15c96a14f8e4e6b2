#include "platform/win/messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/sys/runtime_dir.h"
#include "platform/sys/tick.h"
#include "platform/win/message_frame.h"

namespace {

// Outcome of a send inside this process; shared by sender and receiver so either may go first.
struct SentState {
  std::atomic<bool> done{false};
  LRESULT result = 0;
};

// What the messages of other processes hold while they wait for their window's thread: their
// copied bytes and, for sends, the connections their answers go back on.
class RemoteBudget {
 public:
  bool TakeBytes(size_t n) {
    std::lock_guard<std::mutex> lock(m_);
    if (n > kMaxWaitingRemoteBytes - bytes_) return false;
    bytes_ += n;
    return true;
  }
  void GiveBytes(size_t n) {
    std::lock_guard<std::mutex> lock(m_);
    bytes_ -= n;
  }
  bool TakeSend() {
    std::lock_guard<std::mutex> lock(m_);
    if (sends_ >= kMaxWaitingRemoteSends) return false;
    ++sends_;
    return true;
  }
  void GiveSend() {
    std::lock_guard<std::mutex> lock(m_);
    --sends_;
  }

 private:
  std::mutex m_;
  size_t bytes_ = 0;
  size_t sends_ = 0;
};

RemoteBudget& Budget() {
  static auto* budget = new RemoteBudget;
  return *budget;
}

void Reply(int fd, LRESULT result, bool ok);

// A message of another process from its arrival until it is handled: its share of the budget,
// and for a send the connection that waits for the answer. Dropped unanswered, the connection is
// closed, so the sender's call fails rather than waits.
struct RemoteHold {
  int replyFd = -1;
  size_t bytes = 0;
  bool send = false;

  RemoteHold() = default;
  RemoteHold(const RemoteHold&) = delete;
  RemoteHold& operator=(const RemoteHold&) = delete;
  ~RemoteHold() {
    if (replyFd >= 0) close(replyFd);
    if (bytes) Budget().GiveBytes(bytes);
    if (send) Budget().GiveSend();
  }
  void Answer(LRESULT result, bool ok) {
    if (replyFd < 0) return;
    Reply(replyFd, result, ok);
    replyFd = -1;
  }
};

struct ThreadQueue;

struct QueueItem {
  MSG msg{};
  bool hasCopy = false;  // WM_COPYDATA whose bytes travel with the item
  ULONG_PTR copyTag = 0;
  std::vector<uint8_t> copyData;
  std::shared_ptr<SentState> state;          // a send from a thread of this process
  std::shared_ptr<ThreadQueue> senderQueue;  // woken when the send completes
  std::unique_ptr<RemoteHold> remote;        // a send from another process
  uint64_t deadline = 0;                     // a remote send is not run after this (0 = none)
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  uint64_t due;
  TIMERPROC proc;
};

struct ThreadQueue {
  DWORD tid = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<QueueItem> posted;
  std::deque<QueueItem> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::function<void()> wakeHook;

  void Wake() {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(m);
      hook = wakeHook;
    }
    cv.notify_all();
    if (hook) hook();
  }
};

struct WindowEntry {
  WindowProc proc;
  std::shared_ptr<ThreadQueue> owner;
};

// The process's tables. They are never destroyed: the listener thread and the clean-up at exit
// may still use them while static objects go away.
struct Tables {
  std::mutex winMutex;
  std::unordered_map<HWND, std::shared_ptr<WindowEntry>> windows;
  std::mutex threadsMutex;
  std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> threads;
  std::mutex inProcessMutex;
  std::unordered_set<UINT> inProcessMessages;
};

Tables& T() {
  static auto* tables = new Tables;
  return *tables;
}

DWORD CurrentTid() { return static_cast<DWORD>(syscall(SYS_gettid)); }

struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (!q) return;
    std::lock_guard<std::mutex> lock(T().threadsMutex);
    T().threads.erase(q->tid);
  }
};
thread_local QueueHolder t_queue;

// The sender of the message that the thread's procedure is handling (0 = this process).
thread_local DWORD t_senderPid = 0;

class SenderScope {
 public:
  explicit SenderScope(DWORD pid) : saved_(t_senderPid) { t_senderPid = pid; }
  ~SenderScope() { t_senderPid = saved_; }

 private:
  DWORD saved_;
};

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->tid = CurrentTid();
    std::lock_guard<std::mutex> lock(T().threadsMutex);
    T().threads[q->tid] = q;
    t_queue.q = q;
  }
  return t_queue.q;
}

std::shared_ptr<WindowEntry> FindLocal(HWND hwnd) {
  std::lock_guard<std::mutex> lock(T().winMutex);
  auto it = T().windows.find(hwnd);
  return it == T().windows.end() ? nullptr : it->second;
}

bool IsInProcessMessage(UINT msg) {
  if (msg == WM_CREATE) return true;  // lParam is the creation record
  // Only DestroyWindow tells a window that it goes; from elsewhere they would free it while it runs.
  if (msg == WM_DESTROY || msg == WM_NCDESTROY) return true;
  std::lock_guard<std::mutex> lock(T().inProcessMutex);
  return T().inProcessMessages.count(msg) != 0;
}

// Queues an item; false when a posted message finds the queue full.
bool Enqueue(const std::shared_ptr<ThreadQueue>& q, QueueItem item, bool isSent) {
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!isSent && q->posted.size() >= kMaxPostedMessages) return false;
    (isSent ? q->sent : q->posted).push_back(std::move(item));
  }
  q->Wake();
  return true;
}

// ---- Files in the runtime folder -----------------------------------------------------------------
// p<pid>.sock: a process's endpoint. w<handle>: a link whose target is the owning process's id.
// handles: the machine-wide counter of window handles.

std::string EndpointPath(pid_t pid) { return RuntimeDir() + "/p" + std::to_string(pid) + ".sock"; }
std::string HandlePath(HWND hwnd) { return RuntimeDir() + "/w" + std::to_string(hwnd); }

bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

pid_t LinkOwner(const std::string& path) {
  char buf[32];
  ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
  if (n <= 0) return 0;
  buf[n] = 0;
  char* end = nullptr;
  long pid = strtol(buf, &end, 10);
  return (*end == 0 && pid > 0 && pid <= 0x7FFFFFFF) ? static_cast<pid_t>(pid) : 0;
}

// Holds the runtime folder's lock: handle numbers and the sweep of stale files are decided by one
// process at a time. The lock is on the folder itself, which no cleaner removes while it is used.
class FolderLock {
 public:
  FolderLock() {
    std::string dir = RuntimeDir();
    if (dir.empty()) return;
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Removes the endpoints and handle links of processes that ended without removing them (killed),
// and those that an ended process with this process's id left.
void SweepStaleFiles() {
  std::string dir = RuntimeDir();
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  pid_t self = getpid();
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    std::string path = dir + "/" + name;
    pid_t owner = 0;
    if (name.size() > 6 && name[0] == 'p' && name.compare(name.size() - 5, 5, ".sock") == 0) {
      owner = static_cast<pid_t>(strtol(name.c_str() + 1, nullptr, 10));
    } else if (name.size() > 1 && name[0] == 'w' && name.find_first_not_of("0123456789", 1) == std::string::npos) {
      owner = LinkOwner(path);
      if (owner == 0) {
        unlink(path.c_str());
        continue;
      }
    } else {
      continue;
    }
    if (owner == self || !ProcessAlive(owner)) unlink(path.c_str());
  }
  closedir(d);
}

// Removes this process's endpoint and handle links when it ends normally.
void RemoveOwnFiles() {
  std::vector<HWND> handles;
  {
    std::lock_guard<std::mutex> lock(T().winMutex);
    for (const auto& w : T().windows) handles.push_back(w.first);
  }
  for (HWND h : handles)
    if (LinkOwner(HandlePath(h)) == getpid()) unlink(HandlePath(h).c_str());
  unlink(EndpointPath(getpid()).c_str());
}

// ---- Wire between processes ------------------------------------------------------------------------

bool WriteAll(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t len) {
  char* p = static_cast<char*>(data);
  while (len > 0) {
    ssize_t n = recv(fd, p, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Answers and closes. The socket's buffer is empty, so the 16 bytes never wait.
void Reply(int fd, LRESULT result, bool ok) {
  std::vector<uint8_t> r = msgframe::EncodeReply(result, ok);
  WriteAll(fd, r.data(), r.size());
  close(fd);
}

void SetTimeouts(int fd, UINT ms) {
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool SocketAddress(pid_t pid, sockaddr_un* addr) {
  std::string path = EndpointPath(pid);
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr->sun_path)) return false;
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectEndpoint(pid_t pid, UINT timeoutMs) {
  sockaddr_un addr;
  if (!SocketAddress(pid, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  SetTimeouts(fd, timeoutMs);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Hands a complete frame from another process to its window's thread, or refuses it.
void AcceptFrame(msgframe::Frame& f, int fd, pid_t senderPid, std::unique_ptr<RemoteHold> hold) {
  auto entry = FindLocal(f.hwnd);
  if (f.kind == msgframe::kIsWindow) {
    Reply(fd, entry ? 1 : 0, true);
    return;
  }
  // A sender that has given up by now has reported a failure; the message must not arrive.
  bool late = f.deadline != 0 && MonotonicMs() >= f.deadline;
  if (!entry || late || IsInProcessMessage(f.msg)) {
    Reply(fd, 0, false);
    return;
  }
  QueueItem item;
  // A timer procedure from another process would be an address in it.
  LPARAM lParam = f.msg == WM_TIMER ? 0 : f.lParam;
  item.msg = MSG{f.hwnd, f.msg, f.wParam, lParam, GetTickCount(), static_cast<DWORD>(senderPid)};
  item.hasCopy = f.hasCopy;
  item.copyTag = static_cast<ULONG_PTR>(f.copyTag);
  item.copyData = std::move(f.data);
  if (f.kind == msgframe::kPost) {
    Reply(fd, 0, Enqueue(entry->owner, std::move(item), false));
    return;
  }
  if (!Budget().TakeSend()) {
    Reply(fd, 0, false);
    return;
  }
  hold->send = true;
  hold->replyFd = fd;
  item.remote = std::move(hold);
  item.deadline = f.deadline;
  Enqueue(entry->owner, std::move(item), true);
}

// One connection whose frame is still arriving.
struct Incoming {
  int fd = -1;
  pid_t pid = 0;
  uint64_t deadline = 0;
  msgframe::FrameReader reader;
  std::unique_ptr<RemoteHold> hold = std::make_unique<RemoteHold>();
};

// Reads what the connection has; false when it is finished (handed on or refused and closed).
bool ReadIncoming(Incoming& c) {
  using Status = msgframe::FrameReader::Status;
  static thread_local std::vector<uint8_t> buf(64 * 1024);
  for (;;) {
    size_t want = std::min(buf.size(), c.reader.Wanted());
    ssize_t n = recv(c.fd, buf.data(), want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) break;
    Status s = c.reader.Feed(buf.data(), static_cast<size_t>(n));
    if (s == Status::Bad) break;
    if (s == Status::HeaderDone) {
      uint32_t len = c.reader.frame().dataLen;
      if (!Budget().TakeBytes(len)) {
        Reply(c.fd, 0, false);
        return false;
      }
      c.hold->bytes = len;
    }
    if (s == Status::Complete) {
      AcceptFrame(c.reader.frame(), c.fd, c.pid, std::move(c.hold));
      return false;
    }
  }
  close(c.fd);
  return false;
}

// At most this many frames arrive at once; a newer connection pushes out the oldest.
constexpr size_t kMaxIncoming = 64;

// Serves every connection at once, so that a slow or silent sender holds up no one else.
void ListenLoop(int listenFd) {
  std::deque<Incoming> incoming;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{listenFd, POLLIN, 0});
    uint64_t now = MonotonicMs();
    uint64_t nextDeadline = UINT64_MAX;
    for (const Incoming& c : incoming) {
      fds.push_back(pollfd{c.fd, POLLIN, 0});
      nextDeadline = std::min(nextDeadline, c.deadline);
    }
    int timeout = nextDeadline == UINT64_MAX ? -1 : static_cast<int>(nextDeadline > now ? nextDeadline - now : 0);
    int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) {
      Sleep(50);
      continue;
    }
    now = MonotonicMs();
    std::deque<Incoming> next;
    for (size_t i = 0; i < incoming.size(); ++i) {
      Incoming& c = incoming[i];
      bool keep = true;
      if (n > 0 && fds[i + 1].revents) keep = ReadIncoming(c);
      if (keep && now >= c.deadline) {
        close(c.fd);
        keep = false;
      }
      if (keep) next.push_back(std::move(c));
    }
    incoming.swap(next);
    if (n <= 0 || !fds[0].revents) continue;
    for (;;) {
      int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE) Sleep(50);
        break;
      }
      ucred cred{};
      socklen_t len = sizeof(cred);
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid() || cred.pid <= 0) {
        close(fd);
        continue;
      }
      if (incoming.size() >= kMaxIncoming) {
        close(incoming.front().fd);
        incoming.pop_front();
      }
      Incoming c;
      c.fd = fd;
      c.pid = cred.pid;
      c.deadline = MonotonicMs() + kFrameDeadlineMs;
      incoming.push_back(std::move(c));
    }
  }
}

std::once_flag g_endpointOnce;

// The process's endpoint for messages from other processes, started with the first window.
void StartEndpoint() {
  std::call_once(g_endpointOnce, [] {
    signal(SIGPIPE, SIG_IGN);
    if (RuntimeDir().empty()) return;
    std::atexit(RemoveOwnFiles);
    sockaddr_un addr;
    if (!SocketAddress(getpid(), &addr)) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    FolderLock lock;
    SweepStaleFiles();
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 128) != 0) {
      close(fd);
      return;
    }
    std::thread(ListenLoop, fd).detach();
  });
}

// The next free number of the machine-wide counter, claimed by a link to this process. A number
// whose link names a live process is passed over, so a handle stays unique while its window lives
// even when the counter starts again (its file removed). 0 when the folder cannot be used.
HWND ClaimSharedHandle() {
  std::string dir = RuntimeDir();
  FolderLock lock;
  if (!lock.held()) return 0;
  int fd = open((dir + "/handles").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  uint32_t cur = 0;
  if (pread(fd, &cur, sizeof(cur), 0) != sizeof(cur) || cur < 0x100 || cur > 0x7FFFFF00) cur = 0x100;
  std::string self = std::to_string(getpid());
  HWND claimed = 0;
  for (int tries = 0; tries < 100000 && !claimed; ++tries) {
    HWND h = static_cast<HWND>(cur);
    cur = cur + 2 > 0x7FFFFF00 ? 0x100 : cur + 2;
    std::string path = HandlePath(h);
    if (symlink(self.c_str(), path.c_str()) == 0) {
      claimed = h;
      break;
    }
    if (errno != EEXIST) break;
    pid_t owner = LinkOwner(path);
    bool live = owner == getpid() ? FindLocal(h) != nullptr : ProcessAlive(owner);
    if (live) continue;
    unlink(path.c_str());
    if (symlink(self.c_str(), path.c_str()) == 0) claimed = h;
  }
  if (claimed && pwrite(fd, &cur, sizeof(cur), 0) != sizeof(cur)) {
    // The next process starts from an older number and passes over the live ones.
  }
  close(fd);
  return claimed;
}

// Held while a handle is taken and entered, or removed with its link, so that a number of this
// process is never taken while its window is being made or destroyed.
std::mutex g_handleMutex;

HWND AllocateHandle() {
  static long localNext = 0x100;
  if (!RuntimeDir().empty())
    if (HWND h = ClaimSharedHandle()) return h;
  // Without the runtime folder no other process can reach this one; numbers of its own do.
  long v = localNext;
  localNext += 2;
  return v;
}

pid_t RemoteOwner(HWND hwnd) {
  if (hwnd <= 0 || RuntimeDir().empty()) return 0;
  return LinkOwner(HandlePath(hwnd));
}

// Runs one message that another thread or process sent to a window of this thread.
void DeliverSent(QueueItem& item) {
  LRESULT result = 0;
  bool ok = false;
  bool late = item.deadline != 0 && MonotonicMs() >= item.deadline;
  auto entry = late ? nullptr : FindLocal(item.msg.hwnd);
  if (entry) {
    WindowProc proc = entry->proc;
    LPARAM lParam = item.msg.lParam;
    COPYDATASTRUCT cds{};
    if (item.hasCopy) {
      cds.dwData = item.copyTag;
      cds.cbData = static_cast<DWORD>(item.copyData.size());
      cds.lpData = item.copyData.empty() ? nullptr : item.copyData.data();
      lParam = reinterpret_cast<LPARAM>(&cds);
    }
    SenderScope scope(item.msg.senderPid);
    if (proc) result = proc(item.msg.hwnd, item.msg.message, item.msg.wParam, lParam);
    ok = true;
  }
  if (item.remote) item.remote->Answer(result, ok);
  if (item.state) {
    item.state->result = result;
    item.state->done = true;
    if (item.senderQueue) item.senderQueue->Wake();
  }
}

// Delivers every send waiting for this thread; returns whether there was one.
bool DeliverPendingSends(const std::shared_ptr<ThreadQueue>& q) {
  bool any = false;
  for (;;) {
    QueueItem item;
    {
      std::lock_guard<std::mutex> lock(q->m);
      if (q->sent.empty()) return any;
      item = std::move(q->sent.front());
      q->sent.pop_front();
    }
    DeliverSent(item);
    any = true;
  }
}

enum class Fetch { Message, Quit, Nothing };

// Takes the next posted message, WM_QUIT or due timer, in Windows' order. Caller holds q->m.
Fetch TakeLocked(ThreadQueue& q, MSG* msg, bool remove) {
  if (!q.posted.empty()) {
    *msg = q.posted.front().msg;
    if (remove) q.posted.pop_front();
    return msg->message == WM_QUIT ? Fetch::Quit : Fetch::Message;
  }
  if (q.quit) {
    *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), 0};
    if (remove) q.quit = false;
    return Fetch::Quit;
  }
  uint64_t now = MonotonicMs();
  Timer* best = nullptr;
  for (auto& t : q.timers)
    if (t.due <= now && (!best || t.due < best->due)) best = &t;
  if (best) {
    *msg = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now), 0};
    if (remove) best->due = now + best->interval;
    return Fetch::Message;
  }
  return Fetch::Nothing;
}

uint64_t NextTimerDueLocked(const ThreadQueue& q) {
  uint64_t next = UINT64_MAX;
  for (const auto& t : q.timers) next = std::min(next, t.due);
  return next;
}

// The procedure of the calling thread's timer (hwnd, id), when it is `proc`; else null.
TIMERPROC OwnTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc) {
  auto q = t_queue.q;
  if (!q || !proc) return nullptr;
  std::lock_guard<std::mutex> lock(q->m);
  for (const Timer& t : q->timers)
    if (t.hwnd == hwnd && t.id == id && t.proc && reinterpret_cast<LPARAM>(t.proc) == proc) return t.proc;
  return nullptr;
}

// Waits on the thread's queue until `deadline` (ms, UINT64_MAX = none) for anything to do.
void WaitQueue(ThreadQueue& q, uint64_t deadline) {
  std::unique_lock<std::mutex> lock(q.m);
  for (;;) {
    if (!q.sent.empty() || !q.posted.empty() || q.quit) return;
    uint64_t now = MonotonicMs();
    uint64_t until = std::min(deadline, NextTimerDueLocked(q));
    if (until <= now) return;
    if (until == UINT64_MAX) {
      q.cv.wait(lock);
    } else {
      q.cv.wait_for(lock, std::chrono::milliseconds(until - now));
    }
  }
}

BOOL SendRemote(pid_t pid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs,
                LRESULT* result, uint32_t kind) {
  msgframe::Frame f;
  f.kind = kind;
  f.hwnd = hwnd;
  f.msg = msg;
  f.wParam = wParam;
  f.lParam = lParam;
  const COPYDATASTRUCT* cds = nullptr;
  if (kind != msgframe::kIsWindow) {
    if (IsInProcessMessage(msg)) return FALSE;
    if (msg == WM_COPYDATA) {
      cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (!cds || cds->cbData > msgframe::kMaxCopyBytes || (cds->cbData && !cds->lpData)) return FALSE;
      if (kind == msgframe::kPost) return FALSE;  // the bytes would not outlive the post
      f.hasCopy = true;
      f.copyTag = cds->dwData;
      f.dataLen = cds->cbData;
      f.lParam = 0;
    }
  }
  uint64_t start = MonotonicMs();
  f.deadline = start + timeoutMs;
  // A post waits a little past its deadline for the answer: the receiver queues nothing after
  // the deadline, so an answer that comes late still tells the truth.
  uint64_t waitUntil = f.deadline + (kind == msgframe::kPost ? 1000 : 0);
  int fd = ConnectEndpoint(pid, timeoutMs);
  if (fd < 0) return FALSE;
  std::vector<uint8_t> header = msgframe::EncodeHeader(f);
  bool ok = WriteAll(fd, header.data(), header.size()) && (!cds || cds->cbData == 0 || WriteAll(fd, cds->lpData, cds->cbData));
  LRESULT r = 0;
  if (ok) {
    // Keep delivering sends addressed to this thread while waiting, so two threads sending to
    // each other do not wait for the time-out.
    auto q = t_queue.q;
    ok = false;
    for (;;) {
      uint64_t now = MonotonicMs();
      if (now >= waitUntil) break;
      pollfd p{fd, POLLIN, 0};
      int n = poll(&p, 1, static_cast<int>(std::min<uint64_t>(waitUntil - now, q ? 20 : waitUntil - now)));
      if (n > 0) {
        uint8_t reply[msgframe::kReplySize];
        if (ReadAll(fd, reply, sizeof(reply))) msgframe::DecodeReply(reply, &r, &ok);
        break;
      }
      if (n < 0 && errno != EINTR) break;
      if (q) DeliverPendingSends(q);
    }
  }
  close(fd);
  if (ok && result) *result = r;
  return ok ? TRUE : FALSE;
}

}  // namespace

DWORD GetCurrentThreadId() { return CurrentTid(); }

DWORD GetMessageSenderProcessId() { return t_senderPid ? t_senderPid : static_cast<DWORD>(getpid()); }

bool IsMessageFromOtherProcess() { return t_senderPid != 0; }

void RegisterInProcessMessage(UINT msg) {
  std::lock_guard<std::mutex> lock(T().inProcessMutex);
  T().inProcessMessages.insert(msg);
}

HWND CreateMessageWindow(WindowProc proc) {
  auto q = CurrentQueue();
  StartEndpoint();
  auto entry = std::make_shared<WindowEntry>();
  entry->proc = std::move(proc);
  entry->owner = q;
  std::lock_guard<std::mutex> handles(g_handleMutex);
  HWND hwnd = AllocateHandle();
  if (hwnd <= 0) return 0;
  std::lock_guard<std::mutex> lock(T().winMutex);
  T().windows[hwnd] = entry;
  return hwnd;
}

BOOL SetWindowProc(HWND hwnd, WindowProc proc) {
  std::lock_guard<std::mutex> lock(T().winMutex);
  auto it = T().windows.find(hwnd);
  if (it == T().windows.end()) return FALSE;
  it->second->proc = std::move(proc);
  return TRUE;
}

BOOL DestroyWindow(HWND hwnd) {
  auto entry = FindLocal(hwnd);
  if (!entry || entry->owner != t_queue.q) return FALSE;
  WindowProc proc = entry->proc;
  if (proc) {
    SenderScope scope(0);
    proc(hwnd, WM_DESTROY, 0, 0);
    proc(hwnd, WM_NCDESTROY, 0, 0);
  }
  {
    std::lock_guard<std::mutex> handles(g_handleMutex);
    if (!RuntimeDir().empty() && LinkOwner(HandlePath(hwnd)) == getpid()) unlink(HandlePath(hwnd).c_str());
    std::lock_guard<std::mutex> lock(T().winMutex);
    T().windows.erase(hwnd);
  }
  {
    std::lock_guard<std::mutex> lock(entry->owner->m);
    auto& timers = entry->owner->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
  }
  return TRUE;
}

bool IsLocalWindow(HWND hwnd) { return FindLocal(hwnd) != nullptr; }

BOOL IsWindow(HWND hwnd) {
  if (hwnd <= 0) return FALSE;
  if (IsLocalWindow(hwnd)) return TRUE;
  pid_t pid = RemoteOwner(hwnd);
  if (pid <= 0 || pid == getpid()) return FALSE;
  LRESULT r = 0;
  if (!SendRemote(pid, hwnd, WM_NULL, 0, 0, 2000, &r, msgframe::kIsWindow)) return FALSE;
  return r ? TRUE : FALSE;
}

DWORD GetWindowProcessId(HWND hwnd) {
  if (IsLocalWindow(hwnd)) return static_cast<DWORD>(getpid());
  return IsWindow(hwnd) ? static_cast<DWORD>(RemoteOwner(hwnd)) : 0;
}

void RemoveOwnMessageFiles() {
  if (!RuntimeDir().empty()) RemoveOwnFiles();
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (auto entry = FindLocal(hwnd)) {
    QueueItem item;
    item.msg = MSG{hwnd, msg, wParam, lParam, GetTickCount(), 0};
    return Enqueue(entry->owner, std::move(item), false) ? TRUE : FALSE;
  }
  pid_t pid = RemoteOwner(hwnd);
  if (pid <= 0 || pid == getpid()) return FALSE;
  return SendRemote(pid, hwnd, msg, wParam, lParam, kPostTimeoutMs, nullptr, msgframe::kPost);
}

BOOL SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, LRESULT* result) {
  if (result) *result = 0;
  auto entry = FindLocal(hwnd);
  if (!entry) {
    pid_t pid = RemoteOwner(hwnd);
    if (pid <= 0 || pid == getpid()) return FALSE;
    return SendRemote(pid, hwnd, msg, wParam, lParam, timeoutMs, result, msgframe::kSend);
  }
  auto self = CurrentQueue();
  if (entry->owner == self) {
    WindowProc proc = entry->proc;
    SenderScope scope(0);
    LRESULT r = proc ? proc(hwnd, msg, wParam, lParam) : 0;
    if (result) *result = r;
    return TRUE;
  }
  QueueItem item;
  item.msg = MSG{hwnd, msg, wParam, lParam, GetTickCount(), 0};
  if (msg == WM_COPYDATA) {
    // The receiver gets its own copy, so a sender that gave up may free its bytes.
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || (cds->cbData && !cds->lpData)) return FALSE;
    item.hasCopy = true;
    item.copyTag = cds->dwData;
    item.copyData.assign(static_cast<const uint8_t*>(cds->lpData),
                         static_cast<const uint8_t*>(cds->lpData) + cds->cbData);
  }
  auto state = std::make_shared<SentState>();
  item.state = state;
  item.senderQueue = self;
  Enqueue(entry->owner, std::move(item), true);
  uint64_t deadline = MonotonicMs() + timeoutMs;
  while (!state->done) {
    if (DeliverPendingSends(self)) continue;
    if (MonotonicMs() >= deadline) return FALSE;
    {
      std::unique_lock<std::mutex> lock(self->m);
      if (state->done || !self->sent.empty()) continue;
      uint64_t now = MonotonicMs();
      if (now >= deadline) return FALSE;
      self->cv.wait_for(lock, std::chrono::milliseconds(deadline - now));
    }
  }
  if (result) *result = state->result;
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  SendMessageTimeout(hwnd, msg, wParam, lParam, kDefaultSendTimeoutMs, &r);
  return r;
}

void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->quit = true;
    q->quitCode = exitCode;
  }
  q->Wake();
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lock(T().threadsMutex);
    auto it = T().threads.find(threadId);
    if (it != T().threads.end()) q = it->second.lock();
  }
  if (!q) return FALSE;
  QueueItem item;
  item.msg = MSG{0, msg, wParam, lParam, GetTickCount(), 0};
  return Enqueue(q, std::move(item), false) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg) {
  auto q = CurrentQueue();
  for (;;) {
    DeliverPendingSends(q);
    {
      std::lock_guard<std::mutex> lock(q->m);
      Fetch f = TakeLocked(*q, msg, true);
      if (f == Fetch::Message) return TRUE;
      if (f == Fetch::Quit) return FALSE;
    }
    WaitQueue(*q, UINT64_MAX);
  }
}

BOOL PeekMessage(MSG* msg, bool remove) {
  auto q = CurrentQueue();
  DeliverPendingSends(q);
  std::lock_guard<std::mutex> lock(q->m);
  return TakeLocked(*q, msg, remove) != Fetch::Nothing ? TRUE : FALSE;
}

BOOL WaitMessage(UINT timeoutMs) {
  auto q = CurrentQueue();
  uint64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    DeliverPendingSends(q);
    {
      std::lock_guard<std::mutex> lock(q->m);
      if (!q->posted.empty() || q->quit || NextTimerDueLocked(*q) <= MonotonicMs()) return TRUE;
    }
    if (MonotonicMs() >= deadline) return FALSE;
    WaitQueue(*q, deadline);
  }
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  SenderScope scope(msg->senderPid);
  if (msg->message == WM_TIMER && msg->senderPid == 0) {
    if (TIMERPROC proc = OwnTimerProc(msg->hwnd, static_cast<UINT_PTR>(msg->wParam), msg->lParam)) {
      proc(msg->hwnd, WM_TIMER, static_cast<UINT_PTR>(msg->wParam), msg->time);
      return 0;
    }
  }
  auto entry = FindLocal(msg->hwnd);
  if (!entry) return 0;
  WindowProc proc = entry->proc;
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

BOOL PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, true)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the loop that owns the thread
      return FALSE;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  auto q = CurrentQueue();
  if (hwnd) {
    auto entry = FindLocal(hwnd);
    if (!entry || entry->owner != q) return 0;
  }
  if (elapseMs == 0) elapseMs = 1;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!hwnd) {
      // A thread timer gets an id of its own.
      static std::atomic<UINT_PTR> nextId{0x7F00};
      id = nextId++;
    }
    uint64_t due = MonotonicMs() + elapseMs;
    bool found = false;
    for (auto& t : q->timers) {
      if (t.hwnd == hwnd && t.id == id) {
        t.interval = elapseMs;
        t.due = due;
        t.proc = proc;
        found = true;
      }
    }
    if (!found) q->timers.push_back(Timer{hwnd, id, elapseMs, due, proc});
  }
  q->Wake();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q->m);
  auto& timers = q->timers;
  auto it = std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  bool found = it != timers.end();
  timers.erase(it, timers.end());
  return found ? TRUE : FALSE;
}

void SetThreadWakeHook(std::function<void()> hook) {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q->m);
  q->wakeHook = std::move(hook);
}
