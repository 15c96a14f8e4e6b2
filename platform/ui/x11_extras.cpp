// The X11 details behind the toolkit's windows: the 32-bit visual and the compositor probe,
// click-through input shapes, the window types and hints a desktop reads, screen reads and the
// window manager's close request. UI thread only.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/ui/window_internal.h"

namespace ui {
namespace detail {
namespace x11 {
namespace {

Display* g_probeDisplay = nullptr;  // our own connection for screen reads and probes

// Open for the process's life. A connection opened and closed just before SDL opens its own
// could be the server's last client: an X server starts over when its last client leaves, and
// a connection made meanwhile fails, so the program would find no display at all.
Display* ProbeDisplay() {
  if (!g_probeDisplay) {
    InstallErrorHandlers();
    g_probeDisplay = XOpenDisplay(nullptr);
  }
  return g_probeDisplay;
}

bool Info(SDL_Window* w, SDL_SysWMinfo* info) {
  SDL_VERSION(&info->version);
  return w && SDL_GetWindowWMInfo(w, info) && info->subsystem == SDL_SYSWM_X11;
}

Atom A(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

int HasServerExtension(const char* name) {
  Display* d = ProbeDisplay();
  if (!d) return -1;
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(d, name, &opcode, &event, &error) ? 1 : 0;
}

bool CompositorRunning() {
  Display* d = ProbeDisplay();
  if (!d) return false;
  char name[32];
  snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(d));
  return XGetSelectionOwner(d, A(d, name)) != None;
}

unsigned long FindArgbVisual() {
  static unsigned long known = ~0ul;
  if (known != ~0ul) return known;
  Display* d = ProbeDisplay();
  if (!d) return 0;
  XVisualInfo vi;
  known = XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &vi) ? vi.visualid : 0;
  return known;
}

int WindowDepth(SDL_Window* w) {
  SDL_SysWMinfo info;
  if (!Info(w, &info)) return 0;
  XWindowAttributes a;
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a)) return 0;
  return a.depth;
}

void SyncDisplay(SDL_Window* w) {
  SDL_SysWMinfo info;
  if (Info(w, &info)) XSync(info.info.x11.display, False);
}

bool CaptureRoot(const RECT& rc, std::vector<uint32_t>* pixels) {
  Display* d = ProbeDisplay();
  if (!d) return false;
  Window root = DefaultRootWindow(d);
  XWindowAttributes ra;
  XGetWindowAttributes(d, root, &ra);
  RECT screen{0, 0, ra.width, ra.height}, part;
  pixels->assign(static_cast<size_t>(RectWidth(rc)) * RectHeight(rc), 0);
  if (!IntersectRect(&part, rc, screen)) return true;
  XImage* img = XGetImage(d, root, part.left, part.top, RectWidth(part), RectHeight(part), AllPlanes, ZPixmap);
  if (!img) return false;
  for (long y = part.top; y < part.bottom; ++y)
    for (long x = part.left; x < part.right; ++x) {
      unsigned long p = XGetPixel(img, x - part.left, y - part.top);
      (*pixels)[static_cast<size_t>(y - rc.top) * RectWidth(rc) + (x - rc.left)] = static_cast<uint32_t>(p & 0xFFFFFF);
    }
  XDestroyImage(img);
  return true;
}

bool SendDeleteRequest(SDL_Window* w) {
  SDL_SysWMinfo info;
  if (!Info(w, &info)) return false;
  Display* d = info.info.x11.display;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = info.info.x11.window;
  e.xclient.message_type = A(d, "WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(A(d, "WM_DELETE_WINDOW"));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, info.info.x11.window, False, NoEventMask, &e);
  XFlush(d);
  return true;
}

bool SetClickThrough(SDL_Window* w) {
  SDL_SysWMinfo info;
  if (!Info(w, &info)) return false;
  Display* d = info.info.x11.display;
  int eventBase = 0, errorBase = 0;
  if (!XShapeQueryExtension(d, &eventBase, &errorBase)) return false;
  // An empty input region: the pointer sees through the window everywhere.
  XShapeCombineRectangles(d, info.info.x11.window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XFlush(d);
  return true;
}

bool SetRoleHints(SDL_Window* w, WindowRole role) {
  if (role == WindowRole::Normal) return true;
  SDL_SysWMinfo info;
  if (!Info(w, &info)) return false;
  Display* d = info.info.x11.display;
  Window xw = info.info.x11.window;
  const char* type = nullptr;
  switch (role) {
    case WindowRole::PopupMenu: type = "_NET_WM_WINDOW_TYPE_POPUP_MENU"; break;
    case WindowRole::Tooltip: type = "_NET_WM_WINDOW_TYPE_TOOLTIP"; break;
    // A shadow and a veil belong to their owner like its toolbars do: utility windows that the
    // desktop neither lists nor focuses.
    case WindowRole::Decoration:
    case WindowRole::Overlay: type = "_NET_WM_WINDOW_TYPE_UTILITY"; break;
    default: break;
  }
  if (type) {
    Atom t = A(d, type);
    XChangeProperty(d, xw, A(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&t), 1);
  }
  Atom states[2] = {A(d, "_NET_WM_STATE_SKIP_TASKBAR"), A(d, "_NET_WM_STATE_SKIP_PAGER")};
  XChangeProperty(d, xw, A(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states),
                  2);
  // Never handed the keyboard: the window it belongs to keeps it.
  XWMHints* hints = XGetWMHints(d, xw);
  XWMHints fresh;
  std::memset(&fresh, 0, sizeof fresh);
  XWMHints* h = hints ? hints : &fresh;
  h->flags |= InputHint;
  h->input = False;
  XSetWMHints(d, xw, h);
  if (hints) XFree(hints);
  long userTime = 0;  // nor focused when it appears
  XChangeProperty(d, xw, A(d, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&userTime), 1);
  XFlush(d);
  return true;
}

namespace {

// The window's top-level ancestor: its frame where a window manager framed it, or itself.
Window TopLevel(Display* d, Window w) {
  for (int depth = 0; depth < 16; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || !parent) break;
    w = parent;
  }
  return w;
}

void PutBelow(Display* d, Window w, Window sibling) {
  XWindowChanges c;
  c.sibling = sibling;
  c.stack_mode = Below;
  XConfigureWindow(d, w, CWSibling | CWStackMode, &c);
}

}  // namespace

bool StackBelow(SDL_Window* w, SDL_Window* above) {
  SDL_SysWMinfo info, other;
  if (!Info(w, &info) || !Info(above, &other)) return false;
  Display* d = info.info.x11.display;
  Window top = TopLevel(d, other.info.x11.window);
  if (!top) return false;
  PutBelow(d, info.info.x11.window, top);
  XFlush(d);
  return true;
}

bool WatchStacking(SDL_Window* any) {
  SDL_SysWMinfo info;
  if (!Info(any, &info)) return false;
  Display* d = info.info.x11.display;
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, root, &a)) return false;
  if (a.your_event_mask & SubstructureNotifyMask) return true;
  // Added to what the connection already asks of the root, which this call would replace.
  XSelectInput(d, root, a.your_event_mask | SubstructureNotifyMask);
  XFlush(d);
  return true;
}

