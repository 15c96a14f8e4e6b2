/*
 * Builds the Json parameter objects for the protocol's Input.dispatchMouseEvent and
 * Input.dispatchKeyEvent from the program's mouse and key events. Every mouse builder starts from
 * MouseBase, which fills the type, position, modifier bits and held-button set, and then adds its
 * own button and extra fields. Key events get their DOM names from DomKeyFor. It first tries code
 * ranges that index fixed tables (letters, numpad digits, function keys), then searches kKeys row
 * by row. The tables are read-only, and no state is kept between calls.
 */
#include "platform/browser/input_events.h"

#include <algorithm>

namespace browser {
namespace {

// One row per virtual-key code. `key` is the name without Shift, `shiftedKey` the name with Shift,
// and `code` the physical key name, which Shift never changes.
struct KeyRow {
  int vk;
  const char* key;
  const char* shiftedKey;
  const char* code;
};

// Keys whose names do not follow from their code by a rule.
constexpr KeyRow kKeys[] = {
    {0x08, "Backspace", "Backspace", "Backspace"},
    {0x09, "Tab", "Tab", "Tab"},
    {0x0C, "Clear", "Clear", "NumpadEqual"},
    {0x0D, "Enter", "Enter", "Enter"},
    {0x10, "Shift", "Shift", "ShiftLeft"},
    {0x11, "Control", "Control", "ControlLeft"},
    {0x12, "Alt", "Alt", "AltLeft"},
    {0x13, "Pause", "Pause", "Pause"},
    {0x14, "CapsLock", "CapsLock", "CapsLock"},
    {0x1B, "Escape", "Escape", "Escape"},
    {0x20, " ", " ", "Space"},
    {0x21, "PageUp", "PageUp", "PageUp"},
    {0x22, "PageDown", "PageDown", "PageDown"},
    {0x23, "End", "End", "End"},
    {0x24, "Home", "Home", "Home"},
    {0x25, "ArrowLeft", "ArrowLeft", "ArrowLeft"},
    {0x26, "ArrowUp", "ArrowUp", "ArrowUp"},
    {0x27, "ArrowRight", "ArrowRight", "ArrowRight"},
    {0x28, "ArrowDown", "ArrowDown", "ArrowDown"},
    {0x2C, "PrintScreen", "PrintScreen", "PrintScreen"},
    {0x2D, "Insert", "Insert", "Insert"},
    {0x2E, "Delete", "Delete", "Delete"},
    {0x30, "0", ")", "Digit0"},
    {0x31, "1", "!", "Digit1"},
    {0x32, "2", "@", "Digit2"},
    {0x33, "3", "#", "Digit3"},
    {0x34, "4", "$", "Digit4"},
    {0x35, "5", "%", "Digit5"},
    {0x36, "6", "^", "Digit6"},
    {0x37, "7", "&", "Digit7"},
    {0x38, "8", "*", "Digit8"},
    {0x39, "9", "(", "Digit9"},
    {0x5B, "Meta", "Meta", "MetaLeft"},
    {0x5C, "Meta", "Meta", "MetaRight"},
    {0x5D, "ContextMenu", "ContextMenu", "ContextMenu"},
    {0x6A, "*", "*", "NumpadMultiply"},
    {0x6B, "+", "+", "NumpadAdd"},
    {0x6D, "-", "-", "NumpadSubtract"},
    {0x6E, ".", ".", "NumpadDecimal"},
    {0x6F, "/", "/", "NumpadDivide"},
    {0x90, "NumLock", "NumLock", "NumLock"},
    {0x91, "ScrollLock", "ScrollLock", "ScrollLock"},
    {0xA0, "Shift", "Shift", "ShiftLeft"},
    {0xA1, "Shift", "Shift", "ShiftRight"},
    {0xA2, "Control", "Control", "ControlLeft"},
    {0xA3, "Control", "Control", "ControlRight"},
    {0xA4, "Alt", "Alt", "AltLeft"},
    {0xA5, "Alt", "Alt", "AltRight"},
    {0xBA, ";", ":", "Semicolon"},
    {0xBB, "=", "+", "Equal"},
    {0xBC, ",", "<", "Comma"},
    {0xBD, "-", "_", "Minus"},
    {0xBE, ".", ">", "Period"},
    {0xBF, "/", "?", "Slash"},
    {0xC0, "`", "~", "Backquote"},
    {0xDB, "[", "{", "BracketLeft"},
    {0xDC, "\\", "|", "Backslash"},
    {0xDD, "]", "}", "BracketRight"},
    {0xDE, "'", "\"", "Quote"},
    {0xE5, "Process", "Process", ""},
};

// Row 0 holds the unshifted names and row 1 the shifted ones, indexed by the code minus 0x41. For
// example, 0x43 with Shift gives "C" and without it "c".
const char* const kLetterKeys[2][26] = {
    {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
     "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"},
    {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
     "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"}};
// The code names of the letters, shared by both rows of kLetterKeys, so 0x43 gives "KeyC" whether
// or not Shift is held.
const char* const kLetterCodes[26] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
                                      "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
                                      "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
// Row 0 is the key name (the digit) and row 1 the code name. These keys have no shifted form here,
// so DomKeyFor ignores `shifted` for them: 0x65 gives key "5" and code "Numpad5".
const char* const kNumpad[2][10] = {
    {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
    {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
     "Numpad9"}};
// Serves as both key and code name: 0x70 gives "F1" and 0x87 gives "F24".
const char* const kFunction[24] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                   "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                   "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

// Names the button a press or release is about; any value outside the three cases falls through to
// "none".
const char* ButtonName(MouseButton b) {
  switch (b) {
    case MBT_LEFT: return "left";
    case MBT_MIDDLE: return "middle";
    case MBT_RIGHT: return "right";
  }
  return "none";
}

// The protocol's bit set of held buttons: left 1, right 2, middle 4.
int HeldButtons(uint32_t flags) {
  // Example: left and middle held give 1 | 4 = 5, and no button held gives 0.
  return ((flags & EVENTFLAG_LEFT_MOUSE_BUTTON) ? 1 : 0) | ((flags & EVENTFLAG_RIGHT_MOUSE_BUTTON) ? 2 : 0) |
         ((flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON) ? 4 : 0);
}

// Held buttons are read from the same flag word as the modifiers, so `modifiers` and `buttons`
// both come from e.modifiers.
Json::Value MouseBase(const char* type, const MouseEvent& e) {
  Json::Value p;
  p["type"] = type;
  p["x"] = e.x;
  p["y"] = e.y;
  p["modifiers"] = ProtocolModifiers(e.modifiers);
  p["buttons"] = HeldButtons(e.modifiers);
  return p;
}

}  // namespace

DomKey DomKeyFor(int vk, bool shifted) {
  // Letter range: Shift picks the upper-case key name, while the code stays the same.
  if (vk >= 0x41 && vk <= 0x5A) return {kLetterKeys[shifted ? 1 : 0][vk - 0x41], kLetterCodes[vk - 0x41]};
  if (vk >= 0x60 && vk <= 0x69) return {kNumpad[0][vk - 0x60], kNumpad[1][vk - 0x60]};
  if (vk >= 0x70 && vk <= 0x87) return {kFunction[vk - 0x70], kFunction[vk - 0x70]};
  // Linear search where the first match wins. 0x10 and 0xA0 both give Shift/ShiftLeft, so the
  // generic Shift code reports the left key.
  for (const KeyRow& r : kKeys)
    if (r.vk == vk) return {shifted ? r.shiftedKey : r.key, r.code};
  // A code in no range and no row, for example 0x07, gives empty names, yet KeyParams still sends
  // its windowsVirtualKeyCode.
  return {"", ""};
}

// Example: Ctrl and Shift down give 2 | 8 = 10.
int ProtocolModifiers(uint32_t f) {
  return ((f & EVENTFLAG_ALT_DOWN) ? 1 : 0) | ((f & EVENTFLAG_CONTROL_DOWN) ? 2 : 0) |
         ((f & EVENTFLAG_COMMAND_DOWN) ? 4 : 0) | ((f & EVENTFLAG_SHIFT_DOWN) ? 8 : 0);
}

Json::Value MouseMoveParams(const MouseEvent& event, bool mouseLeave) {
  Json::Value p = MouseBase("mouseMoved", event);
  if (mouseLeave) {
    // The protocol has no leave: a move far outside the view makes the page see the pointer go.
    p["x"] = -10000;
    p["y"] = -10000;
  }
  uint32_t f = event.modifiers;
  // The first held button in the order left, middle, right wins. Left and right held give "left",
  // and no button gives "none".
  p["button"] = (f & EVENTFLAG_LEFT_MOUSE_BUTTON)     ? "left"
                : (f & EVENTFLAG_MIDDLE_MOUSE_BUTTON) ? "middle"
                : (f & EVENTFLAG_RIGHT_MOUSE_BUTTON)  ? "right"
                                                      : "none";
  return p;
}

Json::Value MouseClickParams(const MouseEvent& event, MouseButton button, bool mouseUp, int clickCount) {
  Json::Value p = MouseBase(mouseUp ? "mouseReleased" : "mousePressed", event);
  p["button"] = ButtonName(button);
  // Clamped to 1..3: a fourth click is sent as 3, and 0 or a negative count as 1.
  p["clickCount"] = std::max(1, std::min(clickCount, 3));
  return p;
}

Json::Value MouseWheelParams(const MouseEvent& event, int deltaX, int deltaY) {
  Json::Value p = MouseBase("mouseWheel", event);
  p["button"] = "none";
  // Signs are flipped: a one-notch wheel turn of deltaY 120 is sent as deltaY -120.
  p["deltaX"] = -deltaX;
  p["deltaY"] = -deltaY;
  return p;
}

Json::Value KeyParams(const KeyEvent& event, const std::string& text) {
  Json::Value p;
  p["modifiers"] = ProtocolModifiers(event.modifiers);
  if (event.isSystemKey) p["isSystemKey"] = true;  // a system character types nothing
  // A char event carries text only. The same text fills text, unmodifiedText and key, and no code
  // or virtual-key code is sent.
  if (event.type == KEYEVENT_CHAR) {
    p["type"] = "char";
    p["text"] = text;
    p["unmodifiedText"] = text;
    p["key"] = text;
    return p;
  }
  // Any type that is neither keyup nor char is sent as rawKeyDown.
  p["type"] = event.type == KEYEVENT_KEYUP ? "keyUp" : "rawKeyDown";
  if (event.type != KEYEVENT_KEYUP && (event.modifiers & EVENTFLAG_IS_REPEAT)) p["autoRepeat"] = true;
  // Shift only changes the key name. For example, 0x31 with Shift gives key "!" and code "Digit1".
  DomKey names = DomKeyFor(event.windowsKeyCode, (event.modifiers & EVENTFLAG_SHIFT_DOWN) != 0);
  p["key"] = names.key;
  p["code"] = names.code;
  p["windowsVirtualKeyCode"] = event.windowsKeyCode;
  // The range holds the numpad digits (0x60 to 0x69) and the numpad operators listed in kKeys
  // (0x6A to 0x6F).
  if (event.windowsKeyCode >= 0x60 && event.windowsKeyCode <= 0x6F) p["location"] = 3;  // numpad
  return p;
}

}  // namespace browser
