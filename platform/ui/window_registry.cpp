// The window registry: every window of the process with its state, the message emulation
// (WM_CREATE ... WM_NCDESTROY, show, move, size, paint) and the UI thread's loop. Input events go
// to the SDL input backend, X11 details to the X11 extras.
#include <SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "platform/text/codepage.h"
#include "platform/ui/input.h"
#include "platform/ui/render.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_placement.h"

bool IntersectRect(RECT* out, const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = RECT{};
    return false;
  }
  *out = r;
  return true;
}

namespace ui {
namespace {

using detail::NativeWindow;
namespace x11 = detail::x11;


std::map<HWND, std::unique_ptr<NativeWindow>> g_windows;
std::map<uint32_t, HWND> g_bySdlId;
std::thread::id g_uiThread;
bool g_videoUp = false;
HWND g_foreground = 0;
PreTranslateHook g_preTranslate = nullptr;
HWND g_mainWindow = 0;
UINT g_mainWindowClose = WM_CLOSE;
// Readable when something arrived for the UI thread's queue: its loop sleeps on it and on the X
// connection. (SDL's own wait would be woken through the X server, by a request that another
// thread sends to a window that may be going: the loop must not depend on one.)
int g_wakeFd = -1;

NativeWindow* Find(HWND hwnd) { return detail::Find(hwnd); }
// Any window, also one whose X window has gone (only to end it).
NativeWindow* Record(HWND hwnd) {
  if (!IsUiThread()) return nullptr;
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : it->second.get();
}
LRESULT Call(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return detail::Call(hwnd, msg, wParam, lParam); }
LPARAM PackXY(long x, long y) { return detail::PackXY(x, y); }

// Geometry from any source (a skin, another process's placement, the window manager) is held to
// what a window can be before a surface is made for it: no side longer than the desktop (all
// screens together) nor than kMaxWindowSide, which keeps a surface of its pixels within SDL's int
// sizes and X's 16-bit coordinates; and at least one pixel of it on the desktop.
constexpr long kMaxWindowSide = 16384;

RECT DesktopBounds() {
  SDL_Rect all{0, 0, 0, 0};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) == 0) SDL_UnionRect(&all, &b, &all);
  }
  if (SDL_RectEmpty(&all)) return RECT{0, 0, kMaxWindowSide, kMaxWindowSide};
  return RECT{all.x, all.y, all.x + all.w, all.y + all.h};
}

SIZE HeldSize(long width, long height, const RECT& desktop) {
  return SIZE{std::clamp(width, 1L, std::min(RectWidth(desktop), kMaxWindowSide)),
              std::clamp(height, 1L, std::min(RectHeight(desktop), kMaxWindowSide))};
}

RECT HeldRect(long x, long y, long width, long height) {
  const RECT d = DesktopBounds();
  const SIZE s = HeldSize(width, height, d);
  x = std::clamp(x, d.left - s.cx + 1, d.right - 1);
  y = std::clamp(y, d.top - s.cy + 1, d.bottom - 1);
  return RECT{x, y, x + s.cx, y + s.cy};
}

// Set when the desktop's stack changed; the loop then puts shadows back where they belong.
std::atomic<bool> g_stackingChanged{false};

// Sees every event as SDL queues it. The X events that SDL hands over raw are the desktop's
// stacking changes (WatchStacking): each is noted and goes no further.
// Another X client (a window manager) may size a window past what it can be. SDL's renderers make
// their surfaces for a new size while SDL announces it, before the loop sees the event: so the
// window is sized back right there, and the announcement of the size it must not have is dropped.
int FilterEvents(void*, SDL_Event* ev) {
  if (ev->type == SDL_SYSWMEVENT) {
    if (x11::IsStackingChange(*ev)) g_stackingChanged = true;
    return 0;
  }
  if (ev->type != SDL_WINDOWEVENT ||
      (ev->window.event != SDL_WINDOWEVENT_SIZE_CHANGED && ev->window.event != SDL_WINDOWEVENT_RESIZED))
    return 1;
  const SIZE held = HeldSize(ev->window.data1, ev->window.data2, DesktopBounds());
  if (ev->window.data1 <= held.cx && ev->window.data2 <= held.cy) return 1;
  if (SDL_Window* sdl = SDL_GetWindowFromID(ev->window.windowID)) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    if (w != held.cx || h != held.cy) SDL_SetWindowSize(sdl, static_cast<int>(held.cx), static_cast<int>(held.cy));
  }
  return 0;
}

void SyncSdlDisplay() {
  if (!g_windows.empty()) x11::SyncDisplay(g_windows.begin()->second->sdl);
}

