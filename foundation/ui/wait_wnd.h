// The wait veil and its spinner: while a background request runs, the window that started it is
// covered by a faint grey veil ("ZvWaitWnd", class "WaitWndClass") with the animation window
// ("AniWnd", class "AnimClass") in its middle showing the skin's frames wait/00.png ...
// wait/07.png, one every 100 ms. The request's worker closes both with CloseWaitWnd, which is
// safe from any thread: the windows are handled on the thread that made them.
#pragma once
#include <SDL.h>

#include "platform/text/dui_string.h"
#include "platform/ui/native_window.h"

// Heap record of an animation window, kept in its user data.
struct WaitAnimState {
  CDuiString skinDir;
  int frameIndex = 0;
};

constexpr UINT_PTR kWaitAnimTimer = 256;
constexpr UINT kWaitAnimIntervalMs = 100;
constexpr uint8_t kWaitVeilAlpha = 20;

HWND CreateWaitWnd(HWND owner);
// Closes the animation window (when there is one) and then the wait window; from any thread.
LRESULT CloseWaitWnd(HWND waitWnd);
// The animation window of a wait window, 0 when none; from any thread.
HWND GetWaitAnimWnd(HWND waitWnd);
bool RegisterWaitClass(COLORREF colour, const char16_t* className, WindowProc proc);
HWND CreateOverlayWindow(HWND owner, const char16_t* className, const char16_t* windowName);
LRESULT WaitWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT AnimWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The file of the current frame.
CDuiString WaitFramePath(const WaitAnimState& state);
void DrawNextFrame(HWND animWnd, WaitAnimState* state);
void DrawLayeredImage(SDL_Surface* image, HWND hwnd);
COLORREF PremultiplyColor(COLORREF colour, uint8_t alpha);
