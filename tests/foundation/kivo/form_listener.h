// A TCP listener on 127.0.0.1 (port chosen by the system) that records every HTTP request it
// receives, split by Content-Length, and the connection each came on. Answering: replies
// "200 OK" to each request; Silent: reads but never replies; Hangup: closes each connection
// as soon as it is accepted.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

class FormListener {
 public:
  enum Mode { Answering, Silent, Hangup };
  struct Request {
    int connection;     // 1 for the first accepted connection, and so on
    std::string bytes;  // head and body as received
  };

  explicit FormListener(Mode mode) : mode_(mode) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 16);
    SetSlice(listen_);
    thread_ = std::thread([this] { Run(); });
  }
  ~FormListener() {
    stop_ = true;
    thread_.join();
    closesocket(listen_);
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Waits (up to a minute, for hangs only) until `done` holds over the recorded requests.
  bool WaitFor(const std::function<bool(const std::vector<Request>&, int connections)>& done) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return done(requests_, connections_); });
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  int Connections() {
    std::lock_guard<std::mutex> hold(lock_);
    return connections_;
  }

 private:
  static void SetSlice(int s) {
    timeval tv{0, 50 * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  void Run() {
    std::vector<std::thread> peers;
    while (!stop_) {
      int s = accept(listen_, nullptr, nullptr);
      if (s < 0) continue;
      if (mode_ == Hangup) closesocket(s);
      int number;
      {
        std::lock_guard<std::mutex> hold(lock_);
        number = ++connections_;
      }
      changed_.notify_all();
      if (mode_ != Hangup) peers.emplace_back([this, s, number] { Serve(s, number); });
    }
    for (auto& t : peers) t.join();
  }

  void Serve(int s, int number) {
    SetSlice(s);
    std::string pending;
    char buf[4096];
    while (!stop_) {
      ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n == 0) break;
      if (n < 0) continue;
      pending.append(buf, static_cast<size_t>(n));
      for (;;) {
        size_t head = pending.find("\r\n\r\n");
        if (head == std::string::npos) break;
        size_t body = 0;
        size_t at = pending.find("Content-Length: ");
        if (at != std::string::npos && at < head) body = std::stoul(pending.substr(at + 16));
        size_t total = head + 4 + body;
        if (pending.size() < total) break;
        {
          std::lock_guard<std::mutex> hold(lock_);
          requests_.push_back(Request{number, pending.substr(0, total)});
        }
        changed_.notify_all();
        pending.erase(0, total);
        if (mode_ == Answering) {
          static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
          send(s, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
        }
      }
    }
    closesocket(s);
  }

  Mode mode_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  int connections_ = 0;
};
