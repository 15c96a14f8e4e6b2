// Pieces shared by the input benchmarks: a loopback UDP socket in the device's place that reads
// each controller datagram with the kernel's receive stamp, and the p50/p99 summaries.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "player/core/controller_message.h"
#include "player/core/zv_api.h"
// X11 last: its macros meet other names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace inputbench {

// Uses CLOCK_REALTIME, the clock of the SO_TIMESTAMPNS stamps, so a send time and a kernel receive
// stamp can be subtracted directly.
int64_t RealtimeNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A UDP socket on 127.0.0.1 that reads datagrams with the kernel's receive stamp.
class Receiver {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free port, which getsockname reads
  // back. The 2 s receive limit makes recvmsg fail, so Next returns -1 instead of blocking.
  Receiver() {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    timeval tv{2, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Receiver() { close(m_fd); }
  int port() const { return m_port; }
  // The stamp of the next datagram whose type is `type`; -1 after a time-out.
  int64_t Next(int type) {
    // Datagrams shorter than 4 bytes, or whose byte 2 is not the wanted type, are dropped and the
    // read repeats. Each read gets its own 2 s limit, so a stream of other types keeps it waiting.
    for (;;) {
      uint8_t buf[256];
      alignas(cmsghdr) char control[256];
      iovec iov{buf, sizeof buf};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = recvmsg(m_fd, &msg, 0);
      if (n < 0) return -1;
      if (n < 4 || buf[2] != type) continue;
      // Looks for the kernel's receive stamp among the control messages.
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts;
          memcpy(&ts, CMSG_DATA(c), sizeof ts);
          return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
      }
      // Without a stamp, the time of reading stands in; it is no earlier than the arrival.
      return RealtimeNs();
    }
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// p50 and p99 are in microseconds; lost counts the events whose datagram timed out.
struct Figures {
  double p50 = 0, p99 = 0;
  int lost = 0;
};

// Sorts and picks indexes n/2 and n*99/100, clamped. With 200 samples they are 100 and 198. Empty
// input leaves both at 0 and keeps only the lost count.
Figures Summarise(std::vector<double> us, int lost) {
  Figures f;
  f.lost = lost;
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  f.p50 = us[us.size() / 2];
  f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return f;
}

// Prints the median over the runs (index n/2) with min and max, and the lost counts summed. runs
// must hold at least one entry.
void PrintRow(const char* what, const std::vector<Figures>& runs) {
  std::vector<double> p50, p99;
  int lost = 0;
  for (const Figures& f : runs) {
    p50.push_back(f.p50);
    p99.push_back(f.p99);
    lost += f.lost;
  }
  std::sort(p50.begin(), p50.end());
  std::sort(p99.begin(), p99.end());
  printf("  %-40s p50 %8.1f us (min %.1f, max %.1f)   p99 %8.1f us (min %.1f, max %.1f)   lost %d\n", what,
         p50[p50.size() / 2], p50.front(), p50.back(), p99[p99.size() / 2], p99.front(), p99.back(), lost);
}

// Median over the runs of either p99 or p50, taken as index n/2. runs must not be empty.
double Median(const std::vector<Figures>& runs, bool p99) {
  std::vector<double> v;
  for (const Figures& f : runs) v.push_back(p99 ? f.p99 : f.p50);
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One Figures per run for each path.
struct InputRuns {
  std::vector<Figures> mouse, keys, direct;
};

// Per run: `events` X clicks at the pointer (press to button datagram), `events` presses of the
// Down key (to command datagram) and `events` sends of `reference` with zv_sendEvent; which path
// goes first alternates from run to run.
inline InputRuns MeasureInputRuns(Display* d, Receiver& device, const ControllerMessage& reference, int events,
                                  int runs) {
  InputRuns out;
  const KeyCode down = XKeysymToKeycode(d, XStringToKeysym("Down"));
  // The time is taken before the press, and the release comes only after the wait. A time-out
  // counts as lost. A 2 ms pause separates events.
  auto timed = [&](std::vector<Figures>* into, int type, const auto& press, const auto& release) {
    std::vector<double> us;
    int lost = 0;
    for (int i = 0; i < events; ++i) {
      int64_t t0 = RealtimeNs();
      press();
      int64_t t1 = device.Next(type);
      release();
      if (t1 < 0) ++lost; else us.push_back((t1 - t0) / 1000.0);
      usleep(2000);
    }
    into->push_back(Summarise(us, lost));
  };
  // Button 1 is expected as type 2. After the release, the next type 2 datagram is read and
  // dropped, so the following press is not matched against it.
  auto clicks = [&] {
    timed(&out.mouse, 2, [&] { XTestFakeButtonEvent(d, 1, True, CurrentTime); XFlush(d); },
          [&] { XTestFakeButtonEvent(d, 1, False, CurrentTime); XFlush(d); device.Next(2); });
  };
  auto presses = [&] {
    timed(&out.keys, 6, [&] { XTestFakeKeyEvent(d, down, True, CurrentTime); XFlush(d); },
          [&] { XTestFakeKeyEvent(d, down, False, CurrentTime); XFlush(d); });
  };
  // The reference needs no release.
  auto straight = [&] {
    timed(&out.direct, 6, [&] { zv_sendEvent(reference.bytes, ControllerMessageSize(&reference)); }, [] {});
  };
  // Even runs go straight, clicks, presses; odd runs go in the reverse order.
  for (int r = 0; r < runs; ++r) {
    if (r % 2 == 0) {
      straight();
      clicks();
      presses();
    } else {
      presses();
      clicks();
      straight();
    }
  }
  return out;
}

// The ratios divide the medians of the runs' p50 and p99 by those of the direct path.
inline void PrintInputRuns(const char* title, const InputRuns& r, int events, int runs) {
  printf("%s, %d events a kind, %d runs (figures: median of the runs' p50 and p99)\n", title, events, runs);
  PrintRow("X mouse press -> button datagram", r.mouse);
  PrintRow("X key press (Down) -> command datagram", r.keys);
  PrintRow("zv_sendEvent -> datagram (reference)", r.direct);
  printf("  ratio mouse / reference: p50 %.1f  p99 %.1f\n", Median(r.mouse, false) / Median(r.direct, false),
         Median(r.mouse, true) / Median(r.direct, true));
  printf("  ratio key / reference:   p50 %.1f  p99 %.1f\n", Median(r.keys, false) / Median(r.direct, false),
         Median(r.keys, true) / Median(r.direct, true));
}

}  // namespace inputbench
