#include "peers/device/tcp_server.h"

#include "peers/device/net_util.h"

namespace {
constexpr size_t kMaxConnections = 32;
}

bool TcpServer::Start(const std::string& addr, int port, Handler handler, std::string* error) {
  listener_ = OpenTcpListener(addr, port, &port_, error);
  if (listener_ == INVALID_SOCKET) return false;
  handler_ = std::move(handler);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void TcpServer::Stop() {
  stop_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  Reap(true);
  CloseSocket(&listener_);
}

void TcpServer::Reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || (*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void TcpServer::AcceptLoop() {
  while (!stop_) {
    Reap(false);
    if (WaitReadable(listener_, 200) <= 0) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    SOCKET s = accept(listener_, reinterpret_cast<sockaddr*>(&peer), &len);
    if (s == INVALID_SOCKET) continue;
    if (connections_.size() >= kMaxConnections) {
      closesocket(s);
      continue;
    }
    auto c = std::make_unique<Connection>();
    Connection* raw = c.get();
    c->thread = std::thread([this, s, peer, raw] {
      handler_(s, peer, stop_);
      closesocket(s);
      raw->done = true;
    });
    connections_.push_back(std::move(c));
  }
}
