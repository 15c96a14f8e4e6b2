// Replays received controller messages as keyboard and mouse input of the local desk. The input
// itself goes to an injector; the recording injector keeps what it is given. Nothing in the
// player calls the replayer, and it is never fed from a socket.
#pragma once
#include <stdint.h>

#include <vector>

#include "player/core/controller_message.h"

// Flags of an injected input, with the meanings of the desk's input records.
constexpr uint32_t kKeyEventKeyUp = 0x0002;
constexpr uint32_t kMouseMove = 0x0001;
constexpr uint32_t kMouseLeftDown = 0x0002;
constexpr uint32_t kMouseLeftUp = 0x0004;
constexpr uint32_t kMouseRightDown = 0x0008;
constexpr uint32_t kMouseRightUp = 0x0010;
constexpr uint32_t kMouseMiddleDown = 0x0020;
constexpr uint32_t kMouseMiddleUp = 0x0040;
constexpr uint32_t kMouseWheel = 0x0800;
constexpr uint32_t kMouseVirtualDesk = 0x4000;
constexpr uint32_t kMouseAbsolute = 0x8000;
constexpr int kWheelDelta = 120;
constexpr uint16_t kNoVirtualKey = 0xFFFF;

struct ReplayInput {
  enum Kind { kKeyboard, kMouse } kind;
  uint16_t virtual_key;
  uint16_t scan_code;
  uint32_t flags;
  int32_t dx;
  int32_t dy;
  int32_t mouse_data;
};

class InputInjector {
 public:
  virtual ~InputInjector() = default;
  virtual void SendInput(const ReplayInput& input) = 0;
  virtual uint16_t MapVirtualKeyToScanCode(uint16_t virtual_key) = 0;
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
};

// Keeps every input; the screen size and the scan codes (virtual key + 0x100 unless set) are given.
class RecordingInjector : public InputInjector {
 public:
  RecordingInjector(int width, int height) : width_(width), height_(height) {}
  void SendInput(const ReplayInput& input) override { inputs.push_back(input); }
  uint16_t MapVirtualKeyToScanCode(uint16_t virtual_key) override {
    return static_cast<uint16_t>(virtual_key + 0x100);
  }
  int ScreenWidth() override { return width_; }
  int ScreenHeight() override { return height_; }
  std::vector<ReplayInput> inputs;

 private:
  int width_;
  int height_;
};

// Builds the key table when needed and reads the screen size from the injector; returns 0.
int ReplayerInit(InputInjector* injector);
int BlockScanCode(uint16_t scan_code, bool remove);
int BlockKeyCode(int32_t key_code, bool remove);
// Replays one message of `length` bytes (converted to host order in place). -1 when it is
// refused (no replayer, shorter than its type's size), else 0.
int ReplayMessage(ControllerMessage* message, int length);
// The same, trusting the message's own size field for the length.
int ReplayMessageNoCheck(ControllerMessage* message);
// The virtual key of an SDL key code, or 0xFFFF.
uint16_t LookupVirtualKey(int32_t key_code);
float ReplayerRelativeScale();
// A scale outside 0 to 1 is refused (-1) and the old one kept.
int ReplayerSetRelativeScale(float scale);
