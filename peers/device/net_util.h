// Small socket helpers of the peer: listeners, bounded waits and complete sends.
#pragma once
#include "platform/net/socket.h"

#include <string>

// A socket bound to addr:port (0 = any port; the port obtained in *boundPort), SO_REUSEADDR set.
SOCKET OpenTcpListener(const std::string& addr, int port, int* boundPort, std::string* error);
SOCKET OpenUdpSocket(const std::string& addr, int port, int* boundPort, std::string* error);
// 1 when readable, 0 on time-out, -1 on error.
int WaitReadable(SOCKET s, int timeoutMs);
// Sends every byte within timeoutMs; false on error or time-out.
bool SendAll(SOCKET s, const void* data, size_t size, int timeoutMs);
std::string AddressText(const sockaddr_in& a);  // "a.b.c.d:port"
void CloseSocket(SOCKET* s);
