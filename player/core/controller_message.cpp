/*
 * Builds the controller channel's fixed-layout input messages in a caller-owned buffer and
 * converts received ones to host order. Each Build function starts with Begin, which zeroes all 84
 * bytes and writes the header size from ControllerMessageTypeSize and the type byte. The fields
 * are then stored big-endian with Put16 and Put32, so unwritten gaps stay 0.
 * ControllerMessageToHost reads the type byte and rewrites the known fields in place as native
 * integers.
 */
#include "player/core/controller_message.h"

#include <cstring>

namespace {
void Put16(ControllerMessage* m, int offset, uint16_t value) {
  // Big-endian: 0x1234 becomes bytes 0x12, 0x34.
  m->bytes[offset] = static_cast<uint8_t>(value >> 8);
  m->bytes[offset + 1] = static_cast<uint8_t>(value);
}

void Put32(ControllerMessage* m, int offset, uint32_t value) {
  m->bytes[offset] = static_cast<uint8_t>(value >> 24);
  m->bytes[offset + 1] = static_cast<uint8_t>(value >> 16);
  m->bytes[offset + 2] = static_cast<uint8_t>(value >> 8);
  m->bytes[offset + 3] = static_cast<uint8_t>(value);
}

ControllerMessage* Begin(ControllerMessage* m, int type) {
  memset(m->bytes, 0, sizeof m->bytes);
  // An unknown type gets size 0 in the header.
  Put16(m, 0, static_cast<uint16_t>(ControllerMessageTypeSize(type)));
  m->bytes[2] = static_cast<uint8_t>(type);
  return m;
}

// Big-endian field at `offset` rewritten in host order.
void Swap16(ControllerMessage* m, int offset) {
  // Reads the stored big-endian value and writes it back with memcpy in native layout; on a
  // little-endian host, bytes 0x12, 0x34 become 0x34, 0x12.
  uint16_t value = static_cast<uint16_t>((m->bytes[offset] << 8) | m->bytes[offset + 1]);
  memcpy(m->bytes + offset, &value, sizeof value);
}

void Swap32(ControllerMessage* m, int offset) {
  uint32_t value = (static_cast<uint32_t>(m->bytes[offset]) << 24) | (static_cast<uint32_t>(m->bytes[offset + 1]) << 16) |
                   (static_cast<uint32_t>(m->bytes[offset + 2]) << 8) | m->bytes[offset + 3];
  memcpy(m->bytes + offset, &value, sizeof value);
}
}  // namespace

int ControllerMessageTypeSize(int type) {
  switch (type) {
    case CTRL_MSG_KEYBOARD: return 18;
    case CTRL_MSG_MOUSE_BUTTON:
    case CTRL_MSG_MOUSE_MOTION:
    case CTRL_MSG_MOUSE_WHEEL:
    case CTRL_MSG_MOUSE_BUTTON_EX:
    case CTRL_MSG_QUAD: return 20;
    case CTRL_MSG_TEXT: return 66;
    case CTRL_MSG_COMMAND: return 12;
    case CTRL_MSG_TOUCH: return 32;
    default: return 0;
  }
}

int ControllerMessageSize(const ControllerMessage* m) { return (m->bytes[0] << 8) | m->bytes[1]; }

int ControllerMessageType(const ControllerMessage* m) { return m->bytes[2]; }

ControllerMessage* BuildKeyboardMessage(ControllerMessage* m, uint8_t pressed, uint16_t scan_code, uint32_t key_code,
                                        uint16_t modifiers, uint32_t character) {
  Begin(m, CTRL_MSG_KEYBOARD);
  m->bytes[4] = pressed;
  Put16(m, 6, scan_code);
  Put32(m, 8, key_code);
  Put32(m, 12, character);
  Put16(m, 16, modifiers);
  return m;
}

ControllerMessage* BuildMouseButtonMessage(ControllerMessage* m, uint8_t pressed, uint16_t x, uint16_t y,
                                           uint16_t width, uint16_t height) {
  // The message is built as the extended type with value 1, and then only the type byte is
  // changed. The header size stays right because both types are 20 bytes.
  BuildMouseButtonExMessage(m, pressed, 1, x, y, width, height);
  m->bytes[2] = CTRL_MSG_MOUSE_BUTTON;
  return m;
}

