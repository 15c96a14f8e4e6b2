// The controller module: carries the user's input messages to the device, over one TCP
// connection opened with the handshake, or as UDP datagrams to every route address and then to
// the device's controller address.
#pragma once
#include <vector>

#include "platform/net/socket.h"
#include "player/core/zv_types.h"

// The first bytes on a TCP connection: its length, "ZVCtrlV01", 0.
constexpr unsigned char kControllerHandshake[11] = {0x0B, 'Z', 'V', 'C', 't', 'r', 'l', 'V', '0', '1', 0x00};

// Fills the record with the controller's operations.
void controller_fill_module(zv_module* module);

// start(arg): arg is a const std::vector<sockaddr_in>* route list, or NULL. 0, or -1 when the
// device's address cannot be had or may not be sent to.
int controller_start(void* routes);
// Ends the thread (waiting for it) and empties the destination list.
int controller_stop(void* arg);
// ZV_IOCTL_CTRL_SENDMSG queues one message (at most 84 bytes) while the thread runs; -1 for any
// other command, else 0.
int controller_ioctl(int cmd, void* data, int len);

// A destination may be sent to: IPv4, not unspecified, broadcast or multicast.
bool controller_address_usable(const sockaddr_in& address);
// Every usable route address that differs from the server (in list order), then the server.
std::vector<sockaddr_in> controller_build_destinations(const std::vector<sockaddr_in>* routes,
                                                       const sockaddr_in& server);