bool StartVideo() {
  if (g_videoUp) return std::this_thread::get_id() == g_uiThread;
  // Ours before SDL's (which then passes errors on to ours), and ours again after.
  x11::InstallErrorHandlers();
  // A signal's SDL_QUIT closes the main window; the last window closing is no reason to quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The software renderer draws into the window's surface. By default SDL hands that surface to
  // the screen through an OpenGL texture without alpha, which makes every pixel of a window with
  // per-pixel alpha opaque (a shadow turns black); written to the X window itself, the alpha
  // reaches the compositor. The OpenGL renderer has no such surface and is not affected.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  x11::InstallErrorHandlers();
  g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g_wakeFd < 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetEventFilter(FilterEvents, nullptr);  // before any window: setting it empties the queue
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  g_uiThread = std::this_thread::get_id();
  g_videoUp = true;
  const int wakeFd = g_wakeFd;
  SetThreadWakeHook([wakeFd] {
    uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) {
    }
  });
  return true;
}

// Takes the X windows that errors reported gone and marks the toolkit's windows behind them.
void NoteGoneWindows() {
  for (unsigned long xid : x11::TakeGoneWindows())
    for (auto& [h, w] : g_windows)
      if (xid && w->xid == xid) w->gone = true;
}

// The result of an operation on a window that has just made X requests: false when the window's
// X window turned out to be gone. The server has answered every request first, so the error of
// one that has no reply is known by then too.
bool Outcome(HWND hwnd) {
  if (NativeWindow* w = Record(hwnd)) x11::SyncDisplay(w->sdl);
  NoteGoneWindows();
  return Find(hwnd) != nullptr;
}

// SDL waits for the X server to confirm a window's showing or hiding; for an X window that has
// gone that wait would never end. So the window is asked for first.
bool StillThere(NativeWindow* w) {
  if (!w->gone && !x11::WindowExists(w->sdl)) w->gone = true;
  NoteGoneWindows();
  return !w->gone;
}

// Windows whose X window has gone end as any window does, on the UI loop's turn.
void DestroyGoneWindows() {
  NoteGoneWindows();
  std::vector<HWND> gone;
  for (auto& [h, w] : g_windows)
    if (w->gone) gone.push_back(h);
  for (HWND h : gone)
    if (Record(h)) ::DestroyWindow(h);
}

void FreeNative(HWND hwnd) {
  auto it = g_windows.find(hwnd);
  if (it == g_windows.end()) return;
  std::unique_ptr<NativeWindow> w = std::move(it->second);
  g_windows.erase(it);
  if (w->sdl) g_bySdlId.erase(SDL_GetWindowID(w->sdl));
  detail::InputWindowGone(hwnd);
  if (g_mainWindow == hwnd) g_mainWindow = 0;
  if (w->renderer) {
    ForgetRenderer(w->renderer);
    SDL_DestroyRenderer(w->renderer);
  }
  // SDL hides a shown window before destroying it and waits for the X server to confirm, which
  // for a gone X window never comes: such an SDL window is left to the process's end.
  if (w->sdl && !(w->gone && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN))) SDL_DestroyWindow(w->sdl);
  if (g_foreground == hwnd) g_foreground = 0;
}

// The procedure the message layer calls for every window of this toolkit.
LRESULT Trampoline(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Another process placing this window (window_placement.h); the window's procedure never sees it.
  if (IsPlacementMessage(msg)) return HandlePlacementMessage(hwnd, msg, wParam, lParam);
  LRESULT r = Call(hwnd, msg, wParam, lParam);
  if (msg == WM_DESTROY) {
    // Owned windows go with their owner.
    std::vector<HWND> owned;
    for (auto& [h, w] : g_windows)
      if (w->owner == hwnd) owned.push_back(h);
    for (HWND h : owned)
      if (IsNativeWindow(h)) ::DestroyWindow(h);
  } else if (msg == WM_NCDESTROY) {
    FreeNative(hwnd);
  }
  return r;
}

// A software renderer draws on the window's surface, which a size change replaces: a new renderer
// takes the new surface (nothing lives in a renderer between paints). The OpenGL renderer, the
// usual one, follows size changes itself.
void RenewRenderer(NativeWindow* w) {
  SDL_RendererInfo info;
  w->dirty = true;
  if (w->renderer && SDL_GetRendererInfo(w->renderer, &info) == 0 && !(info.flags & SDL_RENDERER_SOFTWARE)) return;
  if (w->renderer) {
    ForgetRenderer(w->renderer);
    SDL_DestroyRenderer(w->renderer);
  }
  w->renderer = SDL_CreateRenderer(w->sdl, -1, 0);
  w->xid = x11::WindowId(w->sdl);  // an OpenGL renderer comes with an X window of its own
  x11::WatchStacking(w->sdl);
  w->dirty = true;
}

