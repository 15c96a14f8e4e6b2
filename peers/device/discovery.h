// The device's discovery responder: answers the probe word with "tag:key[:extra]" and records
// the token messages that follow.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "peers/device/options.h"
#include "peers/device/record_log.h"
#include "platform/net/socket.h"

class DiscoveryResponder {
 public:
  DiscoveryResponder(const PeerOptions& options, RecordLog* record)
      : options_(options), record_(record) {}
  ~DiscoveryResponder() { Stop(); }
  bool Start(const std::string& addr, int port, std::string* error);
  int Port() const { return port_; }
  void Stop();

 private:
  void Loop();
  const PeerOptions& options_;
  RecordLog* record_;
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
