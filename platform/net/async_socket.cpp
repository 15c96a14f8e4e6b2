/*
 * Gives each thread event-driven IPv4 TCP client sockets with Winsock-style error numbers on top
 * of nonblocking POSIX sockets. One process-wide Watcher thread polls every armed descriptor and,
 * when a watch fires or times out, posts kSocketEventMsg to the hidden window of the owning
 * thread, then forgets that watch. AsyncSocketDispatch finds the socket by id in that thread's map
 * and calls HandleEvent. HandleEvent drops events of an older generation, runs the events
 * callbacks and arms a read watch again while the socket stays connected. A socket's events reach
 * only the thread that created it, since the map and window are thread_local.
 */
#include "platform/net/async_socket.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"

namespace {

// wParam carries the socket's id and lParam the Pack of generation and event kind.
constexpr UINT kSocketEventMsg = 0xBF00;  // private to the hidden window of each owner thread
constexpr int kEventConnect = 1;          // the attempt ended (its result in SO_ERROR)
constexpr int kEventReadable = 2;
constexpr int kEventTimedOut = 3;
constexpr int kEventFailedAtOnce = 4;     // connect() failed before any wait
constexpr int kSendWaitMs = 5000;

// Shared by every socket and read when Connect arms its watch, so a change affects later
// connection attempts only.
std::atomic<uint32_t> g_connectTimeoutMs{20000};
// One process-wide counter, so an id names one socket both in the Watcher and in its thread's map.
std::atomic<uint32_t> g_nextId{1};

// The kind takes the low 8 bits and the generation the bits above: generation 5 with
// kEventReadable packs to 0x502, which Proc splits again with >> 8 and & 0xFF.
LPARAM Pack(uint32_t generation, int kind) {
  return static_cast<LPARAM>((static_cast<uint64_t>(generation) << 8) | static_cast<uint64_t>(kind));
}

// The one thread that waits on every socket of the process; each watch fires once and is then
// dropped until its owner arms it again.
class Watcher {
 public:
  static Watcher& Get() {
    // Never destroyed, so the detached polling thread never uses a destroyed object while the
    // process exits.
    static Watcher* w = new Watcher();  // lives to the end of the process
    return *w;
  }
  // Replaces any watch already held for the id, and the wake makes the polling thread rebuild its
  // poll set with it.
  void Arm(uint32_t id, uint32_t gen, int fd, HWND owner, bool connecting, uint64_t deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    watches_[id] = Watch{fd, gen, owner, connecting, deadline};
    Wake();
  }
  void Disarm(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    watches_.erase(id);
    Wake();
  }

 private:
  struct Watch {
    int fd;
    uint32_t gen;
    HWND owner;
    bool connecting;
    uint64_t deadline;  // 0 = none
  };

  // The eventfd's counter becomes readable on any write, which ends the poll so that changes to
  // watches_ take effect.
  Watcher() {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::thread([this] { Loop(); }).detach();
  }
  void Wake() {
    uint64_t one = 1;
    ssize_t r = write(wakeFd_, &one, sizeof one);
    (void)r;
  }
  void Loop() {
    std::vector<pollfd> fds;
    std::vector<std::pair<uint32_t, uint32_t>> keys;  // id, generation of each fds entry
    for (;;) {
      // Each round rebuilds the poll set from watches_ under the lock. Entry 0 is always the
      // eventfd; the timeout is the soonest deadline in milliseconds, or -1 when no watch has one.
      int timeout = -1;
      fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
      keys.assign(1, {0, 0});
      {
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t now = MonotonicMs();
        for (auto it = watches_.begin(); it != watches_.end();) {
          const Watch& w = it->second;
          // An expired watch posts its timeout and is dropped before the poll, so it cannot also
          // report connect.
          if (w.deadline && now >= w.deadline) {
            PostMessage(w.owner, kSocketEventMsg, it->first, Pack(w.gen, kEventTimedOut));
            it = watches_.erase(it);
            continue;
          }
          if (w.deadline) {
            // Positive here, since a deadline not after now was handled just above.
            int left = static_cast<int>(w.deadline - now);
            timeout = timeout < 0 ? left : std::min(timeout, left);
          }
          // A connect attempt ends by making the socket writable whether it succeeded or not; a
          // connected socket waits for incoming data.
          fds.push_back(pollfd{w.fd, static_cast<short>(w.connecting ? POLLOUT : POLLIN), 0});
          keys.push_back({it->first, w.gen});
          ++it;
        }
      }
      int n = poll(fds.data(), fds.size(), timeout);
      // On a poll error other than EINTR, the short sleep keeps the loop from spinning before it
      // rebuilds the set.
      if (n < 0 && errno != EINTR) Sleep(10);
      if (n <= 0) continue;
      if (fds[0].revents) {
        uint64_t v;
        // Draining the counter makes the eventfd quiet again, so the next poll can block.
        ssize_t r = read(wakeFd_, &v, sizeof v);
        (void)r;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto it = watches_.find(keys[i].first);
        // The poll ran without the lock, so the watch may since have been disarmed or armed again
        // with a new generation or descriptor; that old result is ignored. Error and hang-up flags
        // also fire the watch, and HandleEvent sorts them out.
        if (it == watches_.end() || it->second.gen != keys[i].second || it->second.fd != fds[i].fd) continue;
        int kind = it->second.connecting ? kEventConnect : kEventReadable;
        PostMessage(it->second.owner, kSocketEventMsg, it->first, Pack(it->second.gen, kind));
        watches_.erase(it);
      }
    }
  }

