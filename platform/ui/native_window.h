// Top-level windows on SDL2 under X11, each identified by a handle of the message layer.
//
// Threads. Every SDL video call of a process is made on ONE thread, the UI thread: the thread
// that creates the process's first window. (A renderer driven from a second thread while another
// pumps SDL's events crashes inside libX11's input-method code.) The UI thread pumps SDL's events
// and its message queue in one loop (PumpOnce / RunMessageLoop / RunModalLoop); it sleeps on the X
// connection and on a descriptor that the message layer's wake hook signals when a post or a send
// arrives for it. Other threads never touch a window directly, nor the X server: they post or
// send to a window's handle. X errors and the loss of the display: display_errors.h. A picture
// that another thread makes (the player's render thread) is handed over through a
// VideoFrameSlot (video_area.h); the UI thread uploads and presents it.
//
// Every window's handle comes from CreateMessageWindow, so another process can post to it, and
// the handle is never reused in a run. The window's procedure receives WM_CREATE, WM_SIZE,
// WM_MOVE, WM_SHOWWINDOW, WM_PAINT, WM_EXITSIZEMOVE, WM_SETFOCUS, WM_KILLFOCUS, mouse messages
// (coordinates relative to the window, MK_* flags in wParam, WM_MOUSELEAVE when the pointer
// leaves), keyboard messages (input.h), WM_SYSCOMMAND (the window manager's close arrives as
// SC_CLOSE, the same command as the skin's close button), WM_CLOSE, WM_DESTROY and
// WM_NCDESTROY. SIGTERM and SIGINT arrive as a WM_CLOSE to the process's main window.
//
// The work is split in three files behind this header: the window registry with the message
// emulation and the loop (window_registry.cpp), the SDL input backend (sdl_input.cpp, input.h,
// clipboard.h) and the X11 details (x11_extras.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/accelerator.h"
#include "platform/ui/ui_types.h"

struct SDL_Window;
struct SDL_Renderer;

namespace ui {

// What a window is to the desktop.
enum class WindowRole {
  Normal,      // a window of its own: in the task bar unless owned or WS_EX_TOOLWINDOW
  PopupMenu,   // a drop-down list or menu: borderless, above its owner, never managed or focused
  Tooltip,     // like a popup, typed as a tooltip
  Decoration,  // a drop shadow: unmanaged, never focused, clicks pass through
  Overlay,     // a veil or spinner over its owner: no task bar entry, never focused
};

struct WindowParams {
  HWND owner = 0;
  WindowRole role = WindowRole::Normal;
  std::u16string title;
  DWORD style = 0;    // WS_VISIBLE, WS_THICKFRAME, WS_MINIMIZE, WS_MAXIMIZE honoured
  DWORD exStyle = 0;  // WS_EX_TOPMOST, WS_EX_LAYERED, WS_EX_TRANSPARENT, WS_EX_TOOLWINDOW honoured
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = 0, height = 0;
  COLORREF background = 0xFFFFFF;  // drawn by DefWindowProc when nothing else is
};

// Creates a window on the calling thread (which becomes or must be the UI thread); delivers
// WM_CREATE to proc before returning. Returns 0 on failure (no display, wrong thread).
HWND CreateNativeWindow(const WindowParams& params, WindowProc proc);
// The window procedure of a window of this toolkit, and its replacement (subclassing).
WindowProc GetWindowProcedure(HWND hwnd);
WindowProc SubclassWindow(HWND hwnd, WindowProc proc);
// Default behaviour: WM_SYSCOMMAND (close posts WM_CLOSE, minimise/maximise/restore), WM_CLOSE
// destroys the window, WM_PAINT draws the background or the layered image.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

bool IsNativeWindow(HWND hwnd);
bool IsUiThread();
SDL_Window* GetSdlWindow(HWND hwnd);
SDL_Renderer* GetWindowRenderer(HWND hwnd);
HWND WindowFromSdlId(uint32_t sdlWindowId);

bool ShowWindow(HWND hwnd, int cmd);
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
bool SetWindowTopmost(HWND hwnd, bool topmost);
bool IsWindowTopmost(HWND hwnd);
bool GetWindowRect(HWND hwnd, RECT* rc);
bool GetClientRect(HWND hwnd, RECT* rc);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height);
bool SetWindowTitle(HWND hwnd, const std::u16string& title);
// The smallest size a user may give the window (sizing by its edges).
bool SetMinTrackSize(HWND hwnd, int width, int height);
SIZE GetMinTrackSize(HWND hwnd);
// The window's icon, from straight (not premultiplied) ARGB pixels, rows from the top.
bool SetWindowIcon(HWND hwnd, const uint32_t* argb, int width, int height);
DWORD GetWindowStyle(HWND hwnd);
HWND GetWindowOwner(HWND hwnd);
// The windows that hwnd owns (a shadow, popups, veils), oldest first.
std::vector<HWND> GetOwnedWindows(HWND hwnd);
// Bits per pixel of the window's X visual: 32 for a window with per-pixel alpha.
int GetWindowDepth(HWND hwnd);
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND hwnd);
intptr_t GetWindowUserData(HWND hwnd);
bool SetWindowUserData(HWND hwnd, intptr_t data);
// Asks for a WM_PAINT at the next turn of the loop.
bool InvalidateWindow(HWND hwnd);
// Marks the start and end of a move by the user (WM_EXITSIZEMOVE at the end).
void EndSizeMove(HWND hwnd);

