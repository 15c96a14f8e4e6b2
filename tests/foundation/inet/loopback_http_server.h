// A scripted HTTP server on 127.0.0.1 for the client's tests: every request is recorded whole
// (head and body), and the handler's Reply decides what goes back and when the connection ends.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

namespace zvtest {

struct HttpExchange {
  std::string head;  // request line and headers, up to the empty line
  std::string body;
  std::string RequestLine() const { return head.substr(0, head.find("\r\n")); }
  std::string Target() const {
    std::string line = RequestLine();
    size_t a = line.find(' '), b = line.rfind(' ');
    return a == std::string::npos || b <= a ? "" : line.substr(a + 1, b - a - 1);
  }
  // The value of the first header of that name (the name as sent), or "(none)".
  std::string Header(const std::string& name) const {
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "(none)";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

struct Reply {
  // Each member has its default, so a reply may name its bytes alone (Reply{bytes}).
  std::string bytes{};         // sent at once
  std::string afterRelease{};  // sent when the test calls Release(), then the connection closes
  bool waitForRelease = false;
  bool holdOpen = false;  // stays open, silent, until the server stops
};

inline std::string Answer(int status, const std::string& body, const std::string& extraHeaders = "") {
  return "HTTP/1.0 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extraHeaders + "\r\n" + body;
}

class LoopbackHttpServer {
 public:
  using Handler = std::function<Reply(const HttpExchange&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 16);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~LoopbackHttpServer() {
    {
      std::lock_guard<std::mutex> g(m_);
      stopping_ = true;
      cv_.notify_all();
    }
    shutdown(listen_, SHUT_RDWR);
    closesocket(listen_);
    acceptor_.join();
    for (auto& t : workers_) t.join();
  }

  int Port() const { return port_; }
  std::vector<HttpExchange> Requests() {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    ++released_;
    cv_.notify_all();
  }

 private:
  void AcceptLoop() {
    for (;;) {
      SOCKET s = accept(listen_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> g(m_);
      if (stopping_) {
        closesocket(s);
        return;
      }
      workers_.emplace_back([this, s] { Serve(s); });
    }
  }

  static bool SendAll(SOCKET s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  void Serve(SOCKET s) {
    std::string data;
    char buffer[65536];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) return (void)closesocket(s);
      data.append(buffer, static_cast<size_t>(n));
    }
    HttpExchange exchange;
    exchange.head = data.substr(0, end + 2);
    size_t length = 0;
    std::string cl = exchange.Header("Content-Length");
    if (cl != "(none)") length = std::stoul(cl);
    exchange.body = data.substr(end + 4);
    while (exchange.body.size() < length) {
      ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      exchange.body.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> g(m_);
      requests_.push_back(exchange);
    }
    Reply reply = handler_(exchange);
    SendAll(s, reply.bytes);
    std::unique_lock<std::mutex> g(m_);
    if (reply.waitForRelease) {
      cv_.wait(g, [&] { return released_ > 0 || stopping_; });
      if (released_ > 0) --released_;
      g.unlock();
      SendAll(s, reply.afterRelease);
      g.lock();
    }
    if (reply.holdOpen) cv_.wait(g, [&] { return stopping_; });
    g.unlock();
    shutdown(s, SHUT_WR);
    closesocket(s);
  }

  Handler handler_;
  SOCKET listen_;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int released_ = 0;
  std::vector<HttpExchange> requests_;
};

}  // namespace zvtest
