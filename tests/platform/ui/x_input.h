// Real X input for window tests: key presses, typing, pointer moves, clicks and the wheel go
// through the X server (XTest), as a user's would, and reach the windows by the server's own
// rules (focus, pointer position).
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>
#include <vector>

#include "platform/ui/native_window.h"

namespace uitest {

class XInput {
 public:
  XInput() : m_d(XOpenDisplay(nullptr)) {}
  ~XInput() {
    if (m_d) XCloseDisplay(m_d);
  }
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;
  bool Ok() const { return m_d != nullptr; }

  // keysym names as X knows them: "a", "Return", "Control_L", "shift"...
  void Key(const char* keysym, bool down) {
    KeyCode kc = XKeysymToKeycode(m_d, XStringToKeysym(keysym));
    XTestFakeKeyEvent(m_d, kc, down ? True : False, CurrentTime);
    XFlush(m_d);
  }
  // A chord such as {"Control_L", "v"}: pressed in order, released in reverse.
  void Chord(const std::vector<const char*>& keys) {
    for (const char* k : keys) Key(k, true);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) Key(*it, false);
  }
  // Types plain ASCII letters, digits and spaces.
  void Type(const std::string& text) {
    for (char c : text) {
      std::string name = c == ' ' ? "space" : std::string(1, c);
      bool upper = c >= 'A' && c <= 'Z';
      if (upper) Key("Shift_L", true);
      Key(upper ? std::string(1, static_cast<char>(c - 'A' + 'a')).c_str() : name.c_str(), true);
      Key(upper ? std::string(1, static_cast<char>(c - 'A' + 'a')).c_str() : name.c_str(), false);
      if (upper) Key("Shift_L", false);
    }
  }
  void MoveTo(long x, long y) {
    XTestFakeMotionEvent(m_d, -1, static_cast<int>(x), static_cast<int>(y), CurrentTime);
    XFlush(m_d);
  }
  // A point of a window's client area.
  void MoveTo(HWND hwnd, POINT p) {
    POINT s = ui::ClientToScreen(hwnd, p);
    MoveTo(s.x, s.y);
  }
  void Button(int button, bool down) {
    XTestFakeButtonEvent(m_d, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    XFlush(m_d);
  }
  void Click(int button = 1) {
    Button(button, true);
    Button(button, false);
  }
  // One wheel notch: up (away from the user) or down.
  void Wheel(bool up) { Click(up ? 4 : 5); }

 private:
  Display* m_d;
};

}  // namespace uitest
