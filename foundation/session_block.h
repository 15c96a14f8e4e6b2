// The session record of one device that the main window hands to a player process, and the
// bytes of the launch message that carries it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlayerSessionBlock {
  int32_t rtspPort;      // 0
  int32_t controlPort;   // 4
  int32_t idleLimit;     // 8: seconds, 0 = the player's default
  uint32_t registerTag;  // 12: always 0, echoed with WM_PLAYER_REGISTER
  int32_t channelPort;   // 16
  int32_t orientation;   // 20
  char16_t deviceId[256];   // 24
  char16_t host[128];       // 536
  char16_t user[64];        // 792
  char16_t password[64];    // 920
  char16_t deviceName[128]; // 1048
  char16_t localAddr[64];   // 1304: "l_ip"
  char16_t snapAddr[128];   // 1432: "snap_ch"
  char16_t hostAddr[64];    // 1688: "hIp"
  char16_t idx[64];         // 1816
};

constexpr size_t kSessionBlockSize = 1944;
constexpr size_t kLaunchHeaderSize = 1952;
// The longest route text (UTF-16 units, terminator included) a player accepts.
constexpr uint32_t kMaxRouteUnits = 4096;

// Little-endian bytes at the fixed offsets, and back.
std::vector<uint8_t> EncodeSessionBlock(const PlayerSessionBlock& block);
bool DecodeSessionBlock(const uint8_t* bytes, size_t size, PlayerSessionBlock* block);

// Copies a text into a fixed slot with its terminator; false (slot untouched) when it is too long.
template <size_t N>
bool SetSessionText(char16_t (&slot)[N], const std::u16string& text) {
  if (text.size() + 1 > N) return false;
  for (size_t i = 0; i < N; ++i) slot[i] = i < text.size() ? text[i] : u'\0';
  return true;
}
template <size_t N>
std::u16string SessionText(const char16_t (&slot)[N]) {
  size_t n = 0;
  while (n < N && slot[n]) ++n;
  return std::u16string(slot, n);
}
