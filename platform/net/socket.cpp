/*
 * Implements the BSD-socket helpers declared in socket.h: closing, TCP options, IPv4 text
 * conversion and lookup, non-blocking mode, a readability wait, and a connect that can be stopped.
 * Each function works on the socket it is given and keeps no state between calls.
 */
#include "platform/net/socket.h"

#include <netinet/tcp.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int closesocket(SOCKET s) { return close(s); }

bool SetTcpNoDelay(SOCKET s) {
  int on = 1;
  return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool SetTcpQuickAck(SOCKET s) {
  int on = 1;
  return setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on) == 0;
}

uint32_t ResolveIPv4(const std::string& host) {
  in_addr a{};
  // Dotted text is taken first, so a literal address needs no name lookup.
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return a.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return INADDR_NONE;
  // The hints allow only AF_INET, so the first result is a sockaddr_in.
  uint32_t addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return addr;
}

std::string IPv4ToText(uint32_t addrNetworkOrder) {
  in_addr a{};
  a.s_addr = addrNetworkOrder;
  char buf[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return buf;
}

bool ParseIPv4(const std::string& text, uint32_t* addrNetworkOrder) {
  in_addr a{};
  if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *addrNetworkOrder = a.s_addr;
  return true;
}

bool SetNonBlocking(SOCKET s, bool on) {
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool WaitSocketReadable(SOCKET s, int timeoutMs) {
  pollfd p{s, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

bool ConnectStoppable(SOCKET s, const sockaddr_in& to, const std::function<bool()>& stopRequested) {
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  int rc = connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // EINPROGRESS means the non-blocking attempt is under way; any other error ends with connect's
  // errno.
  if (rc != 0 && errno != EINPROGRESS) return false;
  while (rc != 0) {
    if (stopRequested && stopRequested()) {
      errno = ECANCELED;
      return false;
    }
    pollfd pfd{s, POLLOUT, 0};
    // The 100 ms slices let stopRequested be checked about ten times a second.
    int n = poll(&pfd, 1, 100);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) {
      int error = 0;
      socklen_t len = sizeof error;
      // SO_ERROR holds the attempt's outcome once the socket turns writable.
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return false;
      if (error != 0) {
        errno = error;
        return false;
      }
      rc = 0;
    }
  }
  // Putting back the saved flags makes the socket blocking again.
  return fcntl(s, F_SETFL, flags) == 0;
}