// Layered windows. True only when a compositing manager runs and a 32-bit visual exists: then a
// layered window's alpha reaches the screen. Without one, a layered window is drawn opaque over a
// snapshot of what lay beneath it when it took its place.
bool PerPixelAlphaAvailable();
// Replaces the window's content by an image of premultiplied ARGB pixels (row by row, top row
// first) and moves and sizes the window to (x, y, width, height).
bool UpdateLayeredWindow(HWND hwnd, int x, int y, int width, int height, const uint32_t* argb);
// Draws the window's background colour with a constant alpha (the veil of a wait window).
bool SetLayeredWindowAlpha(HWND hwnd, uint8_t alpha);

// One turn of the UI loop: SDL events, the message queue (sent messages included), paints, then
// a wait of up to waitMs. Returns false when WM_QUIT was taken (its code in *quitCode).
// Keyboard messages are offered first to the accelerator table (when given), then to the
// pre-translate hook, before they are dispatched.
bool PumpOnce(int waitMs, int* quitCode, HACCEL accel = nullptr);
// Runs until WM_QUIT; returns its code.
int RunMessageLoop(HACCEL accel = nullptr);
// Runs until the window is gone. A WM_QUIT met meanwhile ends the loop and is posted again for
// the outer loop; returns false then.
bool RunModalLoop(HWND hwnd);
// Filters a message before it is dispatched; true when it was consumed (the toolkit's keyboard
// handling uses it).
using PreTranslateHook = bool (*)(const MSG* msg);
void SetPreTranslateHook(PreTranslateHook hook);

// The window that SIGTERM and SIGINT close, with closeMessage posted to it (a window that ignores
// WM_CLOSE names the message that starts its own ordered close). Without one, the oldest visible
// window without owner gets WM_CLOSE; without any window the loop ends with WM_QUIT 0.
void SetMainWindow(HWND hwnd, UINT closeMessage = WM_CLOSE);
// Screen coordinates of a point of the window's client area and back.
POINT ClientToScreen(HWND hwnd, POINT pt);
POINT ScreenToClient(HWND hwnd, POINT pt);
// The bounds of the screen's work area (without panels): of the screen that shows the window,
// of the first screen without one; and of the whole first screen.
RECT GetWorkArea(HWND hwnd = 0);
RECT GetScreenRect();

// Reads screen pixels (0x00RRGGBB) of a rectangle of the root window after everything drawn so
// far has reached the display.
bool CaptureScreen(const RECT& rc, std::vector<uint32_t>* pixels);
// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
bool RequestWindowManagerClose(HWND hwnd);

}  // namespace ui
