// A scripted RTSP server on 127.0.0.1 for the client tests: one connection, a thread of its
// own, requests handed to a callback that answers (in any order) through Send.
#pragma once
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

// One parsed request: head holds the request line and headers up to and including the last
// header's CRLF, and body holds exactly Content-Length bytes.
struct FakeRequest {
  std::string method, url, head, body;
  std::string Header(const std::string& name) const {
    // Searching for a leading CRLF skips the request line; matching is case-sensitive and needs
    // exactly one space after the colon, and an absent header gives an empty string.
    std::string key = "\r\n" + name + ": ";
    size_t p = head.find(key);
    if (p == std::string::npos) return "";
    p += key.size();
    return head.substr(p, head.find("\r\n", p) - p);
  }
  // atoi gives 0 when CSeq is missing or not numeric.
  int CSeq() const { return atoi(Header("CSeq").c_str()); }
};

class FakeRtspServer {
 public:
  using Handler = std::function<void(FakeRtspServer&, const FakeRequest&)>;

  // Binding port 0 on loopback lets the system choose a free port, which getsockname reads back;
  // the thread starts only after port_ is set.
  explicit FakeRtspServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 4);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // Run polls with a 20 ms timeout, so it sees stop_ quickly and join does not hang.
  ~FakeRtspServer() {
    stop_ = true;
    thread_.join();
    if (conn_ != INVALID_SOCKET) closesocket(conn_);
    closesocket(listen_);
  }

  uint16_t Port() const { return port_; }
  // Serve a new connection once the client closes the current one (before the first request).
  void AcceptAgain() { acceptAgain_ = true; }
  // Connections the client closed so far (with AcceptAgain).
  int ClosedConnections() const { return connections_; }
  std::string Url(const std::string& path = "/desktop") const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Bytes to the client, from any thread.
  void Send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    size_t done = 0;
    // Partial sends are resumed; the loop stops quietly once the connection is gone or send fails,
    // and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    while (conn_ != INVALID_SOCKET && done < bytes.size()) {
      ssize_t n = send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  static std::string Answer(const FakeRequest& r, const std::string& status, const std::string& headers = "",
                            const std::string& body = "") {
    // The reply echoes the request's CSeq; each entry in headers must already end in CRLF, and
    // Content-Length is added only for a non-empty body.
    std::string s = "RTSP/1.0 " + status + "\r\nCSeq: " + std::to_string(r.CSeq()) + "\r\n" + headers;
    if (!body.empty()) s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return s + "\r\n" + body;
  }
  void Reply(const FakeRequest& r, const std::string& status, const std::string& headers = "",
             const std::string& body = "") {
    Send(Answer(r, status, headers, body));
  }
  std::vector<FakeRequest> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Raw bytes that were not requests (interleaved packets from the client).
  std::string Interleaved() {
    std::lock_guard<std::mutex> lock(mutex_);
    return interleaved_;
  }
  // Closes the connection at once, as a device that goes away does: what the client sends after
  // that is refused. From the handler only.
  void DropConnection() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (conn_ == INVALID_SOCKET) return;
    closesocket(conn_);
    conn_ = INVALID_SOCKET;
  }
  // Unlike DropConnection, this shuts the socket down but keeps conn_ valid, so Run's next recv
  // sees the close.
  void CloseConnection() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (conn_ != INVALID_SOCKET) shutdown(conn_, SHUT_RDWR);
  }

 private:
  void Run() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string in;
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      // The listening socket is watched until a client connects, and only the connection after
      // that; the 20 ms timeout lets stop_ and the deadline be checked.
      pollfd p{conn_ == INVALID_SOCKET ? listen_ : conn_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (conn_ == INVALID_SOCKET) {
        SOCKET c = accept(listen_, nullptr, nullptr);
        // conn_ is written under sendMutex_ because Send may read it from other threads at the
        // same time.
        std::lock_guard<std::mutex> lock(sendMutex_);
        conn_ = c;
        continue;
      }
      char buf[65536];
      ssize_t n = recv(conn_, buf, sizeof buf, 0);
      // An orderly close is handled only when AcceptAgain was called; otherwise a close or error
      // just sleeps and retries until stop_ or the 60-second deadline.
      if (n == 0 && acceptAgain_) {
        // The client went away: the next connection (a reconnect) is served from scratch.
        std::lock_guard<std::mutex> lock(sendMutex_);
        closesocket(conn_);
        conn_ = INVALID_SOCKET;
        in.clear();
        ++connections_;
        continue;
      }
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      in.append(buf, static_cast<size_t>(n));
      for (;;) {
        // Interleaved frames are '$', a channel byte, a 16-bit big-endian length and the data;
        // they are stored whole and never passed to the handler.
        if (!in.empty() && in[0] == '$') {
          if (in.size() < 4) break;
          size_t len = (static_cast<uint8_t>(in[2]) << 8) | static_cast<uint8_t>(in[3]);
          if (in.size() < 4 + len) break;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            interleaved_ += in.substr(0, 4 + len);
          }
          in.erase(0, 4 + len);
          continue;
        }
        // A request is handled only once its blank line and full body have arrived; partial input
        // stays in `in` for the next recv.
        size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) break;
        FakeRequest r;
        r.head = in.substr(0, end + 2);
        size_t cl = r.head.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", so atoi starts at the value.
        size_t bodyLen = cl == std::string::npos ? 0 : static_cast<size_t>(atoi(r.head.c_str() + cl + 16));
        if (in.size() < end + 4 + bodyLen) break;
        r.body = in.substr(end + 4, bodyLen);
        in.erase(0, end + 4 + bodyLen);
        // The request line is "METHOD URL version", split at its first two spaces.
        size_t sp1 = r.head.find(' '), sp2 = r.head.find(' ', sp1 + 1);
        r.method = r.head.substr(0, sp1);
        r.url = r.head.substr(sp1 + 1, sp2 - sp1 - 1);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(r);
        }
        // The handler runs on this thread with neither mutex held, so it may call Reply, Send,
        // Requests or DropConnection.
        handler_(*this, r);
      }
    }
  }

  Handler handler_;
  SOCKET listen_ = INVALID_SOCKET, conn_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> acceptAgain_{false};
  std::atomic<int> connections_{0};
  // mutex_ guards requests_ and interleaved_; sendMutex_ guards conn_ and each send.
  std::mutex mutex_, sendMutex_;
  std::vector<FakeRequest> requests_;
  std::string interleaved_;
};