  std::mutex mutex_;
  std::map<uint32_t, Watch> watches_;
  int wakeFd_ = -1;
};

// Sockets of the calling thread and the hidden window their events arrive at.
struct ThreadSockets {
  HWND window = 0;
  std::map<uint32_t, AsyncSocket*> sockets;
};
// Each thread has its own window and map, which is why a socket's events reach only the thread
// that created it.
thread_local ThreadSockets t_sockets;

}  // namespace

struct AsyncSocketDispatch {
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kSocketEventMsg) return 0;
    auto it = t_sockets.sockets.find(static_cast<uint32_t>(wParam));
    // The socket was destroyed after its event was posted, so the event is dropped.
    if (it == t_sockets.sockets.end()) return 0;
    uint64_t packed = static_cast<uint64_t>(lParam);
    it->second->HandleEvent(static_cast<uint32_t>(packed >> 8), static_cast<int>(packed & 0xFF), 0);
    return 0;
  }
};

// Any errno not listed becomes WSAEINVAL.
int WinsockErrorFromErrno(int err) {
  switch (err) {
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ENETUNREACH: return WSAENETUNREACH;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENETDOWN: return WSAENETDOWN;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENOBUFS: case ENOMEM: case EMFILE: case ENFILE: return WSAENOBUFS;
    case EAGAIN: return WSAEWOULDBLOCK;
    case ENOTCONN: return WSAENOTCONN;
    default: return WSAEINVAL;
  }
}

// Any number not listed, WSAEINVAL included, reads "Invalid argument".
std::string WinsockErrorText(int number) {
  switch (number) {
    case WSAECONNREFUSED: return "Connection is forcefully rejected";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNRESET: return "Connection is reset by remote side";
    case WSAECONNABORTED: return "Connection is aborted due to timeout or other failure";
    case WSAENETUNREACH: return "The network cannot be reached from this host at this time";
    case WSAEHOSTUNREACH: return "No route to host";
    case WSAENETDOWN: return "The network subsystem has failed";
    case WSAEADDRNOTAVAIL: return "Address not available from the local machine";
    case WSAENOBUFS: return "No buffer space is available";
    case WSAEWOULDBLOCK: return "Socket is non-blocking and the specified operation will block";
    case WSAENOTCONN: return "Socket is not connected";
    case WSAHOST_NOT_FOUND: return "Authoritative answer: Host not found";
    default: return "Invalid argument";
  }
}

void AsyncSocket::SetConnectTimeoutMs(uint32_t ms) { g_connectTimeoutMs = ms; }

AsyncSocket::AsyncSocket() : id_(g_nextId++) {
  // The first socket on a thread registers the message and makes the window; the destructor
  // removes the window again when the thread's last socket goes.
  if (!t_sockets.window) {
    RegisterInProcessMessage(kSocketEventMsg);
    t_sockets.window = CreateMessageWindow(&AsyncSocketDispatch::Proc);
  }
  t_sockets.sockets[id_] = this;
}

AsyncSocket::~AsyncSocket() {
  Close();
  t_sockets.sockets.erase(id_);
  if (t_sockets.sockets.empty() && t_sockets.window) {
    DestroyWindow(t_sockets.window);
    t_sockets.window = 0;
  }
}

void AsyncSocket::Close() {
  // The new generation makes every event already queued for the old descriptor fail the check in
  // HandleEvent, even if a new connection starts at once.
  ++generation_;  // events still queued for the old connection are dropped
  if (fd_ >= 0) {
    Watcher::Get().Disarm(id_);
    ::close(fd_);
    fd_ = -1;
  }
  state_ = State::Closed;
}

int AsyncSocket::Connect(const std::string& host, int port) {
  Close();
  remoteHost_ = host;
  remotePort_ = port;
  // Host and port are kept even when refused here, and these early failures return at once with no
  // event.
  if (port <= 0 || port > 65535) return WSAEADDRNOTAVAIL;
  uint32_t addr = ResolveIPv4(host);
  if (addr == INADDR_NONE) return WSAHOST_NOT_FOUND;
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return WinsockErrorFromErrno(errno);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = addr;
  state_ = State::Connecting;
  // EINPROGRESS is the normal answer of a nonblocking connect. Any other failure is posted
  // instead, so the caller learns every connection result only through events and this returns 0.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    // Reported as an event, as a refused connection is, never from inside this call.
    PostMessage(t_sockets.window, kSocketEventMsg, id_, Pack(generation_, kEventFailedAtOnce));
    return 0;
  }
  Watcher::Get().Arm(id_, generation_, fd_, t_sockets.window, true, MonotonicMs() + g_connectTimeoutMs);
  return 0;
}