void RestackDecorations(NativeWindow* w);

void ApplyRect(NativeWindow* w) {
  SDL_SetWindowPosition(w->sdl, w->rect.left, w->rect.top);
  SDL_SetWindowSize(w->sdl, std::max(1L, RectWidth(w->rect)), std::max(1L, RectHeight(w->rect)));
  RestackDecorations(w);
  RenewRenderer(w);
}

void PaintDirty(HWND except = 0);

void CaptureBackdrop(NativeWindow* w) {
  // What lies beneath must be drawn first (a spinner over a veil that was just made).
  HWND h = w->hwnd;
  PaintDirty(h);
  if (!(w = Find(h))) return;
  w->backdropRect = w->rect;
  w->backdrop.clear();
  bool wasVisible = w->visible;
  if (wasVisible) SDL_HideWindow(w->sdl);
  CaptureScreen(w->rect, &w->backdrop);
  if (wasVisible) SDL_ShowWindow(w->sdl);
}

// Draws a layered window: straight to an ARGB visual, or blended over its backdrop (over the
// background colour where no backdrop could be read).
void PaintLayered(NativeWindow* w) {
  int W = static_cast<int>(RectWidth(w->rect)), H = static_cast<int>(RectHeight(w->rect));
  if (W <= 0 || H <= 0) return;
  std::vector<uint32_t> content(static_cast<size_t>(W) * H, 0);
  if (w->hasImage) {
    for (int y = 0; y < std::min(H, w->imageH); ++y)
      for (int x = 0; x < std::min(W, w->imageW); ++x)
        content[static_cast<size_t>(y) * W + x] = w->image[static_cast<size_t>(y) * w->imageW + x];
  } else {
    uint32_t a = w->constAlpha;
    uint32_t r = GetRValue(w->background) * a / 255, g = GetGValue(w->background) * a / 255,
             b = GetBValue(w->background) * a / 255;
    std::fill(content.begin(), content.end(), (a << 24) | (r << 16) | (g << 8) | b);
  }
  if (!w->argbVisual) {
    bool haveBackdrop = w->backdrop.size() == content.size() && w->backdropRect.left == w->rect.left &&
                        w->backdropRect.top == w->rect.top;
    uint32_t bg = (static_cast<uint32_t>(GetRValue(w->background)) << 16) |
                  (static_cast<uint32_t>(GetGValue(w->background)) << 8) | GetBValue(w->background);
    for (size_t i = 0; i < content.size(); ++i) {
      uint32_t p = content[i], ia = 255 - (p >> 24);
      uint32_t u = haveBackdrop ? w->backdrop[i] : bg;
      uint32_t r = std::min(255u, ((p >> 16) & 0xFF) + ((u >> 16) & 0xFF) * ia / 255);
      uint32_t g = std::min(255u, ((p >> 8) & 0xFF) + ((u >> 8) & 0xFF) * ia / 255);
      uint32_t b = std::min(255u, (p & 0xFF) + (u & 0xFF) * ia / 255);
      content[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  SDL_Texture* t = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, W, H);
  if (!t) return;
  SDL_UpdateTexture(t, nullptr, content.data(), W * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_RenderCopy(w->renderer, t, nullptr, nullptr);
  SDL_DestroyTexture(t);
}

// Shadows lie right below the window they belong to, wherever it is in the stack. Anything may
// have raised one of the two: the window manager (focus, a click), and SDL itself, which raises a
// window without a sizing frame each time it sizes it. So the pair is put back after each of
// these, from either side (w the shadow or its owner).
void RestackDecorations(NativeWindow* w) {
  if (w->role == WindowRole::Decoration) {
    NativeWindow* owner = Find(w->owner);
    if (owner && w->visible) x11::StackBelow(w->sdl, owner->sdl);
    return;
  }
  for (auto& [h, o] : g_windows)
    if (o->owner == w->hwnd && o->role == WindowRole::Decoration && o->visible && !o->gone)
      x11::StackBelow(o->sdl, w->sdl);
}

// The window manager restacks windows on its own too (a frame raised on activation, after ours
// was restacked): every change of the desktop's stack puts back the shadows that it moved.
void FollowStacking() {
  if (!g_stackingChanged.exchange(false)) return;
  std::map<HWND, x11::StackGroup> groups;
  for (auto& [h, d] : g_windows) {
    if (d->role != WindowRole::Decoration || !d->visible || d->gone) continue;
    NativeWindow* owner = Find(d->owner);
    if (!owner || !owner->visible || owner->minimized) continue;
    x11::StackGroup& g = groups[owner->hwnd];
    g.owner = owner->sdl;
    g.below.push_back(d->sdl);
  }
  std::vector<x11::StackGroup> list;
  for (auto& [h, g] : groups) list.push_back(std::move(g));
  x11::KeepBelow(list);
}

bool AcceptsInput(NativeWindow* w) { return w && w->enabled; }

void HandleWindowEvent(NativeWindow* w, const SDL_WindowEvent& e) {
  HWND h = w->hwnd;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (AcceptsInput(w)) Call(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (e.data1 != w->rect.left || e.data2 != w->rect.top) {
        long cw = RectWidth(w->rect), ch = RectHeight(w->rect);
        w->rect = RECT{e.data1, e.data2, e.data1 + cw, e.data2 + ch};
        RestackDecorations(w);  // a move by the window manager may raise the window
        Call(h, WM_MOVE, 0, PackXY(e.data1, e.data2));
      }
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      RenewRenderer(w);  // the window's surface is new: draw again even at the same size
      RestackDecorations(w);
      if (e.data1 != RectWidth(w->rect) || e.data2 != RectHeight(w->rect)) {
        w->rect.right = w->rect.left + e.data1;
        w->rect.bottom = w->rect.top + e.data2;
        w->dirty = true;
        Call(h, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, PackXY(e.data1, e.data2));
      }
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!w->minimized) {
        w->minimized = true;
        Call(h, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
      if (w->minimized) {
        w->minimized = false;
        w->dirty = true;
        Call(h, WM_SIZE, SIZE_RESTORED, PackXY(RectWidth(w->rect), RectHeight(w->rect)));
      }
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      w->dirty = true;
      break;
    case SDL_WINDOWEVENT_SHOWN:
      w->dirty = true;
      RestackDecorations(w);  // mapped by the window manager, which puts it on top
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      g_foreground = h;
      RestackDecorations(w);  // the window manager raised it
      detail::FocusChanged(w, true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      detail::FocusChanged(w, false);
      break;
    case SDL_WINDOWEVENT_LEAVE:
      detail::PointerLeft(w);
      break;
    default:
      break;
  }
}

uint32_t EventWindowId(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_WINDOWEVENT: return ev.window.windowID;
    case SDL_MOUSEMOTION: return ev.motion.windowID;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return ev.button.windowID;
    case SDL_MOUSEWHEEL: return ev.wheel.windowID;
    case SDL_KEYDOWN: case SDL_KEYUP: return ev.key.windowID;
    case SDL_TEXTINPUT: return ev.text.windowID;
    case SDL_TEXTEDITING: return ev.edit.windowID;
    default: return 0;
  }
}

void HandleSdlEvent(const SDL_Event& ev) {
  if (ev.type == SDL_QUIT) {
    detail::CloseMainWindow();
    return;
  }
  uint32_t id = EventWindowId(ev);
  if (!id) return;
  HWND h = WindowFromSdlId(id);
  NativeWindow* w = Find(h);
  if (!w) return;
  if (ev.type == SDL_WINDOWEVENT) {
    HandleWindowEvent(w, ev.window);
    return;
  }
  // A click raises the window it lands on (window managers do so without a focus change when
  // the window has the focus already). It also hands it the keyboard where nothing else does:
  // without a window manager, a window that held the keyboard and went leaves it with no window.
  if (ev.type == SDL_MOUSEBUTTONDOWN) {
    RestackDecorations(w);
    if (w->role == WindowRole::Normal && w->enabled && SDL_GetKeyboardFocus() != w->sdl)
      SDL_SetWindowInputFocus(w->sdl);
  }
  detail::DispatchInput(w, ev);
}

// Raises the window and hands it the keyboard (windows that the desktop never focuses excepted).
void Activate(NativeWindow* w) {
  SDL_RaiseWindow(w->sdl);
  RestackDecorations(w);
  if (w->role == WindowRole::Normal && w->visible && !w->minimized) SDL_SetWindowInputFocus(w->sdl);
  g_foreground = w->hwnd;
}

int OwnerDepth(const NativeWindow* w) {
  int depth = 0;
  for (HWND o = w->owner; o && depth < 64; ++depth) {
    auto it = g_windows.find(o);
    o = it == g_windows.end() ? 0 : it->second->owner;
  }
  return depth;
}

// Paints windows that asked for it, owners before the windows they own (which lie above them).
void PaintDirty(HWND except) {
  std::vector<std::pair<int, HWND>> due;
  for (auto& [h, w] : g_windows)
    if (w->dirty && w->visible && !w->gone && h != except) due.emplace_back(OwnerDepth(w.get()), h);
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto [depth, h] : due) {
    NativeWindow* w = Find(h);
    if (!w) continue;
    w->dirty = false;
    Call(h, WM_PAINT, 0, 0);
  }
}

}  // namespace

bool IsUiThread() { return g_videoUp && std::this_thread::get_id() == g_uiThread; }

HWND CreateNativeWindow(const WindowParams& p, WindowProc proc) {
  if (!StartVideo()) return 0;
  auto w = std::make_unique<NativeWindow>();
  w->proc = std::move(proc);
  w->owner = IsNativeWindow(p.owner) ? p.owner : 0;
  w->style = p.style;
  w->exStyle = p.exStyle;
  w->background = p.background;
  w->layered = (p.exStyle & WS_EX_LAYERED) != 0;
  w->topmost = (p.exStyle & WS_EX_TOPMOST) != 0;
  const RECT held = HeldRect(p.x, p.y, p.width, p.height);
  const int width = static_cast<int>(RectWidth(held)), height = static_cast<int>(RectHeight(held));
  const int x = p.x == CW_USEDEFAULT ? SDL_WINDOWPOS_CENTERED : static_cast<int>(held.left);
  const int y = p.y == CW_USEDEFAULT ? SDL_WINDOWPOS_CENTERED : static_cast<int>(held.top);
  w->role = p.role;
  w->minTrack = SIZE{1, 1};
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
  if (p.style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if (w->topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (p.role == WindowRole::PopupMenu) flags |= SDL_WINDOW_POPUP_MENU;
  // A shadow stays out of the window manager's hands too: a managed window gets a frame, which
  // would take the clicks that the shadow lets through.
  if (p.role == WindowRole::Tooltip || p.role == WindowRole::Decoration) flags |= SDL_WINDOW_TOOLTIP;
  if (w->layered || p.role != WindowRole::Normal || (p.exStyle & WS_EX_TOOLWINDOW)) flags |= SDL_WINDOW_SKIP_TASKBAR;
  unsigned long argb = 0;
  if (w->layered && PerPixelAlphaAvailable()) argb = x11::FindArgbVisual();
  if (argb) {
    // The hint must hold while the renderer is made too: the OpenGL renderer makes the X window
    // anew, and without the hint the new one would have a 24-bit visual.
    char id[32];
    snprintf(id, sizeof id, "%lu", argb);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);
  }
  std::string title = codepage::Utf16ToUtf8(p.title);
  w->sdl = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
  w->renderer = w->sdl ? SDL_CreateRenderer(w->sdl, -1, 0) : nullptr;
  if (argb) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
  if (!w->sdl) return 0;
  if (!w->renderer) {
    SDL_DestroyWindow(w->sdl);
    return 0;
  }
  w->xid = x11::WindowId(w->sdl);
  x11::InstallErrorHandlers();  // ours again, should making the renderer have set another
  x11::WatchStacking(w->sdl);
  w->argbVisual = argb != 0 && x11::WindowDepth(w->sdl) == 32;
  x11::SetRoleHints(w->sdl, p.role);
  if ((p.exStyle & WS_EX_TRANSPARENT) || p.role == WindowRole::Decoration || p.role == WindowRole::Tooltip) x11::SetClickThrough(w->sdl);
  HWND hwnd = CreateMessageWindow(Trampoline);
  if (!hwnd) {
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->sdl);
    return 0;
  }
  w->hwnd = hwnd;
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(w->sdl, &wx, &wy);
  w->rect = RECT{wx, wy, wx + width, wy + height};
  w->restoreRect = w->rect;
  if (w->owner) SDL_SetWindowModalFor(w->sdl, GetSdlWindow(w->owner));
  g_bySdlId[SDL_GetWindowID(w->sdl)] = hwnd;
  g_windows[hwnd] = std::move(w);
  if (Call(hwnd, WM_CREATE, 0, 0) == -1) {
    ::DestroyWindow(hwnd);
    return 0;
  }
  if (!IsNativeWindow(hwnd)) return 0;
  if (p.style & WS_MAXIMIZE) ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  else if (p.style & WS_MINIMIZE) ShowWindow(hwnd, SW_SHOWMINIMIZED);
  else if (p.style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return IsNativeWindow(hwnd) ? hwnd : 0;
}

WindowProc GetWindowProcedure(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w ? w->proc : WindowProc();
}

WindowProc SubclassWindow(HWND hwnd, WindowProc proc) {
  NativeWindow* w = Find(hwnd);
  if (!w) return WindowProc();
  WindowProc old = std::move(w->proc);
  w->proc = std::move(proc);
  return old;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  NativeWindow* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: PostMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == 0x73) Call(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
      return 0;
    case WM_PAINT:
      if (w->layered) {
        SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 0);
        SDL_RenderClear(w->renderer);
        PaintLayered(w);
      } else {
        SDL_SetRenderDrawColor(w->renderer, GetRValue(w->background), GetGValue(w->background),
                               GetBValue(w->background), 255);
        SDL_RenderClear(w->renderer);
      }
      SDL_RenderPresent(w->renderer);
      return 0;
    default:
      return 0;
  }
}

bool IsNativeWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

SDL_Window* GetSdlWindow(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w ? w->sdl : nullptr;
}

SDL_Renderer* GetWindowRenderer(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w ? w->renderer : nullptr;
}

HWND WindowFromSdlId(uint32_t id) {
  if (!IsUiThread()) return 0;
  auto it = g_bySdlId.find(id);
  return it == g_bySdlId.end() ? 0 : it->second;
}

bool ShowWindow(HWND hwnd, int cmd) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  bool wasVisible = w->visible;
  auto show = [&](bool activate) {
    if (!w->visible) {
      if (w->layered && !w->argbVisual && w->backdrop.empty()) CaptureBackdrop(w);
      Call(hwnd, WM_SHOWWINDOW, 1, 0);
      if (!(w = Find(hwnd))) return;
      if (!StillThere(w)) {
        w = nullptr;
        return;
      }
      SDL_ShowWindow(w->sdl);
      w->visible = true;
      w->dirty = true;
      RestackDecorations(w);
    }
    if (activate && w) Activate(w);
  };
  switch (cmd) {
    case SW_HIDE:
      if (w->visible) {
        Call(hwnd, WM_SHOWWINDOW, 0, 0);
        if (!(w = Find(hwnd)) || !StillThere(w)) return false;
        SDL_HideWindow(w->sdl);
        w->visible = false;
      }
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
      show(false);
      if (w && !w->minimized) {
        w->minimized = true;
        SDL_MinimizeWindow(w->sdl);
        Call(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      break;
    case SW_SHOWMAXIMIZED:
      show(true);
      if (w && !w->maximized) {
        SDL_Rect area;
        int display = SDL_GetWindowDisplayIndex(w->sdl);
        if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &area) != 0) break;
        w->restoreRect = w->rect;
        w->maximized = true;
        w->minimized = false;
        w->rect = RECT{area.x, area.y, area.x + area.w, area.y + area.h};
        ApplyRect(w);
        w->dirty = true;
        Call(hwnd, WM_MOVE, 0, PackXY(area.x, area.y));
        Call(hwnd, WM_SIZE, SIZE_MAXIMIZED, PackXY(area.w, area.h));
      }
      break;
    case SW_SHOWNORMAL:  // as SW_RESTORE, and never left maximised
    case SW_RESTORE: {
      show(true);
      const bool wasMinimized = w && w->minimized;
      if (wasMinimized) {
        if (!StillThere(w)) break;
        w->minimized = false;
        SDL_RestoreWindow(w->sdl);
        w->dirty = true;
        Call(hwnd, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
             PackXY(RectWidth(w->rect), RectHeight(w->rect)));
        w = Find(hwnd);
      }
      if (w && w->maximized && (!wasMinimized || cmd == SW_SHOWNORMAL)) {
        w->maximized = false;
        w->rect = w->restoreRect;
        ApplyRect(w);
        w->dirty = true;
        Call(hwnd, WM_MOVE, 0, PackXY(w->rect.left, w->rect.top));
        Call(hwnd, WM_SIZE, SIZE_RESTORED, PackXY(RectWidth(w->rect), RectHeight(w->rect)));
      }
      break;
    }
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      show(false);
      break;
    default:
      show(true);
      break;
  }
  NoteGoneWindows();
  return wasVisible;
}

