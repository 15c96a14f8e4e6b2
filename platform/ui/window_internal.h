// Inside the toolkit only: the window registry's record of a window and the calls that the
// registry (window_registry.cpp), the SDL input backend (sdl_input.cpp) and the X11 extras
// (x11_extras.cpp) make of each other. UI thread only, like everything that touches a window.
#pragma once
#include <SDL.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/native_window.h"

namespace ui {
namespace detail {

struct NativeWindow {
  HWND hwnd = 0;
  SDL_Window* sdl = nullptr;
  SDL_Renderer* renderer = nullptr;
  WindowProc proc;
  HWND owner = 0;
  DWORD style = 0, exStyle = 0;
  WindowRole role = WindowRole::Normal;
  bool visible = false, enabled = true, minimized = false, maximized = false, topmost = false;
  RECT rect, restoreRect;
  intptr_t userData = 0;
  bool dirty = true;
  COLORREF background = 0xFFFFFF;
  // Layered content: an image, or the background at a constant alpha.
  bool layered = false, argbVisual = false, hasImage = false;
  std::vector<uint32_t> image;
  int imageW = 0, imageH = 0;
  uint8_t constAlpha = 255;
  // What lay beneath the window when it took its place (drawing without a compositor).
  std::vector<uint32_t> backdrop;
  RECT backdropRect;
  bool backdropWanted = false;  // read it once the window has been drawn at its place
  SIZE minTrack;
  // The X window behind it (SDL makes a new one for an OpenGL renderer), and whether another
  // client destroyed it: a window whose X window is gone is dead for every operation.
  unsigned long xid = 0;
  bool gone = false;
};

// The registry (window_registry.cpp).
// A live window of the toolkit (null for one whose X window has gone).
NativeWindow* Find(HWND hwnd);
std::vector<HWND> AllWindows();
LRESULT Call(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LPARAM PackXY(long x, long y);
void SetForeground(HWND hwnd);
HWND Foreground();
// Closes the process's main window the way a user would (SIGTERM, SIGINT).
void CloseMainWindow();

// The SDL input backend (sdl_input.cpp).
// Turns one SDL input event for the window into window messages: mouse messages are delivered
// at once, keyboard and text messages are posted so that the loop can pre-translate them.
void DispatchInput(NativeWindow* w, const SDL_Event& ev);
// Focus and pointer events of a window (SDL window events).
void FocusChanged(NativeWindow* w, bool gained);
void PointerLeft(NativeWindow* w);
// Called with each keyboard message the loop takes, before anything else sees it: the key state
// that GetKeyState reports follows the messages as they are handled.
void KeyMessageTaken(const MSG& msg);
// Forgets every reference to a window that goes.
void InputWindowGone(HWND hwnd);
// The window that takes a mouse event aimed at `target` (the capture, when one is set).
HWND MouseTarget(HWND target);

// The X11 extras (x11_extras.cpp).
namespace x11 {
// Whether the X server offers an extension: 1 or 0, -1 when the server cannot be reached.
int HasServerExtension(const char* name);
bool CompositorRunning();
// The id of a 32-bit TrueColor visual, 0 when the screen has none.
unsigned long FindArgbVisual();
// Depth of the window's X visual (0 when unknown).
int WindowDepth(SDL_Window* w);
// Makes sure every request made so far on SDL's display connection has reached the server.
void SyncDisplay(SDL_Window* w);
bool CaptureRoot(const RECT& rc, std::vector<uint32_t>* pixels);
bool SendDeleteRequest(SDL_Window* w);
// Pointer clicks pass through the window to what lies beneath (an empty input shape).
bool SetClickThrough(SDL_Window* w);
// _NET_WM_WINDOW_TYPE, task bar and pager exclusion, and whether the window manager may give
// the window the keyboard focus; before the window is first mapped.
bool SetRoleHints(SDL_Window* w, WindowRole role);
// Puts the window right below another in the stacking order (below the other's frame when a
// window manager framed it).
bool StackBelow(SDL_Window* w, SDL_Window* above);
// The desktop's stacking changes reach SDL's connection (as SDL_SYSWMEVENT) from then on, those
// that the window manager makes included. SDL asks the root for other events each time it makes
// an X window, which replaces this request: so it is made again after each.
bool WatchStacking(SDL_Window* any);
// Whether an event of SDL_SYSWMEVENT is one of those changes.
bool IsStackingChange(const SDL_Event& ev);
// A window and the windows that belong right below it (its shadows).
struct StackGroup {
  SDL_Window* owner;
  std::vector<SDL_Window*> below;
};
// Puts back below its owner every group whose windows no longer lie right below it; a group in
// place is left alone, so that restacking settles instead of answering itself.
void KeepBelow(const std::vector<StackGroup>& groups);
// Where the pointer is on the screen.
bool PointerPosition(int* x, int* y);
// The X window behind an SDL window (0 when unknown), and whether it still exists.
unsigned long WindowId(SDL_Window* w);
bool WindowExists(SDL_Window* w);
// Sleeps until the X server has something for SDL's connection (any window of it names the
// connection; null: none is open), wakeFd becomes readable or timeoutMs passed. Returns at once
// when events wait already.
void WaitForEvents(SDL_Window* any, int wakeFd, int timeoutMs);

// The error handlers (x11_errors.cpp). Installed before any connection is opened, and again
// after SDL has set its own.
void InstallErrorHandlers();
// The X windows that errors reported gone since the last call.
std::vector<unsigned long> TakeGoneWindows();
}  // namespace x11

}  // namespace detail
}  // namespace ui
