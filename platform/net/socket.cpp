#include "platform/net/socket.h"

#include <netdb.h>
#include <unistd.h>

#include <cstring>

int closesocket(SOCKET s) { return close(s); }

uint32_t ResolveIPv4(const std::string& host) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return a.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return INADDR_NONE;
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
