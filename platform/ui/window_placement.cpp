/*
 * Carries placement requests between processes. A toolkit window of this process is placed
 * directly through PlaceLocal, while a window of another process gets one of three private
 * messages whose arguments are packed into WPARAM and LPARAM. On the receiving side,
 * HandlePlacementMessage unpacks them and runs the same local calls. A move is posted. A show and
 * a rectangle query are sent with a timeout, and the query's rectangle comes back packed in the
 * LRESULT.
 */
#include "platform/ui/window_placement.h"

#include <SDL.h>

#include "platform/ui/window_internal.h"

namespace ui {
namespace {

// Private messages of the toolkit, far above the program's own numbers.
constexpr UINT kMsgSetPos = 0x7F40;      // wParam: cx | cy << 16 | flags << 32 | z << 48; lParam: x | y << 32
constexpr UINT kMsgShow = 0x7F41;        // wParam: the show command
constexpr UINT kMsgQueryRect = 0x7F42;   // wParam 0: window rectangle, 1: client rectangle

// Travels in the top 16 bits of kMsgSetPos's wParam, so the receiver can act on it without a
// handle of the sender's.
enum ZOrder : uint64_t { kZKeep = 0, kZTopmost = 1, kZNotTopmost = 2, kZTop = 3 };

uint64_t ZCode(HWND insertAfter, UINT flags) {
  // SWP_NOZORDER wins over any insert-after value, and an unknown handle also keeps the order.
  if (flags & SWP_NOZORDER) return kZKeep;
  if (insertAfter == HWND_TOPMOST) return kZTopmost;
  if (insertAfter == HWND_NOTOPMOST) return kZNotTopmost;
  if (insertAfter == HWND_TOP) return kZTop;
  return kZKeep;
}

void PlaceLocal(HWND hwnd, uint64_t z, int x, int y, int cx, int cy, UINT flags) {
  RECT rc;
  if (!GetWindowRect(hwnd, &rc)) return;
  // Missing parts are filled in from the current rectangle, so MoveWindow always gets a complete
  // geometry; it is skipped only when both flags are set.
  if (flags & SWP_NOMOVE) x = rc.left, y = rc.top;
  if (flags & SWP_NOSIZE) cx = RectWidth(rc), cy = RectHeight(rc);
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) MoveWindow(hwnd, x, y, cx, cy);
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  // Looked up again because MoveWindow and ShowWindow run the window's procedure, which may have
  // destroyed it.
  detail::NativeWindow* w = detail::Find(hwnd);
  if (!w) return;
  if (z == kZTopmost) {
    SetWindowTopmost(hwnd, true);
  } else if (z == kZNotTopmost) {
    SetWindowTopmost(hwnd, false);
    // Leaving the topmost band also raises the window, so it lands on top of the normal windows.
    SDL_RaiseWindow(w->sdl);
  } else if (z == kZTop) {
    SDL_RaiseWindow(w->sdl);
  }
}

// A rectangle in one number: left and top as signed 16-bit values, width and height (never 0 for
// a window) as unsigned ones; 0 means none.
LRESULT PackRect(const RECT& rc) {
  // Example: left -5, top 10, 300 by 200 packs as 0xFFFB | 10<<16 | 300<<32 | 200<<48.
  uint64_t v = static_cast<uint16_t>(rc.left) | static_cast<uint64_t>(static_cast<uint16_t>(rc.top)) << 16 |
               static_cast<uint64_t>(static_cast<uint16_t>(RectWidth(rc))) << 32 |
               static_cast<uint64_t>(static_cast<uint16_t>(RectHeight(rc))) << 48;
  return static_cast<LRESULT>(v);
}

bool UnpackRect(LRESULT r, RECT* rc) {
  uint64_t v = static_cast<uint64_t>(r);
  long w = static_cast<long>((v >> 32) & 0xFFFF), h = static_cast<long>(v >> 48);
  if (w == 0 || h == 0) return false;
  // The int16_t cast restores the sign, so 0xFFFB comes back as -5.
  long x = static_cast<int16_t>(v & 0xFFFF), y = static_cast<int16_t>((v >> 16) & 0xFFFF);
  *rc = RECT{x, y, x + w, y + h};
  return true;
}

bool QueryRect(HWND hwnd, WPARAM which, RECT* rc) {
  if (!rc) return false;
  // wParam picks the rectangle: nonzero asks for the client rectangle, zero for the window
  // rectangle.
  if (IsNativeWindow(hwnd)) return which ? GetClientRect(hwnd, rc) : GetWindowRect(hwnd, rc);
  if (IsLocalWindow(hwnd)) return false;  // a window of this process outside the toolkit
  LRESULT r = 0;
  // A timeout or an unhandled message leaves r at 0, which UnpackRect refuses.
  if (!SendMessageTimeout(hwnd, kMsgQueryRect, which, 0, kPlacementQueryMs, &r)) return false;
  return UnpackRect(r, rc);
}

}  // namespace

