/*
 * Derives a machine identifier from a network adapter's MAC address. PickMachineAddress prefers
 * physical adapters, then takes any other, skipping loopback, non-6-byte and all-zero addresses.
 * GetMachineId formats the pick as colon-separated hex and caches it under a mutex. An empty
 * result is not cached, so the next call tries again.
 */
#include "foundation/kivo/machine_id.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace KivoUtil {

namespace {

bool Usable(const NetworkAdapter& a) {
  if (a.loopback || a.macLength != 6) return false;
  for (uint8_t b : a.mac)
    if (b != 0) return true;
  return false;
}

}  // namespace

bool PickMachineAddress(const std::vector<NetworkAdapter>& adapters, uint8_t address[6]) {
  for (bool wantPhysical : {true, false}) {
    for (const NetworkAdapter& a : adapters) {
      if (!Usable(a) || (wantPhysical && !a.physical)) continue;
      std::memcpy(address, a.mac, 6);
      return true;
    }
  }
  return false;
}

std::string FormatMachineId(const uint8_t address[6]) {
  char text[32];
  snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2], address[3],
           address[4], address[5]);
  return text;
}

std::string GetMachineId() {
  struct Cache {
    std::mutex lock;
    std::string id;
  };
  // Never destroyed: the log worker may still ask while the process exits.
  static Cache* cache = new Cache;
  std::lock_guard<std::mutex> hold(cache->lock);
  if (cache->id.empty()) {
    uint8_t address[6];
    if (PickMachineAddress(ListNetworkAdapters(), address)) cache->id = FormatMachineId(address);
  }
  return cache->id;
}

int GetMachineIdBits(MachineIdBits& bits) {
  uint8_t a[6];
  if (!PickMachineAddress(ListNetworkAdapters(), a)) return -1;
  // Bytes are packed low byte first: 02:FC:00:00:00:01 gives first4 0x0000FC02 and last2 0x0100.
  // This function reads the adapters on each call and does not use GetMachineId's cache.
  bits.first4 = static_cast<uint32_t>(a[0]) | static_cast<uint32_t>(a[1]) << 8 | static_cast<uint32_t>(a[2]) << 16 |
                static_cast<uint32_t>(a[3]) << 24;
  bits.last2 = static_cast<uint16_t>(a[4] | a[5] << 8);
  return 0;
}

}  // namespace KivoUtil
