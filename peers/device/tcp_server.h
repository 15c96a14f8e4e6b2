// A TCP listener that runs each accepted connection on a thread of its own; Stop ends them all.
#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/socket.h"

class TcpServer {
 public:
  // The handler owns the connection until it returns; the server closes the socket after.
  using Handler = std::function<void(SOCKET, const sockaddr_in& peer, const std::atomic<bool>& stop)>;

  ~TcpServer() { Stop(); }
  bool Start(const std::string& addr, int port, Handler handler, std::string* error);
  int Port() const { return port_; }
  void Stop();

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void AcceptLoop();
  void Reap(bool all);

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  std::list<std::unique_ptr<Connection>> connections_;  // accept thread only, then Stop
};
