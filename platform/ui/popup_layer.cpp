/*
 * Keeps a table of live popups, keyed by window, and wraps each popup's procedure in a filter. The
 * filter dismisses a capturing popup on an outside press, Escape, Alt or a capture loss, and hides
 * closed popups from their procedure. ClosePopupWindow marks an entry closed, runs onDismissed and
 * posts the layer's own message; the window is then destroyed from the loop. On WM_NCDESTROY the
 * entry is erased and onDismissed runs there if no close came first, so it runs once either way.
 */
#include "platform/ui/popup_layer.h"

#include <map>

#include "platform/ui/input.h"

namespace ui {
namespace {

// The layer's own message: a closed popup's window goes now.
constexpr UINT kDestroyPopupMessage = 0xBF03;

struct Entry {
  bool capture;
  bool open = true;
  std::function<void()> onDismissed;
};
std::map<HWND, Entry> g_popups;

// Mouse lParam holds signed 16-bit client coordinates in its low and high words; the sign matters
// because points left of or above the popup are negative.
bool Outside(HWND h, LPARAM l) {
  RECT client;
  GetClientRect(h, &client);
  return !PtInRect(client, POINT{static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)});
}

}  // namespace

HWND CreatePopupWindow(const PopupSpec& spec, WindowProc proc, std::function<void()> onDismissed) {
  WindowParams p;
  p.owner = spec.owner;
  p.role = spec.role;
  p.x = static_cast<int>(spec.rect.left);
  p.y = static_cast<int>(spec.rect.top);
  p.width = static_cast<int>(std::max(1L, RectWidth(spec.rect)));
  p.height = static_cast<int>(std::max(1L, RectHeight(spec.rect)));
  HWND h = CreateNativeWindow(p, [proc](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    auto it = g_popups.find(hwnd);
    if (m == kDestroyPopupMessage) {
      DestroyWindow(hwnd);
      return 0;
    }
    if (m == WM_NCDESTROY) {
      if (it != g_popups.end()) {
        // A popup that was already closed ran and gave up its callback in ClosePopupWindow. Only a
        // popup destroyed while still open, for instance with its owner, runs it here.
        std::function<void()> done = it->second.open ? std::move(it->second.onDismissed) : nullptr;
        g_popups.erase(it);
        if (GetCapture() == hwnd) ReleaseCapture();
        if (done) done();
      }
      return 0;
    }
    // Messages that arrive before the entry exists (during creation) or after a close never reach
    // proc. WM_PAINT answers 0 without painting.
    if (it == g_popups.end() || !it->second.open) return m == WM_PAINT ? 0 : DefWindowProc(hwnd, m, w, l);
    if (it->second.capture) {
      bool press = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_MBUTTONDOWN;
      if ((press && Outside(hwnd, l)) || (m == WM_CAPTURECHANGED && static_cast<HWND>(l) != hwnd) ||
          (m == WM_KEYDOWN && w == static_cast<WPARAM>(VK_ESCAPE)) || m == WM_SYSKEYDOWN) {
        // Returning without calling proc keeps the dismissing press or key from also acting on the
        // popup's controls.
        ClosePopupWindow(hwnd);  // a press elsewhere only dismisses: it goes nowhere else
        return 0;
      }
    }
    // A capture change that did not dismiss the popup is still kept from proc.
    if (m == WM_CAPTURECHANGED) return 0;
    return proc ? proc(hwnd, m, w, l) : DefWindowProc(hwnd, m, w, l);
  });
  if (!h) return 0;
  // The entry is recorded only after the window exists, which is why messages sent during creation
  // take the DefWindowProc path above.
  g_popups[h] = Entry{spec.takeCapture, true, std::move(onDismissed)};
  ShowWindow(h, SW_SHOWNOACTIVATE);
  if (spec.takeCapture && IsNativeWindow(h)) SetCapture(h);
  return h;
}

bool MovePopupWindow(HWND popup, const RECT& rc) {
  if (!IsPopupOpen(popup)) return false;
  MoveWindow(popup, static_cast<int>(rc.left), static_cast<int>(rc.top), static_cast<int>(std::max(1L, RectWidth(rc))),
             static_cast<int>(std::max(1L, RectHeight(rc))));
  InvalidateWindow(popup);
  return true;
}

void ClosePopupWindow(HWND popup) {
  auto it = g_popups.find(popup);
  if (it == g_popups.end() || !it->second.open) return;
  // Marking the entry closed before anything else makes a re-entrant close return at the check
  // above. It also sends the WM_CAPTURECHANGED from ReleaseCapture to DefWindowProc rather than
  // through the dismiss path.
  it->second.open = false;
  // Moving the callback out before calling it leaves nothing for WM_NCDESTROY to run a second
  // time.
  std::function<void()> done = std::move(it->second.onDismissed);
  if (GetCapture() == popup) ReleaseCapture();
  ShowWindow(popup, SW_HIDE);
  PostMessage(popup, kDestroyPopupMessage, 0, 0);
  if (done) done();
}

bool IsPopupOpen(HWND popup) {
  auto it = g_popups.find(popup);
  // False as soon as the popup is closed, even while its window still waits for the posted
  // destroy.
  return it != g_popups.end() && it->second.open && IsNativeWindow(popup);
}

}  // namespace ui
