/*
 * Wraps POSIX sockets for the peer. OpenBound creates an IPv4 socket with SO_REUSEADDR, binds it
 * and reports the port it got, and the TCP and UDP openers build on it. WaitReadable and SendAll
 * bound their waits with poll. SendAll sends without blocking and waits for writability until a
 * deadline on the monotonic clock.
 */
#include "peers/device/net_util.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/tick.h"

namespace {

// On any failure the socket is closed and *error says why, so error must not be null; boundPort
// may be. The port goes through uint16_t, so callers keep it within 0..65535.
SOCKET OpenBound(int type, const std::string& addr, int port, int* boundPort, std::string* error) {
  SOCKET s = socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) {
    *error = std::string("socket: ") + std::strerror(errno);
    return INVALID_SOCKET;
  }
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1) {
    *error = "bad address " + addr;
    closesocket(s);
    return INVALID_SOCKET;
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    *error = "bind " + addr + ":" + std::to_string(port) + ": " + std::strerror(errno);
    closesocket(s);
    return INVALID_SOCKET;
  }
  socklen_t len = sizeof a;
  // Reads back the bound address, so that with port 0 *boundPort gets the port the system
  // assigned.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  if (boundPort) *boundPort = ntohs(a.sin_port);
  return s;
}

}  // namespace

SOCKET OpenTcpListener(const std::string& addr, int port, int* boundPort, std::string* error) {
  SOCKET s = OpenBound(SOCK_STREAM, addr, port, boundPort, error);
  // A backlog of 16 pending connections; a listen failure closes the bound socket, like the other
  // failures.
  if (s != INVALID_SOCKET && listen(s, 16) != 0) {
    *error = std::string("listen: ") + std::strerror(errno);
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

SOCKET OpenUdpSocket(const std::string& addr, int port, int* boundPort, std::string* error) {
  return OpenBound(SOCK_DGRAM, addr, port, boundPort, error);
}

int WaitReadable(SOCKET s, int timeoutMs) {
  pollfd p{s, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  // An interrupted poll counts as a time-out, so callers simply wait again.
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  return 1;
}

bool SendAll(SOCKET s, const void* data, size_t size, int timeoutMs) {
  const char* p = static_cast<const char*>(data);
  uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(timeoutMs);
  while (size > 0) {
    // MSG_DONTWAIT keeps each send from blocking past the deadline; MSG_NOSIGNAL turns a closed
    // peer into an error instead of SIGPIPE.
    ssize_t n = send(s, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    // A zero return or a would-block or interrupted send falls through to waiting for POLLOUT
    // until the deadline.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    uint64_t now = MonotonicMs();
    if (now >= deadline) return false;
    pollfd w{s, POLLOUT, 0};
    // The poll result is not checked: the loop retries the send, and the deadline check ends it.
    poll(&w, 1, static_cast<int>(deadline - now));
  }
  return true;
}

std::string AddressText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

void CloseSocket(SOCKET* s) {
  if (*s != INVALID_SOCKET) closesocket(*s);
  *s = INVALID_SOCKET;
}
