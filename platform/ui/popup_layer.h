// The popup layer: every popup of the toolkit (a combo's list, a tooltip, a popup menu) is a
// borderless window of its own above its owner, allowed past the owner's edges, that the window
// manager neither frames nor focuses (roles PopupMenu and Tooltip, native_window.h).
//
// Threads: UI thread only.
//
// A popup that takes the capture gets every mouse message of the process's windows and, while
// it holds the capture, every key (input.h). The layer dismisses it on a button press outside
// it, on Escape or Alt, and when it loses the capture (the program lost the keyboard to another
// program, or another window took the capture); its own procedure sees none of these.
//
//   HWND h = ui::CreatePopupWindow({owner, ui::WindowRole::PopupMenu, screenRect, true},
//                                  proc, [] { /* gone */ });
//   ...  ui::ClosePopupWindow(h);   // or it is dismissed
#pragma once
#include <functional>

#include "platform/ui/native_window.h"

namespace ui {

struct PopupSpec {
  HWND owner = 0;
  WindowRole role = WindowRole::PopupMenu;
  RECT rect;                 // screen coordinates
  bool takeCapture = false;  // see the top of this file
};

// Creates and shows the popup (without taking the keyboard). proc handles the popup's own
// messages: paint, the mouse inside it, keys. onDismissed runs once, when the popup is dismissed
// or closed or goes with its owner. 0 on failure.
HWND CreatePopupWindow(const PopupSpec& spec, WindowProc proc, std::function<void()> onDismissed);
bool MovePopupWindow(HWND popup, const RECT& screenRect);
// Closed at once as far as anyone can tell: hidden, the capture released, onDismissed run, its
// procedure called no more. The window itself goes from the loop, since the close may come from
// inside its own message handling (a click that picks a combo's item).
void ClosePopupWindow(HWND popup);
// True for a popup that is open (not yet closed or dismissed).
bool IsPopupOpen(HWND popup);

}  // namespace ui
