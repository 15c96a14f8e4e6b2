// Keyboard, mouse, text and IME input of the toolkit's windows (the SDL input backend).
//
// Threads: UI thread only, like every window call (native_window.h).
//
// Keys arrive as WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is down) with a
// virtual-key code in wParam and, in lParam, the repeat count 1 (bits 0-15), a scan code
// (16-23), the extended-key bit (24), the Alt bit (29), the previous state (30) and the
// transition (31). Typed text arrives as WM_CHAR, one UTF-16 unit a message; Backspace, Tab,
// Enter and Escape also give WM_CHAR 8, 9, 13 and 27 when neither Ctrl nor Alt is down. Keyboard
// messages go through the thread's queue, so a loop can pre-translate them (accelerator.h);
// GetKeyState tells the state of the keys as of the keyboard message being handled.
//
// An input-method composition (pre-edit text) is announced with WM_IME_STARTCOMPOSITION,
// WM_IME_COMPOSITION on every change and WM_IME_ENDCOMPOSITION; the committed text arrives as
// WM_CHAR. A control that takes text calls StartTextInput with its caret rectangle so that the
// input method's window sits next to it.
//
// Mouse messages carry MK_* flags in wParam (WM_MOUSEWHEEL: the distance in the high word, 120 a
// notch, positive away from the user). While a window holds the capture every mouse message of
// the process's windows goes to it, with coordinates relative to it (possibly outside it); it
// loses the capture (WM_CAPTURECHANGED) on ReleaseCapture, on another SetCapture, when it goes,
// and when the process loses the keyboard focus to another program.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/ui_types.h"

constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
              VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E;
constexpr int VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
              VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70, VK_F24 = 0x87;
constexpr int VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
constexpr int VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
              VK_RMENU = 0xA5;
constexpr int VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
              VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
              VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                 MK_MBUTTON = 0x0010;

// High bit set while the key is down; low bit: toggled (Caps Lock, Num Lock, Scroll Lock). Knows
// VK_SHIFT/VK_CONTROL/VK_MENU and their left and right forms.
int16_t GetKeyState(int vk);
// The same, as the keyboard is now rather than as of the message being handled.
int16_t GetAsyncKeyState(int vk);

namespace ui {

// Virtual-key code of an SDL key (0 for keys without one).
int VirtualKeyFromSdl(int sdlKeycode, int sdlScancode);

HWND SetCapture(HWND hwnd);  // returns the previous holder
bool ReleaseCapture();
HWND GetCapture();
// The window of this process that has the keyboard focus, 0 when another program has it.
HWND GetFocus();

struct ImeComposition {
  std::u16string text;  // empty when no composition is under way
  int cursor = 0;       // in UTF-16 units
};
// The composition of the window's input method as it stands now.
bool GetImeComposition(HWND hwnd, ImeComposition* out);
// Text input for the window: the input method opens next to caret (client coordinates).
void StartTextInput(HWND hwnd, const RECT& caret);
void StopTextInput(HWND hwnd);

enum class Cursor { Arrow, Hand, IBeam, Wait, SizeWE, SizeNS, SizeNWSE, SizeNESW, SizeAll, No };
// The pointer's shape over the process's windows until the next call.
void SetCursor(Cursor cursor);
Cursor GetCurrentCursor();
// Where the pointer is, in screen coordinates.
POINT GetCursorPos();

}  // namespace ui
