// Loopback peers of the controller channel: UDP receivers that note each datagram's kernel
// arrival time, and a TCP listener.
#pragma once
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/socket.h"

struct Datagram {
  std::vector<uint8_t> bytes;
  int64_t arrivalNs = 0;
};

inline sockaddr_in LoopbackAddress(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

inline void SetReceiveTimeout(SOCKET s, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

class UdpReceiver {
 public:
  explicit UdpReceiver(const char* ip) {
    sock_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = LoopbackAddress(ip, 0);
    ok_ = sock_ != INVALID_SOCKET && bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof address_;
    if (ok_) ok_ = getsockname(sock_, reinterpret_cast<sockaddr*>(&address_), &len) == 0;
    int on = 1;
    if (ok_) setsockopt(sock_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  }
  ~UdpReceiver() {
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
  }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;
  bool ok() const { return ok_; }
  const sockaddr_in& address() const { return address_; }
  uint16_t port() const { return ntohs(address_.sin_port); }

  // The next datagram within `ms`, or false.
  bool Receive(Datagram* out, int ms) {
    SetReceiveTimeout(sock_, ms);
    uint8_t buffer[2048];
    alignas(cmsghdr) char control[256];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(sock_, &msg, 0);
    if (n < 0) return false;
    out->bytes.assign(buffer, buffer + n);
    out->arrivalNs = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec ts;
        memcpy(&ts, CMSG_DATA(c), sizeof ts);
        out->arrivalNs = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
      }
    }
    return true;
  }

 private:
  SOCKET sock_ = INVALID_SOCKET;
  sockaddr_in address_{};
  bool ok_ = false;
};

class TcpListener {
 public:
  // listen = false leaves the port bound but refusing connections.
  explicit TcpListener(bool listenForConnections = true) {
    sock_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress("127.0.0.1", 0);
    ok_ = sock_ != INVALID_SOCKET && bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof address_;
    if (ok_) ok_ = getsockname(sock_, reinterpret_cast<sockaddr*>(&address_), &len) == 0;
    if (ok_ && listenForConnections) ok_ = listen(sock_, 4) == 0;
  }
  ~TcpListener() {
    if (peer_ != INVALID_SOCKET) closesocket(peer_);
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
  }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  bool ok() const { return ok_; }
  uint16_t port() const { return ntohs(address_.sin_port); }

  bool Accept(int ms) {
    SetReceiveTimeout(sock_, ms);
    peer_ = accept(sock_, nullptr, nullptr);
    return peer_ != INVALID_SOCKET;
  }
  // Exactly `count` bytes within `ms` per read, or fewer when the peer stops sending.
  std::vector<uint8_t> Read(size_t count, int ms) {
    std::vector<uint8_t> out;
    SetReceiveTimeout(peer_, ms);
    while (out.size() < count) {
      uint8_t buffer[1024];
      size_t want = count - out.size() < sizeof buffer ? count - out.size() : sizeof buffer;
      ssize_t n = recv(peer_, buffer, want, 0);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

 private:
  SOCKET sock_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  sockaddr_in address_{};
  bool ok_ = false;
};
