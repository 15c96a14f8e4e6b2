// The input messages of the controller channel: a big-endian header {uint16 size, uint8 type, 0}
// and per-type fields at fixed offsets.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  CTRL_MSG_KEYBOARD = 1,
  CTRL_MSG_MOUSE_BUTTON = 2,
  CTRL_MSG_MOUSE_MOTION = 3,
  CTRL_MSG_MOUSE_WHEEL = 4,
  CTRL_MSG_TEXT = 5,
  CTRL_MSG_COMMAND = 6,
  CTRL_MSG_MOUSE_BUTTON_EX = 7,
  CTRL_MSG_TOUCH = 8,
  CTRL_MSG_QUAD = 9,
};

constexpr int kControllerMessageCapacity = 84;  // the largest message the channel carries
constexpr int kTextMessageMaxBytes = 59;

struct ControllerMessage {
  uint8_t bytes[kControllerMessageCapacity];
};

// The size of a message type, 0 for an unknown type.
int ControllerMessageTypeSize(int type);
// The header's size and type fields (big-endian as built).
int ControllerMessageSize(const ControllerMessage* message);
int ControllerMessageType(const ControllerMessage* message);

ControllerMessage* BuildKeyboardMessage(ControllerMessage* message, uint8_t pressed, uint16_t scan_code,
                                        uint32_t key_code, uint16_t modifiers, uint32_t character);
ControllerMessage* BuildMouseButtonMessage(ControllerMessage* message, uint8_t pressed, uint16_t x, uint16_t y,
                                           uint16_t width, uint16_t height);
ControllerMessage* BuildMouseButtonExMessage(ControllerMessage* message, uint8_t pressed, uint8_t value,
                                             uint16_t x, uint16_t y, uint16_t width, uint16_t height);
ControllerMessage* BuildMouseMotionMessage(ControllerMessage* message, uint16_t x, uint16_t y, uint16_t width,
                                           uint16_t height);
ControllerMessage* BuildMouseWheelMessage(ControllerMessage* message, int16_t amount, int16_t second_amount);
// Copies at most 59 bytes; `bytes` may be NULL (the count is still written).
ControllerMessage* BuildTextMessage(ControllerMessage* message, const void* bytes, int count);
ControllerMessage* BuildCommandMessage(ControllerMessage* message, uint32_t command_class, uint32_t code);
// The two pointers' coordinates come from the player's touch state, passed in by the caller.
ControllerMessage* BuildTouchMessage(ControllerMessage* message, uint16_t action, uint16_t width, uint16_t height,
                                     const int touch_x[2], const int touch_y[2]);
ControllerMessage* BuildQuadMessage(ControllerMessage* message, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4);

// Converts the fields of types 1 to 6 to host byte order in place; other types stay as they are.
ControllerMessage* ControllerMessageToHost(ControllerMessage* message);