bool IsWindowVisible(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w && w->visible;
}
bool IsIconic(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w && w->minimized;
}
bool IsZoomed(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w && w->maximized;
}
bool EnableWindow(HWND hwnd, bool enable) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  bool was = !w->enabled;
  w->enabled = enable;
  return was;
}
bool IsWindowEnabled(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w && w->enabled;
}
bool SetWindowTopmost(HWND hwnd, bool topmost) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  w->topmost = topmost;
  SDL_SetWindowAlwaysOnTop(w->sdl, topmost ? SDL_TRUE : SDL_FALSE);
  if (topmost) SDL_RaiseWindow(w->sdl);
  RestackDecorations(w);
  return Outcome(hwnd);
}
bool IsWindowTopmost(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w && w->topmost;
}
bool GetWindowRect(HWND hwnd, RECT* rc) {
  NativeWindow* w = Find(hwnd);
  if (!w || !rc) return false;
  *rc = w->rect;
  return true;
}
bool GetClientRect(HWND hwnd, RECT* rc) {
  NativeWindow* w = Find(hwnd);
  if (!w || !rc) return false;
  *rc = RECT{0, 0, RectWidth(w->rect), RectHeight(w->rect)};
  return true;
}
bool MoveWindow(HWND hwnd, int x, int y, int width, int height) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  const RECT held = HeldRect(x, y, width, height);
  x = static_cast<int>(held.left), y = static_cast<int>(held.top);
  width = static_cast<int>(RectWidth(held)), height = static_cast<int>(RectHeight(held));
  bool moved = x != w->rect.left || y != w->rect.top;
  bool sized = width != RectWidth(w->rect) || height != RectHeight(w->rect);
  w->rect = RECT{x, y, x + width, y + height};
  if (moved) SDL_SetWindowPosition(w->sdl, x, y);
  if (sized) {
    SDL_SetWindowSize(w->sdl, width, height);
    RestackDecorations(w);
    RenewRenderer(w);
  }
  w->dirty = true;
  if (!Outcome(hwnd)) return false;
  if (moved) Call(hwnd, WM_MOVE, 0, PackXY(x, y));
  if (sized && IsNativeWindow(hwnd)) Call(hwnd, WM_SIZE, SIZE_RESTORED, PackXY(width, height));
  return true;
}
bool SetWindowTitle(HWND hwnd, const std::u16string& title) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  SDL_SetWindowTitle(w->sdl, codepage::Utf16ToUtf8(title).c_str());
  return Outcome(hwnd);
}
bool SetMinTrackSize(HWND hwnd, int width, int height) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  w->minTrack = HeldSize(width, height, DesktopBounds());
  SDL_SetWindowMinimumSize(w->sdl, static_cast<int>(w->minTrack.cx), static_cast<int>(w->minTrack.cy));
  return Outcome(hwnd);
}
DWORD GetWindowStyle(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  if (!w) return 0;
  DWORD s = w->style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  if (w->visible) s |= WS_VISIBLE;
  if (w->minimized) s |= WS_MINIMIZE;
  if (w->maximized) s |= WS_MAXIMIZE;
  return s;
}
HWND GetWindowOwner(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w ? w->owner : 0;
}
std::vector<HWND> GetOwnedWindows(HWND hwnd) {
  std::vector<HWND> v;
  if (!IsUiThread()) return v;
  for (auto& [h, w] : g_windows)
    if (w->owner == hwnd && hwnd && !w->gone) v.push_back(h);
  return v;
}

