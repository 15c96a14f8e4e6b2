// The machine id sent with every uploaded log message: the hardware address of the machine's
// network card as "XX:XX:XX:XX:XX:XX". Cards backed by a device come first, in interface order;
// loopback and interfaces without a six-byte address never count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/network_adapters.h"

namespace KivoUtil {

struct MachineIdBits {
  uint32_t first4 = 0;  // the first four address bytes, little-endian
  uint16_t last2 = 0;   // the last two, little-endian
};

// The address of the card chosen from `adapters`; false when none qualifies.
bool PickMachineAddress(const std::vector<NetworkAdapter>& adapters, uint8_t address[6]);
std::string FormatMachineId(const uint8_t address[6]);

// Computed on first use and kept; while the machine has no card it is empty and asked again.
std::string GetMachineId();
// 0 with the bits filled, -1 when the machine has no card.
int GetMachineIdBits(MachineIdBits& bits);

}  // namespace KivoUtil
