#include "player/core/input_replayer.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "player/core/core_log.h"

namespace {
struct ReplayerState {
  std::mutex lock;
  InputInjector* injector = nullptr;
  std::set<uint16_t> blockedScanCodes;
  std::set<int32_t> blockedKeyCodes;
  int screenWidth = 0;
  int screenHeight = 0;
  float relativeScale = 0.5f;
};

ReplayerState& State() {
  static ReplayerState* state = new ReplayerState();
  return *state;
}

// SDL key code -> virtual key of the same physical key on a US keyboard.
const std::map<int32_t, uint16_t>& KeyTable() {
  static const std::map<int32_t, uint16_t>* table = [] {
    auto* t = new std::map<int32_t, uint16_t>();
    auto& m = *t;
    for (int k : {8, 9, 13, 27, 32}) m[k] = static_cast<uint16_t>(k);
    for (int k = 48; k <= 57; ++k) m[k] = static_cast<uint16_t>(k);
    for (int k = 97; k <= 122; ++k) m[k] = static_cast<uint16_t>(k - 32);
    m[34] = 222;
    m[39] = 222;
    m[43] = 187;
    m[44] = 188;
    m[45] = 189;
    m[46] = 190;
    m[47] = 191;
    m[58] = 186;
    m[59] = 186;
    m[60] = 188;
    m[61] = 187;
    m[62] = 190;
    m[63] = 191;
    m[91] = 219;
    m[92] = 220;
    m[93] = 221;
    m[95] = 189;
    m[96] = 192;
    m[127] = 46;
    m[0x40000062] = 96;  // keypad 0
    for (int i = 0; i < 9; ++i) m[0x40000059 + i] = static_cast<uint16_t>(97 + i);  // keypad 1-9
    m[0x40000063] = 110;
    m[0x40000054] = 111;
    m[0x40000055] = 106;
    m[0x40000056] = 109;
    m[0x40000057] = 107;
    m[0x40000052] = 38;
    m[0x40000051] = 40;
    m[0x4000004F] = 39;
    m[0x40000050] = 37;
    m[0x40000049] = 45;
    m[0x4000004A] = 36;
    m[0x4000004D] = 35;
    m[0x4000004B] = 33;
    m[0x4000004E] = 34;
    for (int i = 0; i < 12; ++i) m[0x4000003A + i] = static_cast<uint16_t>(112 + i);  // F1-F12
    for (int i = 0; i < 3; ++i) m[0x40000068 + i] = static_cast<uint16_t>(124 + i);   // F13-F15
    m[0x40000053] = 144;
    m[0x40000039] = 20;
    m[0x40000047] = 145;
    m[0x400000E5] = 161;
    m[0x400000E1] = 160;
    m[0x400000E4] = 163;
    m[0x400000E0] = 162;
    m[0x400000E6] = 165;
    m[0x400000E2] = 164;
    m[0x400000E7] = 92;
    m[0x400000E3] = 91;
    m[0x4000009C] = 12;
    m[0x40000048] = 19;
    m[0x40000101] = 31;
    m[0x40000075] = 47;
    m[0x40000046] = 3;
    m[0x40000076] = 18;
    return t;
  }();
  return *table;
}

uint16_t Host16(const ControllerMessage* m, int offset) {
  uint16_t v;
  memcpy(&v, m->bytes + offset, sizeof v);
  return v;
}

uint32_t Host32(const ControllerMessage* m, int offset) {
  uint32_t v;
  memcpy(&v, m->bytes + offset, sizeof v);
  return v;
}

// Float to a 16-bit move, saturating instead of overflowing.
int32_t ToInt16(double value) {
  if (!std::isfinite(value)) return 0;
  if (value > 32767.0) return 32767;
  if (value < -32768.0) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(value));
}

ReplayInput Mouse(uint32_t flags, int32_t dx, int32_t dy, int32_t data) {
  return ReplayInput{ReplayInput::kMouse, 0, 0, flags, dx, dy, data};
}

void ReplayKeyboard(ReplayerState& s, const ControllerMessage* m) {
  const uint8_t pressed = m->bytes[4];
  const uint16_t scan = Host16(m, 6);
  const uint32_t key = Host32(m, 8);
  const uint16_t mod = Host16(m, 16);
  if (s.blockedScanCodes.count(scan) != 0 || s.blockedKeyCodes.count(static_cast<int32_t>(key)) != 0) return;
  const uint16_t vk = LookupVirtualKey(static_cast<int32_t>(key));
  if (vk == kNoVirtualKey) {
    core_log("sdl replayer: undefined key scan=%u(%04x) key=%u(%04x) mod=%u(%04x) pressed=%d\n", scan, scan, key, key,
             mod, mod, pressed);
    return;
  }
  ReplayInput input{ReplayInput::kKeyboard, vk, s.injector->MapVirtualKeyToScanCode(vk), pressed ? 0u : kKeyEventKeyUp,
                    0, 0, 0};
  s.injector->SendInput(input);
}

