// Popup menus (a page's context menu): a list of items, separators and disabled items in a
// borderless window of its own, above its owner and allowed past its edges.
//
// Threads: UI thread only. TrackPopupMenu runs the thread's loop (other windows, timers and
// sends from other threads keep being handled) until the menu closes.
//
//   std::vector<ui::MenuItem> items = {{26700, u"在新标签页中打开(&T)"}, ui::MenuItem::Separator(),
//                                      {26701, u"复制链接地址(&C)"}};
//   UINT id = ui::TrackPopupMenu(hwnd, items, screenX, screenY);   // 0: dismissed
#pragma once
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

struct MenuItem {
  UINT id = 0;
  std::u16string text;  // "&" marks the next letter as the item's key ("&&" is a plain "&")
  bool separator = false;
  bool disabled = false;
  static MenuItem Separator() {
    MenuItem m;
    m.separator = true;
    return m;
  }
};

// Shows the menu with its top-left corner at (x, y) in screen coordinates (moved to stay on the
// screen) and waits: returns the id of the item chosen by a click, by Enter on the highlighted
// item or by its key; 0 when the menu was dismissed (Escape, a click outside it, the program
// losing the keyboard, the owner going away) or when there is nothing to show.
UINT TrackPopupMenu(HWND owner, const std::vector<MenuItem>& items, int x, int y);
// The menu window while one is open (for tests), else 0.
HWND GetOpenMenuWindow();

}  // namespace ui
