/*
 * Runs a UDP discovery responder on its own thread. Start opens the socket and launches Loop,
 * which waits for datagrams until Stop sets the flag, joins the thread and closes the socket. A
 * datagram equal to the probe word is answered with the tag:key[:extra] reply sent back to its
 * sender. A datagram with the token prefix is recorded with the text after the prefix, and any
 * other is recorded as hex.
 */
#include "peers/device/discovery.h"

#include <vector>

#include "peers/device/net_util.h"

namespace {
const std::string kProbe = "zorvane";
const std::string kTokenPrefix = "zvtoken:";
}  // namespace

bool DiscoveryResponder::Start(const std::string& addr, int port, std::string* error) {
  socket_ = OpenUdpSocket(addr, port, &port_, error);
  if (socket_ == INVALID_SOCKET) return false;
  // The thread starts only after the socket is open, because Loop reads socket_ from its first
  // pass.
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void DiscoveryResponder::Stop() {
  // The flag is set before the join so Loop leaves within one 200 ms wait; the socket is closed
  // only after the join.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  CloseSocket(&socket_);
}

void DiscoveryResponder::Loop() {
  std::vector<char> buf(2048);
  // The reply is built once per Start, so option changes made later are not sent.
  std::string reply = options_.discoveryTag + ":" + options_.discoveryKey;
  if (!options_.discoveryExtra.empty()) reply += ":" + options_.discoveryExtra;
  while (!stop_) {
    if (WaitReadable(socket_, 200) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // Datagrams longer than the 2048-byte buffer arrive cut to its size.
    ssize_t n = recvfrom(socket_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    const std::string text(buf.data(), static_cast<size_t>(n));
    // Only an exact match counts: the probe word followed by a newline goes to the last branch.
    if (text == kProbe) {
      record_->Write(JsonLine().Str("kind", "discovery_probe").Str("from", AddressText(from)));
      sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
    } else if (text.compare(0, kTokenPrefix.size(), kTokenPrefix) == 0) {
      record_->Write(JsonLine()
                         .Str("kind", "discovery_token")
                         .Str("from", AddressText(from))
                         .Str("token", text.substr(kTokenPrefix.size())));
    } else {
      record_->Write(JsonLine()
                         .Str("kind", "discovery_other")
                         .Str("from", AddressText(from))
                         .Str("hex", HexOf(text)));
    }
  }
}