void ReplayButton(ReplayerState& s, const ControllerMessage* m) {
  const bool pressed = m->bytes[4] != 0;
  switch (m->bytes[5]) {
    case 1: s.injector->SendInput(Mouse(pressed ? kMouseLeftDown : kMouseLeftUp, 0, 0, 0)); break;
    case 2: s.injector->SendInput(Mouse(pressed ? kMouseMiddleDown : kMouseMiddleUp, 0, 0, 0)); break;
    case 3: s.injector->SendInput(Mouse(pressed ? kMouseRightDown : kMouseRightUp, 0, 0, 0)); break;
    case 4:
      if (pressed) s.injector->SendInput(Mouse(kMouseWheel, 0, 0, kWheelDelta));
      break;
    case 5:
      if (pressed) s.injector->SendInput(Mouse(kMouseWheel, 0, 0, -kWheelDelta));
      break;
    default: s.injector->SendInput(Mouse(0, 0, 0, 0)); break;
  }
}

void ReplayMotion(ReplayerState& s, const ControllerMessage* m) {
  const int mode = m->bytes[7];
  const double x = Host16(m, 8), y = Host16(m, 10);
  const double relX = static_cast<int16_t>(Host16(m, 12)), relY = static_cast<int16_t>(Host16(m, 14));
  const double width = Host16(m, 16), height = Host16(m, 18);
  const double scaleX = width > 0 ? s.screenWidth / width : 1.0;
  const double scaleY = height > 0 ? s.screenHeight / height : 1.0;
  if (mode == 1 || mode == 2) {
    const double fx = mode == 2 ? s.relativeScale : scaleX;
    const double fy = mode == 2 ? s.relativeScale : scaleY;
    s.injector->SendInput(Mouse(kMouseMove, ToInt16(relX * fx), ToInt16(relY * fy), 0));
    return;
  }
  // Normalised 0-65535 coordinates need a screen to be normalised to.
  if (s.screenWidth <= 0 || s.screenHeight <= 0) {
    core_log("sdl replayer: no screen size, motion ignored\n");
    return;
  }
  const double ax = x * scaleX * 65536.0 / s.screenWidth;
  const double ay = y * scaleY * 65536.0 / s.screenHeight;
  auto clamp = [](double v) { return static_cast<int32_t>(v < 0 ? 0 : (v > 65535.0 ? 65535.0 : v)); };
  s.injector->SendInput(Mouse(kMouseMove | kMouseAbsolute | kMouseVirtualDesk, clamp(ax), clamp(ay), 0));
}

void ReplayWheel(ReplayerState& s, const ControllerMessage* m) {
  const int16_t amount = static_cast<int16_t>(Host16(m, 8));
  if (amount > 0) s.injector->SendInput(Mouse(kMouseWheel, 0, 0, kWheelDelta));
  if (amount < 0) s.injector->SendInput(Mouse(kMouseWheel, 0, 0, -kWheelDelta));
}

int Replay(ControllerMessage* message, int length, bool checkLength) {
  if (message == nullptr) return -1;
  ReplayerState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.injector == nullptr) return -1;
  const int sizeField = ControllerMessageSize(message);
  if (!checkLength) length = sizeField;
  const int type = ControllerMessageType(message);
  const int need = ControllerMessageTypeSize(type);
  if (length < 4 || length < need) {
    core_log("sdl replayer: message too short. (%d < %d)\n", length, need < 4 ? 4 : need);
    return -1;
  }
  if (checkLength && length != sizeField) core_log("message length mismatched. (%d != %d)\n", length, sizeField);
  ControllerMessageToHost(message);
  switch (type) {
    case CTRL_MSG_KEYBOARD: ReplayKeyboard(s, message); break;
    case CTRL_MSG_MOUSE_BUTTON: ReplayButton(s, message); break;
    case CTRL_MSG_MOUSE_MOTION: ReplayMotion(s, message); break;
    case CTRL_MSG_MOUSE_WHEEL: ReplayWheel(s, message); break;
    default: break;
  }
  return 0;
}
}  // namespace

int ReplayerInit(InputInjector* injector) {
  KeyTable();
  ReplayerState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.injector = injector;
  s.screenWidth = injector != nullptr ? injector->ScreenWidth() : 0;
  s.screenHeight = injector != nullptr ? injector->ScreenHeight() : 0;
  return 0;
}

int BlockScanCode(uint16_t scan_code, bool remove) {
  ReplayerState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (remove) {
    s.blockedScanCodes.erase(scan_code);
  } else {
    s.blockedScanCodes.insert(scan_code);
  }
  return 0;
}

int BlockKeyCode(int32_t key_code, bool remove) {
  ReplayerState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (remove) {
    s.blockedKeyCodes.erase(key_code);
  } else {
    s.blockedKeyCodes.insert(key_code);
  }
  return 0;
}

int ReplayMessage(ControllerMessage* message, int length) { return Replay(message, length, true); }

int ReplayMessageNoCheck(ControllerMessage* message) { return Replay(message, 0, false); }

uint16_t LookupVirtualKey(int32_t key_code) {
  const auto& table = KeyTable();
  auto it = table.find(key_code);
  return it == table.end() ? kNoVirtualKey : it->second;
}

float ReplayerRelativeScale() {
  ReplayerState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.relativeScale;
}

int ReplayerSetRelativeScale(float scale) {
  if (!(scale >= 0.0f && scale <= 1.0f)) return -1;
  ReplayerState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.relativeScale = scale;
  return 0;
}
