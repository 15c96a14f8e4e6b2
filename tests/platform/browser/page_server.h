// A small HTTP/1.1 server on a loopback address that serves a test's pages: each path has its
// status, type and body; other paths answer 404. Every request path is recorded. Paths added
// with Hold answer only once released (or when the server ends).
#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

namespace pagetest {

// Each accepted connection gets its own worker thread running Serve. The mutex m_ guards every
// field from workers_ to stopping_, and cv_ wakes workers parked on a held path when Release runs
// or the server stops.
class PageServer {
 public:
  // The zeroed sockaddr has port 0, so bind takes a free port chosen by the system, and
  // getsockname reads that port back into port_.
  explicit PageServer(const char* address = "127.0.0.1") : address_(address) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, address, &addr.sin_addr);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 64);
    // The acceptor starts only after listen_ and port_ are set, because AcceptLoop reads listen_
    // from its first step.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  // Stopping goes in this order. stopping_ is set and announced so held workers return, closing
  // listen_ makes accept fail so the acceptor ends, and joining the acceptor means workers_ no
  // longer grows while it is joined below.
  ~PageServer() {
    {
      std::lock_guard<std::mutex> g(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    shutdown(listen_, SHUT_RDWR);
    closesocket(listen_);
    acceptor_.join();
    {
      std::lock_guard<std::mutex> g(m_);
      for (SOCKET s : open_) shutdown(s, SHUT_RDWR);  // ends the workers' waits for a next request
    }
    for (auto& t : workers_) t.join();
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // "http://127.0.0.1:port"
  std::string Origin() const { return "http://" + address_ + ":" + std::to_string(port_); }
  // Url("/a") gives Origin() + "/a", so path is expected to begin with a slash.
  std::string Url(const std::string& path) const { return Origin() + path; }

  void Add(const std::string& path, const std::string& body, int status = 200,
           const std::string& type = "text/html; charset=utf-8") {
    std::lock_guard<std::mutex> g(m_);
    // Adding the same path again replaces its page, and the next request served sees the new one.
    pages_[path] = Page{status, type, body};
  }
  void Hold(const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    // A request for a held path is still recorded at once and then waits in Serve, so Count can
    // see it while it hangs.
    held_.insert(path);
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    // Every held path is released together; one path cannot be released on its own.
    held_.clear();
    cv_.notify_all();
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> g(m_);
    // Returns a copy in arrival order, with each query string already stripped off.
    return requests_;
  }
  int Count(const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    // Matching is exact on the stripped path, so a request for "/a?x=1" counts under "/a".
    for (const auto& r : requests_) n += r == path;
    return n;
  }

 private:
  struct Page {
    int status;
    std::string type, body;
  };

  void AcceptLoop() {
    for (;;) {
      SOCKET s = accept(listen_, nullptr, nullptr);
      // Accept fails once the destructor has shut down and closed listen_, which ends this thread.
      if (s == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> g(m_);
      // A connection accepted after stopping_ is set is closed without a worker.
      if (stopping_) {
        closesocket(s);
        return;
      }
      open_.insert(s);
      // The worker removes its socket from open_ before closing it, so the destructor only shuts
      // down sockets still being served.
      workers_.emplace_back([this, s] {
        Serve(s);
        std::lock_guard<std::mutex> g(m_);
        open_.erase(s);
        closesocket(s);
      });
    }
  }

  void Serve(SOCKET s) {
    std::string buffer;
    char chunk[4096];
    for (;;) {  // keep-alive: one request after another
      size_t end;
      // Only the headers are read, up to the blank line. Bytes past that point stay in buffer and
      // begin the next request on the same connection.
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<size_t>(n));
      }
      // For a request line "GET /p?q=1 HTTP/1.1", method is "GET", target is "/p?q=1" and path is
      // "/p".
      std::string line = buffer.substr(0, buffer.find("\r\n"));
      buffer.erase(0, end + 4);
      std::string method, target;
      std::istringstream(line) >> method >> target;
      std::string path = target.substr(0, target.find('?'));
      Page page{404, "text/html", "<html><body>not here</body></html>"};
      {
        std::unique_lock<std::mutex> g(m_);
        requests_.push_back(path);
        // When the server is stopping, a waiting request returns and closes its connection without
        // sending an answer.
        cv_.wait(g, [&] { return stopping_ || !held_.count(path); });
        if (stopping_) return;
        auto it = pages_.find(path);
        // The page is copied while m_ is held, so an Add running at the same time cannot change a
        // response that is half sent.
        if (it != pages_.end()) page = it->second;
      }
      // Content-Length lets the client find where the body ends on a kept-alive connection.
      // no-store stops the browser reusing a response, so each load reaches the server and gets
      // recorded.
      std::string answer = "HTTP/1.1 " + std::to_string(page.status) + " X\r\nContent-Type: " + page.type +
                           "\r\nContent-Length: " + std::to_string(page.body.size()) +
                           "\r\nCache-Control: no-store\r\n\r\n" + page.body;
      // MSG_NOSIGNAL makes a peer that has closed return an error here instead of raising SIGPIPE.
      if (send(s, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  std::string address_;
  SOCKET listen_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::thread> workers_;
  std::map<std::string, Page> pages_;
  std::set<std::string> held_;
  std::set<SOCKET> open_;
  std::vector<std::string> requests_;
  bool stopping_ = false;
};

}  // namespace pagetest
