// The protocol parameters of the user's input: mouse and wheel events, and keys by their
// Windows virtual-key code, which the engine wants as DOM "key" and "code" names as well.
#pragma once
#include <json/json.h>

#include <string>

#include "platform/browser/browser.h"

namespace browser {

struct DomKey {
  const char* key;   // as KeyboardEvent.key reports it ("" when the code has no name here)
  const char* code;  // as KeyboardEvent.code reports it
};

// The names of a key; `shifted` picks the upper row of letter, digit and punctuation keys
// (a US layout). Unknown codes give {"", ""}.
DomKey DomKeyFor(int windowsKeyCode, bool shifted);
// The protocol's modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8) of EventFlags.
int ProtocolModifiers(uint32_t eventFlags);

// Input.dispatchMouseEvent parameters. A wheel's deltas are a wheel's: positive deltaY scrolls
// up, 120 per notch.
Json::Value MouseMoveParams(const MouseEvent& event, bool mouseLeave);
Json::Value MouseClickParams(const MouseEvent& event, MouseButton button, bool mouseUp, int clickCount);
Json::Value MouseWheelParams(const MouseEvent& event, int deltaX, int deltaY);
// Input.dispatchKeyEvent parameters; `text` is the UTF-8 text of a KEYEVENT_CHAR.
Json::Value KeyParams(const KeyEvent& event, const std::string& text);

}  // namespace browser
