// Placing windows of any process: the z-order, position, size and visibility of a toolkit window
// that this or another process of the user owns, as one program arranges the windows of the
// others. A window of this process is placed at once; a window of another process gets a private
// message that its toolkit carries out before its procedure could see it (a move is posted, so a
// hung process cannot stall the caller; the show and the size query wait, at most
// kPlacementQueryMs each, so that what follows them sees the window shown).
//
//   ui::ShowWindowAnyProcess(player, SW_SHOWNORMAL);   // no longer maximised
//   RECT rc;
//   if (ui::GetClientRectAnyProcess(player, &rc)) ...
//   ui::SetWindowPos(player, ui::HWND_TOPMOST, x, y, w, h, ui::SWP_SHOWWINDOW);
//   ui::SetWindowPos(player, ui::HWND_NOTOPMOST, x, y, w, h, ui::SWP_SHOWWINDOW);
#pragma once
#include "platform/ui/native_window.h"

namespace ui {

// The insert-after values of SetWindowPos; any other value leaves the z-order as it is.
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_TOPMOST = -1;
constexpr HWND HWND_NOTOPMOST = -2;  // leaves the topmost band, on top of the other windows

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_SHOWWINDOW = 0x0040;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// How long a show or a size query waits for the window's process.
constexpr UINT kPlacementQueryMs = 2000;

// The screen's width or height in pixels (SM_CXSCREEN, SM_CYSCREEN), 0 for any other index.
int GetSystemMetrics(int index);

// False when the window does not exist or its process did not take the request.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
bool ShowWindowAnyProcess(HWND hwnd, int cmd);
bool GetWindowRectAnyProcess(HWND hwnd, RECT* rc);
bool GetClientRectAnyProcess(HWND hwnd, RECT* rc);

// For the toolkit's window procedure: the private messages and what they do to a window of this
// process.
bool IsPlacementMessage(UINT msg);
LRESULT HandlePlacementMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace ui