int GetWindowDepth(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w ? x11::WindowDepth(w->sdl) : 0;
}

HWND GetForegroundWindow() {
  return IsNativeWindow(g_foreground) ? g_foreground : 0;
}
bool SetForegroundWindow(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  Activate(w);
  return Outcome(hwnd);
}
intptr_t GetWindowUserData(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w ? w->userData : 0;
}
bool SetWindowUserData(HWND hwnd, intptr_t data) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  w->userData = data;
  return true;
}
bool InvalidateWindow(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  w->dirty = true;
  return true;
}
void EndSizeMove(HWND hwnd) {
  if (IsNativeWindow(hwnd)) Call(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

bool PerPixelAlphaAvailable() {
  if (!IsUiThread() && g_videoUp) return false;
  // A compositor may come and go while the program runs: asked every time.
  return x11::CompositorRunning() && x11::FindArgbVisual() != 0;
}

bool UpdateLayeredWindow(HWND hwnd, int x, int y, int width, int height, const uint32_t* argb) {
  NativeWindow* w = Find(hwnd);
  if (!w || !argb || width <= 0 || height <= 0) return false;
  w->layered = true;
  w->image.assign(argb, argb + static_cast<size_t>(width) * height);
  w->imageW = width;
  w->imageH = height;
  w->hasImage = true;
  if (x != w->rect.left || y != w->rect.top || width != RectWidth(w->rect) || height != RectHeight(w->rect)) {
    MoveWindow(hwnd, x, y, width, height);
    if (!(w = Find(hwnd))) return false;
    if (!w->argbVisual) CaptureBackdrop(w);
  }
  w->dirty = true;
  return true;
}

bool SetLayeredWindowAlpha(HWND hwnd, uint8_t alpha) {
  NativeWindow* w = Find(hwnd);
  if (!w) return false;
  w->layered = true;
  w->hasImage = false;
  w->constAlpha = alpha;
  w->dirty = true;
  return true;
}

void SetPreTranslateHook(PreTranslateHook hook) { g_preTranslate = hook; }

bool PumpOnce(int waitMs, int* quitCode, HACCEL accel) {
  if (!StartVideo()) return false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) HandleSdlEvent(ev);
  FollowStacking();
  WaitMessage(0);  // lets the message layer deliver sends from other threads
  DestroyGoneWindows();
  MSG msg;
  for (int i = 0; i < 10000 && PeekMessage(&msg, true); ++i) {
    if (msg.message == WM_QUIT) {
      if (quitCode) *quitCode = static_cast<int>(msg.wParam);
      return false;
    }
    bool key = msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR;
    if (key) {
      detail::KeyMessageTaken(msg);
      if (accel && TranslateAccelerator(msg.hwnd, accel, &msg)) continue;
    }
    if (g_preTranslate && g_preTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  DestroyGoneWindows();
  PaintDirty();
  if (waitMs > 0 && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
    x11::WaitForEvents(g_windows.empty() ? nullptr : g_windows.begin()->second->sdl, g_wakeFd, waitMs);
  return true;
}

// Timers of the message layer come due without anything arriving, so the wait is short.
constexpr int kLoopWaitMs = 10;

int RunMessageLoop(HACCEL accel) {
  int code = 0;
  while (PumpOnce(kLoopWaitMs, &code, accel)) {
  }
  return code;
}

bool RunModalLoop(HWND hwnd) {
  int code = 0;
  while (IsNativeWindow(hwnd)) {
    if (!PumpOnce(kLoopWaitMs, &code)) {
      PostQuitMessage(code);
      return false;
    }
  }
  return true;
}

bool CaptureScreen(const RECT& rc, std::vector<uint32_t>* pixels) {
  if (!pixels || RectWidth(rc) <= 0 || RectHeight(rc) <= 0) return false;
  if (IsUiThread()) SyncSdlDisplay();
  return x11::CaptureRoot(rc, pixels);
}

bool RequestWindowManagerClose(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w && x11::SendDeleteRequest(w->sdl);
}

void SetMainWindow(HWND hwnd, UINT closeMessage) {
  g_mainWindow = hwnd;
  g_mainWindowClose = closeMessage;
}

POINT ClientToScreen(HWND hwnd, POINT pt) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return pt;
  return POINT{pt.x + r.left, pt.y + r.top};
}

POINT ScreenToClient(HWND hwnd, POINT pt) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return pt;
  return POINT{pt.x - r.left, pt.y - r.top};
}

RECT GetWorkArea(HWND hwnd) {
  SDL_Rect a{0, 0, 1024, 768};
  if (StartVideo()) {
    NativeWindow* w = hwnd ? Find(hwnd) : nullptr;
    int display = w && w->sdl ? SDL_GetWindowDisplayIndex(w->sdl) : 0;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &a) != 0) SDL_GetDisplayUsableBounds(0, &a);
  }
  return RECT{a.x, a.y, a.x + a.w, a.y + a.h};
}

