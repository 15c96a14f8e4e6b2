// Asynchronous sockets against a loopback listener: events arrive through the owner's message
// loop, errors carry Winsock numbers, and a closed socket reports nothing more.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "platform/net/async_socket.h"
#include "platform/net/socket.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"

namespace {

// A listener on a free loopback port; `serve` runs on its thread for the first connection.
class Listener {
 public:
  explicit Listener(std::function<void(SOCKET)> serve) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this, serve] {
      SOCKET c = accept(fd_, nullptr, nullptr);
      if (c >= 0) {
        serve(c);
        closesocket(c);
      }
    });
  }
  ~Listener() {
    shutdown(fd_, SHUT_RDWR);
    closesocket(fd_);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  SOCKET fd_;
  int port_ = 0;
  std::thread thread_;
};

// A port that nothing listens on.
int ClosedPort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

void PumpUntil(const std::function<bool()>& done, uint32_t ms = 20000) {
  for (uint64_t end = MonotonicMs() + ms; !done() && MonotonicMs() < end;) {
    WaitMessage(50);
    PumpMessages();
  }
}

TEST(AsyncSocket, ConnectSendReceiveAndPeerClose) {
  std::string got;
  Listener l([&got](SOCKET c) {
    char buf[16];
    ssize_t n = recv(c, buf, 4, MSG_WAITALL);
    if (n > 0) got.assign(buf, static_cast<size_t>(n));
    send(c, "pong", 4, 0);
  });
  AsyncSocket s;
  std::string events, data;
  bool closed = false;
  s.events.onConnect = [&] {
    events += "connect;";
    EXPECT_EQ(0, s.SendData("ping"));
  };
  s.events.onDataArrival = [&](long n) {
    EXPECT_GT(n, 0);
    EXPECT_EQ(n, s.GetData(data, n));
  };
  s.events.onError = [&](int number, const std::string&) { events += "error " + std::to_string(number) + ";"; };
  s.events.onClose = [&] { closed = true; };
  ASSERT_EQ(0, s.Connect("127.0.0.1", l.Port()));
  PumpUntil([&] { return closed; });
  EXPECT_EQ("connect;", events);
  EXPECT_EQ("pong", data);
  EXPECT_TRUE(closed);
  EXPECT_EQ("ping", got);
}

TEST(AsyncSocket, ErrorsCarryWinsockNumbers) {
  AsyncSocket s;
  int number = 0;
  s.events.onConnect = [] { ADD_FAILURE() << "connected to a closed port"; };
  s.events.onError = [&](int n, const std::string& text) {
    number = n;
    EXPECT_FALSE(text.empty());
  };
  ASSERT_EQ(0, s.Connect("127.0.0.1", ClosedPort()));  // reported as an event, not by the call
  PumpUntil([&] { return number != 0; });
  EXPECT_EQ(WSAECONNREFUSED, number);
  EXPECT_EQ(AsyncSocket::State::Error, s.GetState());
  EXPECT_EQ(WSAENOTCONN, s.SendData("x"));
  EXPECT_EQ(WSAEADDRNOTAVAIL, s.Connect("127.0.0.1", 0));
}

TEST(AsyncSocket, AClosedSocketReportsNothingMore) {
  Listener l([](SOCKET c) { send(c, "late", 4, 0); });
  AsyncSocket s, marker;
  int events = 0;
  s.events.onConnect = [&] { ++events; };
  s.events.onDataArrival = [&](long) { ++events; };
  s.events.onClose = [&] { ++events; };
  ASSERT_EQ(0, s.Connect("127.0.0.1", l.Port()));
  s.Close();
  // A second socket's refused connect comes through the same queue after anything the first one
  // had queued.
  bool done = false;
  marker.events.onError = [&](int, const std::string&) { done = true; };
  ASSERT_EQ(0, marker.Connect("127.0.0.1", ClosedPort()));
  PumpUntil([&] { return done; });
  EXPECT_TRUE(done);
  EXPECT_EQ(0, events);
}

}  // namespace
