// The machine's network interfaces as the kernel reports them, in the role of the IP Helper's
// adapter list: name, index, hardware address, first IPv4 address and gateway of each.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct NetworkAdapter {
  std::string name;                // interface name, e.g. "eth0"
  unsigned index = 0;              // interface index, the system's order
  uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
  int macLength = 0;               // bytes of `mac` the interface has (0: no hardware address)
  std::string ipAddress = "0.0.0.0";  // first IPv4 address, "0.0.0.0" when there is none
  std::string gateway = "0.0.0.0";    // gateway of its first routed entry, "0.0.0.0" when none
  bool loopback = false;
  bool physical = false;           // backed by a device (IsPhysicalInterface)
};

// Every interface, ordered by interface index. Empty when the kernel cannot be asked.
std::vector<NetworkAdapter> ListNetworkAdapters();

// True when the interface is backed by a device (/sys/class/net/<name>/device exists): virtual
// interfaces (loopback, bridges, tunnels, veth) have none. A name that is not one plain file
// name is never physical.
bool IsPhysicalInterface(const std::string& name);

// Interface name -> gateway ("a.b.c.d") from the text of the kernel's IPv4 routing table
// (/proc/net/route). Per interface the default route's gateway wins, else its first entry that
// has a gateway.
std::vector<std::pair<std::string, std::string>> ParseRouteTable(const std::string& text);