RECT GetScreenRect() {
  SDL_Rect a{0, 0, 1024, 768};
  if (StartVideo()) SDL_GetDisplayBounds(0, &a);
  return RECT{a.x, a.y, a.x + a.w, a.y + a.h};
}

SIZE GetMinTrackSize(HWND hwnd) {
  NativeWindow* w = Find(hwnd);
  return w ? w->minTrack : SIZE{};
}

bool SetWindowIcon(HWND hwnd, const uint32_t* argb, int width, int height) {
  NativeWindow* w = Find(hwnd);
  if (!w || !argb || width <= 0 || height <= 0) return false;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return false;
  SDL_SetWindowIcon(w->sdl, s);
  SDL_FreeSurface(s);
  return Outcome(hwnd);
}

namespace detail {

NativeWindow* Find(HWND hwnd) {
  NativeWindow* w = Record(hwnd);
  return w && !w->gone ? w : nullptr;
}

std::vector<HWND> AllWindows() {
  std::vector<HWND> v;
  if (!IsUiThread()) return v;
  for (auto& [h, w] : g_windows)
    if (!w->gone) v.push_back(h);
  return v;
}

LRESULT Call(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  NativeWindow* w = Record(hwnd);
  if (!w) return 0;
  WindowProc proc = w->proc;  // the procedure may destroy the window while it runs
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

LPARAM PackXY(long x, long y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

void SetForeground(HWND hwnd) { g_foreground = hwnd; }
HWND Foreground() { return g_foreground; }

void CloseMainWindow() {
  HWND target = IsNativeWindow(g_mainWindow) ? g_mainWindow : 0;
  if (!target) {
    for (auto& [h, w] : g_windows)  // handles grow: the first is the oldest
      if (!w->owner && w->visible && !w->gone && w->role == WindowRole::Normal) {
        target = h;
        break;
      }
  }
  if (target) PostMessage(target, target == g_mainWindow ? g_mainWindowClose : WM_CLOSE, 0, 0);
  else PostQuitMessage(0);
}

}  // namespace detail

}  // namespace ui
