// The device's controller port: records every UDP datagram, and on TCP the 11-byte handshake
// and then each message (split by its 16-bit big-endian size field). Nothing is answered.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "peers/device/record_log.h"
#include "platform/net/socket.h"

class ControllerRecorder {
 public:
  explicit ControllerRecorder(RecordLog* record) : record_(record) {}
  ~ControllerRecorder() { Stop(); }
  // Binds UDP and TCP on the same port (port 0: one free for both).
  bool Start(const std::string& addr, int port, std::string* error);
  int Port() const { return port_; }
  void Stop();

 private:
  void Loop();
  RecordLog* record_;
  SOCKET udp_ = INVALID_SOCKET, tcp_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
