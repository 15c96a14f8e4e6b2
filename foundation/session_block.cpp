/*
 * Converts PlayerSessionBlock to a fixed 1944-byte little-endian layout and back. Six 32-bit
 * numbers fill bytes 0 to 23, followed by nine UTF-16 text slots. ForEachText holds the slot
 * offsets once, so encoding and decoding share one layout. Decoding reads only the first
 * kSessionBlockSize bytes and ends every text inside its slot.
 */
#include "foundation/session_block.h"

#include <cstring>

namespace {

void PutU32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* b, size_t off) {
  return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
template <size_t N>
void PutText(std::vector<uint8_t>& b, size_t off, const char16_t (&slot)[N]) {
  for (size_t i = 0; i < N; ++i) {
    b[off + 2 * i] = static_cast<uint8_t>(slot[i] & 0xFF);
    b[off + 2 * i + 1] = static_cast<uint8_t>(slot[i] >> 8);
  }
}
template <size_t N>
void GetText(const uint8_t* b, size_t off, char16_t (&slot)[N]) {
  for (size_t i = 0; i < N; ++i) slot[i] = static_cast<char16_t>(b[off + 2 * i] | (b[off + 2 * i + 1] << 8));
  slot[N - 1] = u'\0';  // a text from outside always ends inside its slot
}

// Field offsets of the block; the texts follow the six numbers.
template <typename Visit>
void ForEachText(PlayerSessionBlock& s, Visit visit) {
  // Each slot takes two bytes per unit: deviceId's 256 units run from 24 to 536, and idx's 64
  // units from 1816 end at 1944, which is kSessionBlockSize.
  visit(24, s.deviceId);
  visit(536, s.host);
  visit(792, s.user);
  visit(920, s.password);
  visit(1048, s.deviceName);
  visit(1304, s.localAddr);
  visit(1432, s.snapAddr);
  visit(1688, s.hostAddr);
  visit(1816, s.idx);
}

}  // namespace

std::vector<uint8_t> EncodeSessionBlock(const PlayerSessionBlock& block) {
  std::vector<uint8_t> b(kSessionBlockSize, 0);
  PutU32(b, 0, static_cast<uint32_t>(block.rtspPort));
  PutU32(b, 4, static_cast<uint32_t>(block.controlPort));
  PutU32(b, 8, static_cast<uint32_t>(block.idleLimit));
  PutU32(b, 12, block.registerTag);
  PutU32(b, 16, static_cast<uint32_t>(block.channelPort));
  PutU32(b, 20, static_cast<uint32_t>(block.orientation));
  // The cast only lets the shared visitor run; PutText reads the slots and never writes them.
  ForEachText(const_cast<PlayerSessionBlock&>(block), [&](size_t off, auto& slot) { PutText(b, off, slot); });
  return b;
}

bool DecodeSessionBlock(const uint8_t* bytes, size_t size, PlayerSessionBlock* block) {
  // Returns false with *block untouched for null pointers or fewer than 1944 bytes.
  if (!bytes || size < kSessionBlockSize || !block) return false;
  // The whole struct is zeroed before any field is filled.
  memset(block, 0, sizeof(*block));
  block->rtspPort = static_cast<int32_t>(GetU32(bytes, 0));
  block->controlPort = static_cast<int32_t>(GetU32(bytes, 4));
  block->idleLimit = static_cast<int32_t>(GetU32(bytes, 8));
  block->registerTag = GetU32(bytes, 12);
  block->channelPort = static_cast<int32_t>(GetU32(bytes, 16));
  block->orientation = static_cast<int32_t>(GetU32(bytes, 20));
  ForEachText(*block, [&](size_t off, auto& slot) { GetText(bytes, off, slot); });
  return true;
}
