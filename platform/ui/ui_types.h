// Geometry, colours and the window-message numbers that the skinned-window toolkit adds to the
// message layer's set.
#pragma once
#include <cstdint>

#include "platform/win/messages.h"

// Edges are half-open: left and top inside, right and bottom outside (see PtInRect).
struct RECT {
  long left = 0, top = 0, right = 0, bottom = 0;
};
struct POINT {
  long x = 0, y = 0;
};
struct SIZE {
  long cx = 0, cy = 0;
};

// RGB(0x12, 0x34, 0x56) packs to 0x00563412: red in the low byte, blue in bits 16–23, top byte
// zero.
typedef uint32_t COLORREF;  // 0x00BBGGRR
inline COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
// The three Get*Value helpers undo RGB's packing, byte by byte.
inline uint8_t GetRValue(COLORREF c) { return c & 0xFF; }
inline uint8_t GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
inline uint8_t GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

// Negative when the rectangle is reversed; no normalising is done.
inline long RectWidth(const RECT& r) { return r.right - r.left; }
inline long RectHeight(const RECT& r) { return r.bottom - r.top; }
inline bool PtInRect(const RECT& r, POINT p) {
  // A point on the right or bottom edge lies outside.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
bool IntersectRect(RECT* out, const RECT& a, const RECT& b);

// Messages of the toolkit's windows beyond the message layer's own set.
constexpr UINT WM_ACTIVATE = 0x0006;
// Window messages from here to WM_PASTE use the values the names carry on Windows.
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;  // read the text with ui::GetImeComposition
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;

// WM_SYSCOMMAND codes.
constexpr UINT SC_MINIMIZE = 0xF020u;
// Used as the wParam of WM_SYSCOMMAND.
constexpr UINT SC_MAXIMIZE = 0xF030u;
constexpr UINT SC_CLOSE = 0xF060u;
constexpr UINT SC_RESTORE = 0xF120u;

// WM_SIZE kinds.
constexpr UINT SIZE_RESTORED = 0u;
// Used as the wParam of WM_SIZE.
constexpr UINT SIZE_MINIMIZED = 1u;
constexpr UINT SIZE_MAXIMIZED = 2u;

// Window styles the toolkit honours.
constexpr UINT WS_POPUP = 0x80000000u;
constexpr UINT WS_VISIBLE = 0x10000000u;
constexpr UINT WS_MINIMIZE = 0x20000000u;
// Style bits are tested with masks, e.g. GetWindowStyle(h) & WS_MAXIMIZEBOX.
constexpr UINT WS_MAXIMIZE = 0x01000000u;
constexpr UINT WS_CAPTION = 0x00C00000u;
constexpr UINT WS_THICKFRAME = 0x00040000u;
constexpr UINT WS_MINIMIZEBOX = 0x00020000u;
constexpr UINT WS_MAXIMIZEBOX = 0x00010000u;
constexpr UINT WS_EX_TOPMOST = 0x00000008u;
constexpr UINT WS_EX_TRANSPARENT = 0x00000020u;
constexpr UINT WS_EX_TOOLWINDOW = 0x00000080u;
constexpr UINT WS_EX_LAYERED = 0x00080000u;
// INT_MIN as an int; Create compares x with it to pick the system placement.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

constexpr int IDOK = 1;
// Shares the value 2 with IDCLOSE_RESULT, so ShowModal returns the same number for Close(IDCANCEL)
// and for a close from outside.
constexpr int IDCANCEL = 2;
