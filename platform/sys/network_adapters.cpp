/*
 * Builds the interface list in three passes. getifaddrs yields one record per interface and
 * address family, and FindOrAdd merges these by name, taking the hardware address and index from
 * packet records and the first IPv4 address. Gateways then come from /proc/net/route through
 * ParseRouteTable. Last, each interface is marked physical or not, and the list is ordered by
 * index.
 */
#include "platform/sys/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// RTF_UP and RTF_GATEWAY bits of the route flags field.
constexpr unsigned kRouteFlagUp = 0x1;
constexpr unsigned kRouteFlagGateway = 0x2;

std::string AddressText(in_addr addr) {
  char text[INET_ADDRSTRLEN] = {0};
  if (!inet_ntop(AF_INET, &addr, text, sizeof text)) return "0.0.0.0";
  return text;
}

// The pointer returned is valid only until the next call, since push_back may reallocate the
// vector. If the kernel does not know the name, the index is 0.
NetworkAdapter* FindOrAdd(std::vector<NetworkAdapter>& list, const char* name) {
  for (NetworkAdapter& a : list)
    if (a.name == name) return &a;
  NetworkAdapter a;
  a.name = name;
  a.index = if_nametoindex(name);
  list.push_back(a);
  return &list.back();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseRouteTable(const std::string& text) {
  struct Entry {
    std::string gateway;
    bool isDefault;
  };
  std::vector<std::pair<std::string, Entry>> found;
  std::istringstream lines(text);
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (header) {  // "Iface Destination Gateway Flags ..."
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string iface, dest, gw, flags;
    // Lines with fewer than four fields are skipped.
    if (!(fields >> iface >> dest >> gw >> flags)) continue;
    char* end = nullptr;
    unsigned long destValue = std::strtoul(dest.c_str(), &end, 16);
    // Addresses must be exactly eight hex digits, one 32-bit word; anything else skips the line.
    if (*end || dest.size() != 8) continue;
    unsigned long gwValue = std::strtoul(gw.c_str(), &end, 16);
    if (*end || gw.size() != 8) continue;
    unsigned long flagValue = std::strtoul(flags.c_str(), &end, 16);
    if (*end) continue;
    // Only routes that are up and go through a nonzero gateway count.
    if (!(flagValue & kRouteFlagUp) || !(flagValue & kRouteFlagGateway) || gwValue == 0) continue;
    // The kernel prints the address as the 32-bit word it keeps in network order.
    in_addr addr;
    // On a little-endian host, "0101A8C0" parses to 0x0101A8C0, and its bytes in memory read C0 A8
    // 01 01, which is 192.168.1.1.
    addr.s_addr = static_cast<uint32_t>(gwValue);
    Entry e{AddressText(addr), destValue == 0};
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const std::pair<std::string, Entry>& p) { return p.first == iface; });
    if (it == found.end())
      found.emplace_back(iface, e);
    else if (e.isDefault && !it->second.isDefault)
      it->second = e;
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& p : found) out.emplace_back(p.first, p.second.gateway);
  return out;
}

bool IsPhysicalInterface(const std::string& name) {
  // These checks keep the built path one level inside /sys/class/net.
  if (name.empty() || name.size() >= IF_NAMESIZE || name == "." || name == ".." ||
      name.find('/') != std::string::npos)
    return false;
  struct stat st;
  return stat(("/sys/class/net/" + name + "/device").c_str(), &st) == 0;
}

std::vector<NetworkAdapter> ListNetworkAdapters() {
  std::vector<NetworkAdapter> list;
  ifaddrs* addrs = nullptr;
  if (getifaddrs(&addrs) != 0) return list;
  for (ifaddrs* p = addrs; p; p = p->ifa_next) {
    if (!p->ifa_name) continue;
    NetworkAdapter* a = FindOrAdd(list, p->ifa_name);
    if (p->ifa_flags & IFF_LOOPBACK) a->loopback = true;
    if (!p->ifa_addr) continue;
    if (p->ifa_addr->sa_family == AF_PACKET) {
      const sockaddr_ll* ll = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
      // At most six bytes are copied; a longer address is cut to fit `mac`.
      int n = std::min<int>(ll->sll_halen, 6);
      std::memcpy(a->mac, ll->sll_addr, static_cast<size_t>(n));
      a->macLength = n;
      // The packet record's index replaces the if_nametoindex value.
      if (ll->sll_ifindex > 0) a->index = static_cast<unsigned>(ll->sll_ifindex);
    } else if (p->ifa_addr->sa_family == AF_INET && a->ipAddress == "0.0.0.0") {
      a->ipAddress = AddressText(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr);
    }
  }
  freeifaddrs(addrs);

  std::ifstream routeFile("/proc/net/route");
  std::stringstream routeText;
  // An unreadable route table yields empty text and leaves every gateway at 0.0.0.0.
  routeText << routeFile.rdbuf();
  for (const auto& route : ParseRouteTable(routeText.str()))
    for (NetworkAdapter& a : list)
      if (a.name == route.first) a.gateway = route.second;

  for (NetworkAdapter& a : list) a.physical = IsPhysicalInterface(a.name);
  // The stable sort keeps getifaddrs order among equal indexes, such as several 0s.
  std::stable_sort(list.begin(), list.end(),
                   [](const NetworkAdapter& x, const NetworkAdapter& y) { return x.index < y.index; });
  return list;
}
