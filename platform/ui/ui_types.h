// Geometry, colours and the window-message numbers that the skinned-window toolkit adds to the
// message layer's set.
#pragma once
#include <cstdint>

#include "platform/win/messages.h"

struct RECT {
  long left = 0, top = 0, right = 0, bottom = 0;
};
struct POINT {
  long x = 0, y = 0;
};
struct SIZE {
  long cx = 0, cy = 0;
};

typedef uint32_t COLORREF;  // 0x00BBGGRR
inline COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline uint8_t GetRValue(COLORREF c) { return c & 0xFF; }
inline uint8_t GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
inline uint8_t GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

inline long RectWidth(const RECT& r) { return r.right - r.left; }
inline long RectHeight(const RECT& r) { return r.bottom - r.top; }
inline bool PtInRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
bool IntersectRect(RECT* out, const RECT& a, const RECT& b);

// Messages the toolkit's windows receive besides those of the message layer. Guarded so that a
// later addition to the message layer's list takes precedence.
#ifndef WM_MOVE
#define WM_MOVE 0x0003u
#endif
#ifndef WM_PAINT
#define WM_PAINT 0x000Fu
#endif
#ifndef WM_SHOWWINDOW
#define WM_SHOWWINDOW 0x0018u
#endif
#ifndef WM_NCLBUTTONDBLCLK
#define WM_NCLBUTTONDBLCLK 0x00A3u
#endif
#ifndef WM_LBUTTONDBLCLK
#define WM_LBUTTONDBLCLK 0x0203u
#endif
#ifndef WM_EXITSIZEMOVE
#define WM_EXITSIZEMOVE 0x0232u
#endif
#ifndef WM_SETFOCUS
#define WM_SETFOCUS 0x0007u
#endif
#ifndef WM_KILLFOCUS
#define WM_KILLFOCUS 0x0008u
#endif

// WM_SYSCOMMAND codes.
#ifndef SC_MINIMIZE
#define SC_MINIMIZE 0xF020u
#define SC_MAXIMIZE 0xF030u
#define SC_CLOSE 0xF060u
#define SC_RESTORE 0xF120u
#endif

// WM_SIZE kinds.
#ifndef SIZE_RESTORED
#define SIZE_RESTORED 0u
#define SIZE_MINIMIZED 1u
#define SIZE_MAXIMIZED 2u
#endif

// Window styles the toolkit honours.
#ifndef WS_VISIBLE
#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u
#define WS_MINIMIZE 0x20000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_LAYERED 0x00080000u
#endif
#ifndef CW_USEDEFAULT
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
#endif

// ShowWindow commands.
#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9
#endif

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif
