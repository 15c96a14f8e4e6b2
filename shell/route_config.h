// Network routes that the pages ask for (setRouteCfg): a destination whose "255" parts mark the
// host part of the network, reached through a gateway. The route is added by `ip route add`,
// started from a word vector after every address has been checked, so no page text ever reaches
// a shell.
//
//   std::string message;
//   RouteResult r = AddRoute("10.0.0.1", "172.16.255.255", &message);   // 172.16.0.0/16 via 10.0.0.1
//
#pragma once
#include <string>
#include <vector>

enum class RouteResult {
  Added,
  Invalid,       // an address was malformed, or the "255" parts do not form a mask
  NotPermitted,  // the program lacks the right to change routes
  Failed,        // `ip` ran and refused (for example an unreachable gateway or an existing route)
};

constexpr int kRouteCommandTimeoutMs = 10000;  // a hang guard; `ip` answers at once

// The network "a.b.c.d/len" for a destination: each "255" part gives network 0 and mask 0, any
// other part (0-254) is kept with mask 255. False when it is not four decimal parts or the mask
// is not contiguous.
bool RouteNetworkOf(const std::string& destination, std::string* network);
// The words of the `ip` command (ipCommand then "route add NETWORK via GATEWAY"); false with the
// reason for an invalid gateway or destination.
bool BuildRouteCommand(const std::string& gateway, const std::string& destination,
                       const std::vector<std::string>& ipCommand, std::vector<std::string>* words,
                       std::string* reason);
// The system's `ip` program.
std::vector<std::string> DefaultIpCommand();
// Adds the route and waits for `ip`; *message says what happened in words for the log.
RouteResult AddRoute(const std::string& gateway, const std::string& destination, std::string* message,
                     const std::vector<std::string>& ipCommand = DefaultIpCommand());
