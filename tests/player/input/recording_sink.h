// A sink for InputSender that keeps every message it is given, for tests without a device.
#pragma once
#include <cstdint>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/types.h"
#include "player/input/input_sender.h"

using Bytes = std::vector<uint8_t>;

// The mutex guards the list because the sink can be called from a sender thread, such as the text
// thread, while the test reads.
class RecordingSink {
 public:
  InputSender::Sink Sink() {
    // The lambda holds this, so the sink must outlive every InputSender given it; it returns 0 for
    // every message.
    return [this](const uint8_t* bytes, int length) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_messages.emplace_back(bytes, bytes + length);
      return 0;
    };
  }
  // Swaps the list out, so each call returns only what arrived since the previous one.
  std::vector<Bytes> Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Bytes> out;
    out.swap(m_messages);
    return out;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages.size();
  }

 private:
  std::mutex m_lock;
  std::vector<Bytes> m_messages;
};

inline uint16_t Be16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Builds the exact bytes of a message from (offset, 16-bit big-endian value) pairs.
inline Bytes Message(size_t size, uint8_t type, std::vector<std::pair<size_t, uint16_t>> fields16,
                     std::vector<std::pair<size_t, uint8_t>> fields8 = {}) {
  // Bytes 0–1 hold the total size big-endian, byte 2 the type, all else zero except the given
  // fields. ButtonMsg(1, 100, 50, 480, 854) gives 00 14 02 00 01 01 00 00 00 64 00 32 … 01 E0 03
  // 56.
  Bytes b(size, 0);
  b[0] = static_cast<uint8_t>(size >> 8);
  b[1] = static_cast<uint8_t>(size & 0xFF);
  b[2] = type;
  for (auto& f : fields16) {
    b[f.first] = static_cast<uint8_t>(f.second >> 8);
    b[f.first + 1] = static_cast<uint8_t>(f.second & 0xFF);
  }
  // Byte fields are written after the 16-bit ones, so they win where both touch one byte.
  for (auto& f : fields8) b[f.first] = f.second;
  return b;
}
inline Bytes ButtonMsg(uint8_t pressed, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  return Message(20, 2, {{8, x}, {10, y}, {16, w}, {18, h}}, {{4, pressed}, {5, 1}});
}
inline Bytes MotionMsg(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  return Message(20, 3, {{8, x}, {10, y}, {16, w}, {18, h}});
}
inline Bytes TouchMsg(uint16_t action, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t w, uint16_t h) {
  // Field 4 is the constant 2; x of both fingers at 6 and 8, their y at 16 and 18, the action at
  // 26 and the picture size at 28.
  return Message(32, 8, {{4, 2}, {6, x0}, {8, x1}, {16, y0}, {18, y1}, {26, action}, {28, w}, {30, h}});
}
inline Bytes CommandMsg(uint32_t cls, uint32_t code) {
  // Class and code are cut to 16 bits and written at 6 and 10; the bytes above them stay zero.
  Bytes b = Message(12, 6, {{6, static_cast<uint16_t>(cls)}, {10, static_cast<uint16_t>(code)}});
  return b;
}
// A text message of up to 59 UTF-8 bytes.
inline Bytes TextMsg(const std::string& utf8) {
  // Always 66 bytes; the size fits in byte 1 alone and the length in byte 5, so Be16 at 4 reads it
  // back. The text starts at 6 and the rest stays zero.
  Bytes b(66, 0);
  b[1] = 66;
  b[2] = 5;
  b[5] = static_cast<uint8_t>(utf8.size());
  std::copy(utf8.begin(), utf8.end(), b.begin() + 6);
  return b;
}
// Lower-case hex, as the device peer records datagrams.
inline std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}
inline LPARAM Pos(int x, int y) {
  // Packed as a Windows lParam: x in the low 16 bits, y in the high. Negatives keep their 16-bit
  // two's-complement form, so −5 becomes 0xFFFB.
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}
