// Sockets, as the Winsock calls of the system expect them: BSD sockets plus a few helpers.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>

typedef int SOCKET;
constexpr SOCKET INVALID_SOCKET = -1;

int closesocket(SOCKET s);
// Dotted IPv4 text, else the first IPv4 address of a name lookup; INADDR_NONE (network order
// all ones) when neither works.
uint32_t ResolveIPv4(const std::string& host);
// Connects a TCP socket, watching the attempt in short slices so that `stopRequested` can end
// it; false with errno set (ECANCELED when stopped). The socket stays blocking afterwards.
bool ConnectStoppable(SOCKET s, const sockaddr_in& to, const std::function<bool()>& stopRequested);
// "a.b.c.d" of an address in network order.
std::string IPv4ToText(uint32_t addrNetworkOrder);
// Strict dotted IPv4 text: four decimal parts 0-255 and nothing else (no names, no short forms).
bool ParseIPv4(const std::string& text, uint32_t* addrNetworkOrder);
// The FIONBIO switch: sends and receives return at once instead of waiting.
bool SetNonBlocking(SOCKET s, bool on);
// Waits until a datagram or a connection can be read; false on time-out or error.
bool WaitSocketReadable(SOCKET s, int timeoutMs);
// Sends small writes at once (no Nagle delay) on a TCP socket; false when it cannot be set.
bool SetTcpNoDelay(SOCKET s);
// Acknowledges what arrives at once again on a TCP socket that has just sent: a send soon after a
// receive makes the kernel hold acknowledgements back (to carry them on a reply), and a peer whose
// Nagle algorithm waits for that acknowledgement stops sending meanwhile. Not permanent: call it
// after each send. False when it cannot be set.
bool SetTcpQuickAck(SOCKET s);
