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

namespace inputbench {

int64_t RealtimeNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A UDP socket on 127.0.0.1 that reads datagrams with the kernel's receive stamp.
class Receiver {
 public:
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
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts;
          memcpy(&ts, CMSG_DATA(c), sizeof ts);
          return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
      }
      return RealtimeNs();
    }
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

struct Figures {
  double p50 = 0, p99 = 0;
  int lost = 0;
};

Figures Summarise(std::vector<double> us, int lost) {
  Figures f;
  f.lost = lost;
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  f.p50 = us[us.size() / 2];
  f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return f;
}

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

double Median(const std::vector<Figures>& runs, bool p99) {
  std::vector<double> v;
  for (const Figures& f : runs) v.push_back(p99 ? f.p99 : f.p50);
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace inputbench
