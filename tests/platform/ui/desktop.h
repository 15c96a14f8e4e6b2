// A desktop for window tests: a window manager (openbox) and a compositing manager (xcompmgr) on
// the test's X display, started by the test and ended with it.
#pragma once
#include <X11/Xatom.h>
#include <fcntl.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"

namespace uitest {

class Desktop {
 public:
  Desktop() : m_d(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    Stop();
    if (m_d) XCloseDisplay(m_d);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Starts both; false when either is missing or does not come up.
  bool Start(bool compositor = true) {
    if (!m_d) return false;
    // Up once openbox runs its start-up command, which it does when it manages windows: its
    // name on the root window may still be that of a window manager killed a moment ago.
    char dir[] = "/tmp/zv-wm-XXXXXX";
    if (!mkdtemp(dir)) return false;
    const std::string ready = std::string(dir) + "/ready";
    m_wm = Launch({"openbox", "--sm-disable", "--startup", "touch " + ready});
    const bool up = m_wm && WaitFor([&] { return access(ready.c_str(), F_OK) == 0; });
    unlink(ready.c_str());
    rmdir(dir);
    if (!up) return false;
    if (!compositor) return true;
    m_cm = Launch({"xcompmgr"});
    return m_cm && WaitFor([&] { return CompositorRunning(); });
  }
  void StopCompositor() {
    if (m_cm) {
      m_cm->Terminate();
      m_cm->Wait(10000);
      m_cm.reset();
      WaitFor([&] { return !CompositorRunning(); });
    }
  }
  void Stop() {
    StopCompositor();
    if (m_wm) {
      m_wm->Terminate();
      m_wm->Wait(10000);
      m_wm.reset();
    }
  }
  bool CompositorRunning() {
    return XGetSelectionOwner(m_d, XInternAtom(m_d, "_NET_WM_CM_S0", False)) != None;
  }
  // Where a window lies in the stack: the index, bottom first, of its top-level ancestor (its
  // frame where the window manager framed it) among the root's children; -1 when not found.
  int StackIndex(Window w) {
    Window root = DefaultRootWindow(m_d), top = TopLevel(w);
    if (!top) return -1;
    Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    int index = -1;
    if (XQueryTree(m_d, root, &r, &parent, &children, &n))
      for (unsigned i = 0; i < n; ++i)
        if (children[i] == top) index = static_cast<int>(i);
    if (children) XFree(children);
    return index;
  }
  // Asks for the window to go to the top or the bottom of the stack, as another program (a pager,
  // a task bar) would; the window manager carries it out.
  void Restack(Window w, bool raise) {
    if (raise) XRaiseWindow(m_d, w);
    else XLowerWindow(m_d, w);
    XSync(m_d, False);
  }
  bool WindowManagerRunning() {
    Atom type;
    int format;
    unsigned long n = 0, left;
    unsigned char* data = nullptr;
    Atom check = XInternAtom(m_d, "_NET_SUPPORTING_WM_CHECK", False);
    bool ok = XGetWindowProperty(m_d, DefaultRootWindow(m_d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &left,
                                 &data) == Success &&
              n == 1;
    if (data) XFree(data);
    return ok;
  }

 private:
  ProcessPtr Launch(std::vector<std::string> argv) {
    SpawnOptions o;
    o.argv = std::move(argv);
    o.program = "/usr/bin/" + o.argv[0];
    o.nullStdin = true;
    o.fds = {{1, open("/dev/null", O_WRONLY)}, {2, open("/dev/null", O_WRONLY)}};
    ProcessPtr p = Spawn(o);
    for (auto& fd : o.fds) close(fd.second);
    return p;
  }
  // Its frame where the window manager framed it, or itself; 0 when it has gone.
  Window TopLevel(Window w) {
    Window root = DefaultRootWindow(m_d);
    for (int depth = 0; depth < 16; ++depth) {
      Window r = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(m_d, w, &r, &parent, &children, &n)) return 0;
      if (children) XFree(children);
      if (parent == root || !parent) break;
      w = parent;
    }
    return w;
  }
  template <typename F>
  bool WaitFor(F cond) {
    uint64_t end = MonotonicMs() + 60000;  // a hang guard
    while (!cond()) {
      if (MonotonicMs() > end) return false;
      usleep(20000);
    }
    return true;
  }
  Display* m_d;
  ProcessPtr m_wm, m_cm;
};

}  // namespace uitest