bool IsStackingChange(const SDL_Event& ev) {
  if (ev.type != SDL_SYSWMEVENT || !ev.syswm.msg || ev.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& e = ev.syswm.msg->msg.x11.event;
  // Only what the root's watch reports: a top-level window restacked, moved, mapped or reparented.
  if (e.xany.window != DefaultRootWindow(e.xany.display)) return false;
  return e.type == ConfigureNotify || e.type == MapNotify || e.type == ReparentNotify || e.type == CirculateNotify;
}

void KeepBelow(const std::vector<StackGroup>& groups) {
  if (groups.empty()) return;
  SDL_SysWMinfo info;
  if (!Info(groups.front().owner, &info)) return;
  Display* d = info.info.x11.display;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return;
  std::vector<Window> stack(children, children + n);  // bottom first
  if (children) XFree(children);
  bool changed = false;
  for (const StackGroup& g : groups) {
    SDL_SysWMinfo owner;
    if (!Info(g.owner, &owner)) continue;
    Window top = TopLevel(d, owner.info.x11.window);
    auto at = std::find(stack.begin(), stack.end(), top);
    if (!top || at == stack.end()) continue;
    std::vector<Window> below;
    for (SDL_Window* w : g.below) {
      SDL_SysWMinfo wi;
      if (Info(w, &wi)) below.push_back(wi.info.x11.window);
    }
    // In place when the windows right below the owner are its decorations, in any order.
    size_t index = static_cast<size_t>(at - stack.begin());
    bool inPlace = index >= below.size();
    for (size_t i = 1; inPlace && i <= below.size(); ++i)
      inPlace = std::find(below.begin(), below.end(), stack[index - i]) != below.end();
    if (inPlace) continue;
    for (Window w : below) PutBelow(d, w, top);
    changed = true;
  }
  if (changed) XFlush(d);
}

bool PointerPosition(int* x, int* y) {
  Display* d = ProbeDisplay();
  if (!d) return false;
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  *x = rx;
  *y = ry;
  return true;
}

unsigned long WindowId(SDL_Window* w) {
  SDL_SysWMinfo info;
  return Info(w, &info) ? info.info.x11.window : 0;
}

bool WindowExists(SDL_Window* w) {
  SDL_SysWMinfo info;
  if (!Info(w, &info)) return false;
  XWindowAttributes a;
  return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a) != 0;
}

void WaitForEvents(SDL_Window* any, int wakeFd, int timeoutMs) {
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
  SDL_SysWMinfo info;
  if (Info(any, &info)) {
    Display* d = info.info.x11.display;
    // Sends what is buffered and reads what has come: events already read are not announced by
    // the connection again.
    if (XPending(d) > 0) return;
    fds[1].fd = ConnectionNumber(d);
  }
  if (poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs) > 0 && (fds[0].revents & POLLIN)) {
    uint64_t count;
    if (read(wakeFd, &count, sizeof count) < 0) {
    }
  }
}

}  // namespace x11
}  // namespace detail
}  // namespace ui
