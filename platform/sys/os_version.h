// The operating system's version record in the shape of OSVERSIONINFOEX, with the two further
// facts its name is told by (native processor architecture, Server 2003 R2).
#pragma once
#include <cstdint>

constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
constexpr uint8_t VER_NT_WORKSTATION = 1;
constexpr uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
constexpr uint8_t VER_NT_SERVER = 3;
constexpr uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;

struct OsVersionRecord {
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;
  uint8_t productType = 0;
  uint16_t processorArchitecture = 0;
  bool serverR2 = false;  // GetSystemMetrics(SM_SERVERR2) != 0
};

// Fills the record with the version the system reports to the program; false when there is
// none. This system is not Windows and has no Windows version to report, so it answers false:
// the kernel's own release number would read as an unrelated Windows version.
bool GetOsVersionRecord(OsVersionRecord* record);
