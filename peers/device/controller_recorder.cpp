/*
 * Records what a controller sends to one port over UDP and TCP as JSON lines in the RecordLog, and
 * never answers. Start opens both sockets and runs Loop on its own thread. Stop sets stop_, joins
 * the thread and only then closes the sockets, so Loop never polls a closed socket. Loop polls the
 * UDP socket, the listener and every accepted connection with a 200 ms timeout, so stop_ is
 * noticed within about that time. Each connection buffers its bytes until the handshake and then
 * until each complete message.
 */
#include "peers/device/controller_recorder.h"

#include <poll.h>

#include <cstring>
#include <vector>

#include "peers/device/net_util.h"

namespace {

constexpr size_t kHandshakeSize = 11;
// Compared byte for byte with the first 11 bytes received. A mismatch is recorded with valid false
// and the connection is dropped.
constexpr uint8_t kHandshake[kHandshakeSize] = {0x0B, 'Z', 'V', 'C', 't', 'r', 'l',
                                                'V',  '0', '1', 0x00};
// When 16 connections are already open, a new one is accepted and closed at once, and nothing is
// recorded.
constexpr size_t kMaxTcpConnections = 16;
// The size field counts the whole message, its own two bytes included, so 00 05 followed by three
// bytes is one 5-byte message.
constexpr size_t kMinMessage = 4, kMaxMessage = 1024;

struct TcpPeer {
  SOCKET s;
  int id;
  std::string from;
  bool handshaken = false;
  std::vector<uint8_t> pending;
};

}  // namespace

bool ControllerRecorder::Start(const std::string& addr, int port, std::string* error) {
  // With port 0 the TCP listener picks a port and UDP takes the same one; a few tries.
  for (int attempt = 0; attempt < 20 && udp_ == INVALID_SOCKET; ++attempt) {
    CloseSocket(&tcp_);
    tcp_ = OpenTcpListener(addr, port, &port_, error);
    if (tcp_ == INVALID_SOCKET) return false;
    udp_ = OpenUdpSocket(addr, port_, nullptr, error);
    if (port != 0) break;
  }
  if (udp_ == INVALID_SOCKET) {
    CloseSocket(&tcp_);
    return false;
  }
  // The thread uses this object, so the destructor calls Stop, which joins the thread before any
  // member is destroyed.
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void ControllerRecorder::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  CloseSocket(&udp_);
  CloseSocket(&tcp_);
}

void ControllerRecorder::Loop() {
  std::vector<TcpPeer> peers;
  int nextId = 1;
  std::vector<uint8_t> buf(65536);
  // Records the close, closes the socket and erases the entry, so i must still index peers.
  auto drop = [&](size_t i) {
    record_->Write(JsonLine().Str("kind", "ctrl_tcp_close").Int("conn", peers[i].id));
    closesocket(peers[i].s);
    peers.erase(peers.begin() + static_cast<long>(i));
  };
  while (!stop_) {
    // Entry 0 is UDP, entry 1 is the listener, and entry k from 2 on is peers[k-2].
    std::vector<pollfd> fds = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
    for (const TcpPeer& p : peers) fds.push_back({p.s, POLLIN, 0});
    // On a timeout or an error the loop goes round again and checks stop_.
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(udp_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      // An empty datagram is also recorded, with empty hex.
      if (n >= 0)
        record_->Write(JsonLine()
                           .Str("kind", "ctrl_udp")
                           .Str("from", AddressText(from))
                           .Str("hex", HexOf(buf.data(), static_cast<size_t>(n))));
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      SOCKET s = accept(tcp_, reinterpret_cast<sockaddr*>(&from), &len);
      if (s != INVALID_SOCKET && peers.size() >= kMaxTcpConnections) {
        closesocket(s);
      } else if (s != INVALID_SOCKET) {
        peers.push_back(TcpPeer{s, nextId++, AddressText(from), false, {}});
        record_->Write(JsonLine()
                           .Str("kind", "ctrl_tcp_open")
                           .Int("conn", peers.back().id)
                           .Str("from", peers.back().from));
      }
    }
    // Walk the connections polled this round (new ones are polled next round), last first so
    // that dropping one keeps the indices of the others.
    for (size_t k = fds.size(); k-- > 2;) {
      const size_t i = k - 2;
      // A hang-up or error also goes to recv, which then returns 0 or less and drops the
      // connection.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      TcpPeer& p = peers[i];
      ssize_t n = recv(p.s, buf.data(), buf.size(), 0);
      if (n <= 0) {
        drop(i);
        continue;
      }
      p.pending.insert(p.pending.end(), buf.begin(), buf.begin() + n);
      bool bad = false;
      if (!p.handshaken && p.pending.size() >= kHandshakeSize) {
        const bool valid = std::memcmp(p.pending.data(), kHandshake, kHandshakeSize) == 0;
        record_->Write(JsonLine()
                           .Str("kind", "ctrl_tcp_handshake")
                           .Int("conn", p.id)
                           .Bool("valid", valid)
                           .Str("hex", HexOf(p.pending.data(), kHandshakeSize)));
        p.pending.erase(p.pending.begin(), p.pending.begin() + kHandshakeSize);
        p.handshaken = true;
        bad = !valid;
      }
      // One read can carry several messages; each complete one is recorded and removed from the
      // front of the buffer.
      while (!bad && p.handshaken && p.pending.size() >= 2) {
        const size_t size = static_cast<size_t>(p.pending[0]) << 8 | p.pending[1];
        // An out-of-range size makes the rest of the stream unframeable, so everything still
        // buffered is recorded once and the connection is dropped.
        if (size < kMinMessage || size > kMaxMessage) {
          record_->Write(JsonLine()
                             .Str("kind", "ctrl_tcp_bad")
                             .Int("conn", p.id)
                             .Str("hex", HexOf(p.pending.data(), p.pending.size())));
          bad = true;
          break;
        }
        if (p.pending.size() < size) break;
        record_->Write(JsonLine()
                           .Str("kind", "ctrl_tcp")
                           .Int("conn", p.id)
                           .Str("hex", HexOf(p.pending.data(), size)));
        p.pending.erase(p.pending.begin(), p.pending.begin() + static_cast<long>(size));
      }
      if (bad) drop(i);
    }
  }
  // Connections still open at stop are closed without a close record.
  for (TcpPeer& p : peers) closesocket(p.s);
}
