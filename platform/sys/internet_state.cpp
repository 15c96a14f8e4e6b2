/*
 * True when any non-loopback interface holds an IPv4 address other than 0.0.0.0.
 */
#include "platform/sys/internet_state.h"

#include "platform/sys/network_adapters.h"

bool InternetGetConnectedState() {
  for (const NetworkAdapter& a : ListNetworkAdapters())
    if (!a.loopback && a.ipAddress != "0.0.0.0") return true;
  return false;
}