int GetSystemMetrics(int index) {
  RECT rc = GetScreenRect();
  // The bounds come from GetScreenRect, which reads only the first display.
  if (index == SM_CXSCREEN) return static_cast<int>(RectWidth(rc));
  if (index == SM_CYSCREEN) return static_cast<int>(RectHeight(rc));
  return 0;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  uint64_t z = ZCode(insertAfter, flags);
  if (IsNativeWindow(hwnd)) {
    PlaceLocal(hwnd, z, x, y, cx, cy, flags);
    return true;
  }
  if (IsLocalWindow(hwnd) || !IsWindow(hwnd)) return false;
  // Sizes travel as 16 bits each and the flags as their low 16 bits; x and y keep 32 bits each in
  // lParam.
  uint64_t wp = static_cast<uint64_t>(static_cast<uint16_t>(cx)) | static_cast<uint64_t>(static_cast<uint16_t>(cy)) << 16 |
                static_cast<uint64_t>(flags & 0xFFFF) << 32 | z << 48;
  // Example: x = -10 is sent as 0xFFFFFFF6, and the receiver's int32_t cast turns it back into
  // -10.
  uint64_t lp = static_cast<uint32_t>(x) | static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32;
  return PostMessage(hwnd, kMsgSetPos, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp)) != FALSE;
}

bool ShowWindowAnyProcess(HWND hwnd, int cmd) {
  if (IsNativeWindow(hwnd)) return ShowWindow(hwnd, cmd);
  if (IsLocalWindow(hwnd) || !IsWindow(hwnd)) return false;
  LRESULT r = 0;
  // This reports only that the other process answered in time, not ShowWindow's own result.
  return SendMessageTimeout(hwnd, kMsgShow, static_cast<WPARAM>(cmd), 0, kPlacementQueryMs, &r) != FALSE;
}

bool GetWindowRectAnyProcess(HWND hwnd, RECT* rc) { return QueryRect(hwnd, 0, rc); }
bool GetClientRectAnyProcess(HWND hwnd, RECT* rc) { return QueryRect(hwnd, 1, rc); }

bool IsPlacementMessage(UINT msg) { return msg == kMsgSetPos || msg == kMsgShow || msg == kMsgQueryRect; }

LRESULT HandlePlacementMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A handle that is no longer a live toolkit window gets 0, which a query sender reads as
  // failure.
  if (!IsNativeWindow(hwnd)) return 0;
  uint64_t wp = wParam, lp = static_cast<uint64_t>(lParam);
  switch (msg) {
    case kMsgSetPos:
      PlaceLocal(hwnd, wp >> 48, static_cast<int32_t>(lp & 0xFFFFFFFF), static_cast<int32_t>(lp >> 32),
                 static_cast<uint16_t>(wp & 0xFFFF), static_cast<uint16_t>((wp >> 16) & 0xFFFF),
                 static_cast<UINT>((wp >> 32) & 0xFFFF));
      return 1;
    case kMsgShow:
      return ShowWindow(hwnd, static_cast<int>(wParam)) ? 1 : 0;
    case kMsgQueryRect: {
      RECT rc;
      bool ok = wParam ? GetClientRect(hwnd, &rc) : GetWindowRect(hwnd, &rc);
      return ok ? PackRect(rc) : 0;
    }
    default:
      return 0;
  }
}

}  // namespace ui