ControllerMessage* BuildMouseButtonExMessage(ControllerMessage* m, uint8_t pressed, uint8_t value, uint16_t x,
                                             uint16_t y, uint16_t width, uint16_t height) {
  Begin(m, CTRL_MSG_MOUSE_BUTTON_EX);
  m->bytes[4] = pressed;
  m->bytes[5] = value;
  Put16(m, 8, x);
  Put16(m, 10, y);
  Put16(m, 16, width);
  Put16(m, 18, height);
  return m;
}

ControllerMessage* BuildMouseMotionMessage(ControllerMessage* m, uint16_t x, uint16_t y, uint16_t width,
                                           uint16_t height) {
  Begin(m, CTRL_MSG_MOUSE_MOTION);
  Put16(m, 8, x);
  Put16(m, 10, y);
  Put16(m, 16, width);
  Put16(m, 18, height);
  return m;
}

// Signed amounts are stored as their 16-bit two's complement, e.g. -1 as 0xFF 0xFF.
ControllerMessage* BuildMouseWheelMessage(ControllerMessage* m, int16_t amount, int16_t second_amount) {
  Begin(m, CTRL_MSG_MOUSE_WHEEL);
  Put16(m, 8, static_cast<uint16_t>(amount));
  Put16(m, 10, static_cast<uint16_t>(second_amount));
  return m;
}

ControllerMessage* BuildTextMessage(ControllerMessage* m, const void* bytes, int count) {
  Begin(m, CTRL_MSG_TEXT);
  if (count < 0) count = 0;
  // 59 is the most that fits after the count at offsets 4-5: 6 + 59 = 65 bytes, inside the 66-byte
  // type size.
  if (count > kTextMessageMaxBytes) count = kTextMessageMaxBytes;
  Put16(m, 4, static_cast<uint16_t>(count));
  if (bytes != nullptr && count > 0) memcpy(m->bytes + 6, bytes, static_cast<size_t>(count));
  return m;
}

ControllerMessage* BuildCommandMessage(ControllerMessage* m, uint32_t command_class, uint32_t code) {
  Begin(m, CTRL_MSG_COMMAND);
  Put32(m, 4, command_class);
  Put32(m, 8, code);
  return m;
}

ControllerMessage* BuildTouchMessage(ControllerMessage* m, uint16_t action, uint16_t width, uint16_t height,
                                     const int touch_x[2], const int touch_y[2]) {
  Begin(m, CTRL_MSG_TOUCH);
  // The pointer count is always 2; a NULL coordinate array leaves its fields at the 0 written by
  // Begin.
  Put16(m, 4, 2);
  if (touch_x != nullptr) {
    Put16(m, 6, static_cast<uint16_t>(touch_x[0]));
    Put16(m, 8, static_cast<uint16_t>(touch_x[1]));
  }
  if (touch_y != nullptr) {
    Put16(m, 16, static_cast<uint16_t>(touch_y[0]));
    Put16(m, 18, static_cast<uint16_t>(touch_y[1]));
  }
  Put16(m, 26, action);
  Put16(m, 28, width);
  Put16(m, 30, height);
  return m;
}

// Four 32-bit fields at offsets 4, 8, 12 and 16 fill the 20 bytes of this type.
ControllerMessage* BuildQuadMessage(ControllerMessage* m, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4) {
  Begin(m, CTRL_MSG_QUAD);
  Put32(m, 4, v1);
  Put32(m, 8, v2);
  Put32(m, 12, v3);
  Put32(m, 16, v4);
  return m;
}

ControllerMessage* ControllerMessageToHost(ControllerMessage* m) {
  if (m == nullptr) return nullptr;
  // Dispatches on the type byte only; the size field in the header stays big-endian.
  switch (m->bytes[2]) {
    case CTRL_MSG_KEYBOARD:
      Swap16(m, 6);
      Swap32(m, 8);
      Swap32(m, 12);
      Swap16(m, 16);
      break;
    case CTRL_MSG_MOUSE_BUTTON:
    case CTRL_MSG_MOUSE_MOTION:
    case CTRL_MSG_MOUSE_WHEEL:
      // Offsets 8 to 18 cover all six 16-bit slots of the 20-byte mouse layout, including 12 and
      // 14, which the builders leave 0.
      for (int offset = 8; offset <= 18; offset += 2) Swap16(m, offset);
      break;
    case CTRL_MSG_TEXT:
      Swap16(m, 4);
      break;
    case CTRL_MSG_COMMAND:
      Swap32(m, 4);
      Swap32(m, 8);
      break;
    default:
      break;
  }
  return m;
}