// Blocks the calling thread for up to kSendWaitMs in all, waiting for room whenever the send
// buffer is full. On WSAETIMEDOUT part of the bytes may already be sent. MSG_NOSIGNAL turns a
// closed peer into EPIPE, reported as WSAECONNRESET, instead of a signal.
int AsyncSocket::SendData(const std::string& bytes) {
  if (state_ != State::Connected || fd_ < 0) return WSAENOTCONN;
  size_t done = 0;
  uint64_t deadline = MonotonicMs() + kSendWaitMs;
  while (done < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return WinsockErrorFromErrno(errno);
    uint64_t now = MonotonicMs();
    if (now >= deadline) return WSAETIMEDOUT;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(deadline - now));
  }
  return 0;
}

long AsyncSocket::BytesReceived() const {
  int n = 0;
  // Reports 0 both when nothing is waiting and when there is no descriptor or the query fails.
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &n) != 0) return 0;
  return n;
}

long AsyncSocket::GetData(std::string& out, long maxBytes, int* error) {
  if (fd_ < 0) {
    if (error) *error = WSAENOTCONN;
    return -1;
  }
  long total = 0;
  char buf[65536];
  // Reads without blocking in chunks of at most 64 KiB and appends them to out: with maxBytes
  // 100000 and enough data, 65536 bytes then 34464. It stops at EAGAIN or at the peer's end (recv
  // 0), and reports an error only if nothing was read.
  while (total < maxBytes) {
    ssize_t n = recv(fd_, buf, static_cast<size_t>(std::min<long>(sizeof buf, maxBytes - total)), MSG_DONTWAIT);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      total += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && total == 0) {
      if (error) *error = WinsockErrorFromErrno(errno);
      return -1;
    }
    break;
  }
  return total;
}

void AsyncSocket::HandleEvent(uint32_t generation, int kind, int) {
  // Events for an older generation, or arriving after Close, are ignored.
  if (generation != generation_ || fd_ < 0) return;
  // Close sets Closed, so Error is set after it. The new generation also keeps later queued events
  // from reaching onError a second time.
  auto fail = [this](int number) {
    Close();
    state_ = State::Error;
    if (events.onError) events.onError(number, WinsockErrorText(number));
  };
  switch (kind) {
    case kEventFailedAtOnce:
    case kEventConnect: {
      int err = 0;
      socklen_t len = sizeof err;
      // Connect only posted this event, so connect is called again on the same descriptor to learn
      // its errno; EISCONN means it is already connected.
      if (kind == kEventFailedAtOnce) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(remotePort_));
        to.sin_addr.s_addr = ResolveIPv4(remoteHost_);
        err = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 0 : errno;
        if (err == EISCONN) err = 0;
      } else if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
      }
      if (err) return fail(WinsockErrorFromErrno(err));
      state_ = State::Connected;
      if (events.onConnect) events.onConnect();
      // onConnect may have closed or reconnected the socket, which changes the generation or
      // state; only the same open connection gets its read watch.
      if (generation == generation_ && state_ == State::Connected)
        Watcher::Get().Arm(id_, generation_, fd_, t_sockets.window, false, 0);
      return;
    }
    case kEventTimedOut:
      return fail(WSAETIMEDOUT);
    case kEventReadable: {
      long n = BytesReceived();
      // A readable socket with no bytes waiting is either closed by the peer or failing. The peek
      // tells these apart, and a byte that arrived after FIONREAD is reported as 1.
      if (n <= 0) {
        char c;
        ssize_t r = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0) {  // the peer ended the connection
          // The descriptor stays open and the generation unchanged until Close; with no watch
          // armed, no further event comes for it.
          Watcher::Get().Disarm(id_);
          state_ = State::Closed;
          if (events.onClose) events.onClose();
          return;
        }
        // EAGAIN and EINTR report nothing and fall through to arming the watch again.
        if (r < 0 && errno != EAGAIN && errno != EINTR) return fail(WinsockErrorFromErrno(errno));
        if (r > 0) n = 1;
      }
      if (n > 0 && events.onDataArrival) events.onDataArrival(n);
      // Armed again only if no callback closed or reconnected the socket, since each watch fires
      // only once.
      if (generation == generation_ && state_ == State::Connected)
        Watcher::Get().Arm(id_, generation_, fd_, t_sockets.window, false, 0);
      return;
    }
    default:
      return;
  }
}
