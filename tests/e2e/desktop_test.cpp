// The whole client as a user meets it on a compositing desktop (openbox and xcompmgr, started
// here) where SDL draws in software (no OpenGL: virtual machines, remote desktops): the main
// window and one player over a plain green surface. The player shows its own pixels (the device's
// picture, its title bar and toolbar), in landscape and in portrait; each window's shadow lies
// right below it and darkens the green without hiding it. Closed with its close button, the
// client ends, and no process that it caused is left: no player, no pages' engine, no message
// bus started on its behalf (the test adopts every orphan of its descendants to see them).
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "tests/child_sanitizer.h"
#include "tests/foundation/temp_dir.h"
#include "tests/platform/scoped_env.h"
#include "tests/player/window/player_session.h"
#include "tests/ready_line_process.h"
#include "tests/shell/program_run.h"
// After the X11 headers of the player session (their macros meet the toolkit's names).
#include "tests/platform/ui/desktop.h"

namespace {

using zvtest::Tool;
using zvtest::WaitFor;

constexpr int kHangMs = 60000;
constexpr uint32_t kGreen = 0x00C800;
constexpr uint32_t kPlayerBar = 0x262D3B;  // the player's title bar and toolbar ("player.xml")
constexpr int kMainWidth = 1200;           // "mainweb.xml"

int Red(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int Green(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int Blue(uint32_t p) { return static_cast<int>(p & 0xFF); }

// A plain green desktop under every window, what the shadows are seen against: a window of the
// desktop's type, which the window manager keeps below all others (start it after the window
// manager).
class GreenDesktop {
 public:
  GreenDesktop() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    int s = DefaultScreen(d_);
    XSetWindowAttributes a{};
    a.background_pixel = kGreen;
    w_ = XCreateWindow(d_, RootWindow(d_, s), 0, 0, DisplayWidth(d_, s), DisplayHeight(d_, s), 0, CopyFromParent,
                       InputOutput, CopyFromParent, CWBackPixel, &a);
    Atom type = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    XMapWindow(d_, w_);
    XSync(d_, False);
  }
  ~GreenDesktop() {
    if (!d_) return;
    if (w_) XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }

 private:
  Display* d_;
  Window w_ = 0;
};

// The pids of this process's children that still run (not waiting to be reaped; those are reaped).
std::set<pid_t> LiveChildren() {
  std::set<pid_t> out;
  for (const auto& p : ListProcesses()) {
    if (p.parentPid != getpid()) continue;
    std::ifstream stat("/proc/" + std::to_string(p.pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    size_t close = all.rfind(')');
    if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z') {
      waitpid(p.pid, nullptr, WNOHANG);
      continue;
    }
    out.insert(p.pid);
  }
  return out;
}

std::string Names(const std::set<pid_t>& pids) {
  std::string out;
  for (pid_t p : pids) {
    // A stream insertion takes the process's end meanwhile as the end of its command line.
    std::ifstream cmd("/proc/" + std::to_string(p) + "/cmdline");
    std::ostringstream read;
    read << cmd.rdbuf();
    std::string line = read.str();
    for (char& c : line)
      if (c == '\0') c = ' ';
    out += std::to_string(p) + ": " + line + "\n";
  }
  return out;
}

// With ZV_UI_SHOTS naming a folder, saves the screen there as name.png.
void Shot(const std::string& name) {
  const char* dir = getenv("ZV_UI_SHOTS");
  if (dir && *dir) Tool({"/usr/bin/import", "-window", "root", std::string(dir) + "/" + name + ".png"});
}

class WholeClientOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    if (access("/usr/bin/openbox", X_OK) != 0 || access("/usr/bin/xcompmgr", X_OK) != 0)
      GTEST_SKIP() << "no openbox/xcompmgr";
    // Orphans of the program's processes (a daemon that detached itself) become this process's
    // children, so that none goes unseen.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::string why;
    ASSERT_TRUE(device.Start({}, &why)) << why;
    std::string startPage;
    ASSERT_TRUE(zvtest::StartServicePeer(
        service, {"--device", zvtest::ServiceDevice("desk1", "Desk Device", device.Ports())}, &startPage, &why))
        << why;
    ASSERT_TRUE(zvtest::PlaceProgram(dir.Path(), &exe, &why)) << why;
    std::ofstream(dir.File("cfg.ini")) << "[info]\nurl=" << startPage << "\nip=127.0.0.1\n";
    ASSERT_TRUE(desktop.Start(true));
    green = std::make_unique<GreenDesktop>();
    ASSERT_TRUE(screen.Ok());
    zvtest::SetChildSanitizerOptions();
  }
  void TearDown() override {
    if (program && !program->HasEnded()) {
      program->Terminate();
      program->Wait(10000);
    }
  }
  uint32_t Pixel(long x, long y) {
    std::vector<uint32_t> px = screen.Capture(RECT{x, y, x + 1, y + 1});
    return px.empty() ? 0 : px[0];
  }
  // The shadow of a window (its client area on the screen): the top-level window, mapped, that
  // surrounds it by `size` pixels on every side; 0 when none.
  Window ShadowOf(const RECT& client, int size) {
    Window root = DefaultRootWindow(display()), r, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    const RECT want{client.left - size, client.top - size, client.right + size, client.bottom + size};
    if (XQueryTree(display(), root, &r, &parent, &children, &n))
      for (unsigned i = 0; i < n && !found; ++i) {
        RECT g{};
        if (screen.Viewable(children[i]) && screen.Geometry(children[i], &g) && g.left == want.left &&
            g.top == want.top && g.right == want.right && g.bottom == want.bottom)
          found = children[i];
      }
    if (children) XFree(children);
    return found;
  }
  Display* display() {
    if (!d_) d_ = XOpenDisplay(nullptr);
    return d_;
  }
  ~WholeClientOnADesktop() override {
    if (d_) XCloseDisplay(d_);
  }
  std::vector<pid_t> Children(bool players) { return zvtest::ChildProcesses(program->Pid(), exe, players); }

  // Software drawing, and a plain X session: no session bus.
  ScopedEnv renderer{"SDL_RENDER_DRIVER", "software"};
  ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  TempDir dir;
  zvtest::DevicePeerRunner device;
  zvtest::ReadyLineProcess service;
  uitest::Desktop desktop;
  std::unique_ptr<GreenDesktop> green;
  pwtest::XScreen screen;
  std::string exe;
  ProcessPtr program;
  Display* d_ = nullptr;
};

TEST_F(WholeClientOnADesktop, WindowsShowTheirOwnPixelsOverTranslucentShadowsAndNothingIsLeftAfterwards) {
  const std::set<pid_t> before = LiveChildren();  // the peers, the window and compositing managers
  program = zvtest::StartProgram(exe);
  ASSERT_TRUE(program);
  int mx = 0, my = 0;
  ASSERT_TRUE(zvtest::FindProgramWindow(program->Pid(), kMainWidth, &mx, &my));
  ASSERT_TRUE(zvtest::ClickPageUntil(program->Pid(), zvtest::kDeviceButtonX, zvtest::kDeviceButtonY,
                                     [&] { return !Children(true).empty(); }));
  Window player = 0;
  ASSERT_TRUE(WaitFor([&] { return (player = screen.Find("Desk Device")) != 0; }));

  // The main window's shadow over the green, on its left: darker green (a soft shadow: about 185
  // of 200 there), not black.
  ASSERT_TRUE(zvtest::FindProgramWindow(program->Pid(), kMainWidth, &mx, &my));
  uint32_t edge = 0;
  EXPECT_TRUE(WaitFor([&] {
    edge = Pixel(mx - 3, my + 300);
    return Green(edge) > 100 && Green(edge) < 196 && Red(edge) < 40 && Blue(edge) < 40;
  }, 20000)) << std::hex << edge;

  for (bool portrait : {false, true}) {
    const char* shape = portrait ? "portrait" : "landscape";
    RECT client{};
    ASSERT_TRUE(WaitFor([&] {
      return screen.Geometry(player, &client) && RectWidth(client) == (portrait ? 480 : 800);
    })) << shape;
    // The device's picture in the video area, not a black rectangle over it.
    pwtest::PictureCheck seen;
    EXPECT_TRUE(WaitFor([&] {
      screen.Geometry(player, &client);
      RECT media = pwtest::MediaRectIn(RectWidth(client), RectHeight(client));
      seen = pwtest::CheckPicture(screen, RECT{client.left + media.left, client.top + media.top,
                                               client.left + media.right, client.top + media.bottom});
      return seen.Looks() && seen.turned() == portrait;
    })) << shape << ": matched " << seen.matched << " bars " << seen.bars;
    // Title bar and toolbar in their colour, with their texts on them.
    auto barLooksRight = [&](const RECT& local) {
      std::vector<uint32_t> px = screen.Capture(
          RECT{client.left + local.left, client.top + local.top, client.left + local.right, client.top + local.bottom});
      size_t bar = 0, text = 0;
      for (uint32_t p : px) {
        bar += std::abs(Red(p) - Red(kPlayerBar)) + std::abs(Green(p) - Green(kPlayerBar)) +
                   std::abs(Blue(p) - Blue(kPlayerBar)) < 12;
        text += Red(p) + Green(p) + Blue(p) > 540;
      }
      return !px.empty() && bar > px.size() / 2 && text > 20;
    };
    RECT back = pwtest::ControlRectIn(u"btn_back", RectWidth(client), RectHeight(client));
    RECT more = pwtest::ControlRectIn(u"btn_more", RectWidth(client), RectHeight(client));
    RECT title = pwtest::ControlRectIn(u"devinfo", RectWidth(client), RectHeight(client));
    EXPECT_TRUE(WaitFor([&] { return barLooksRight(RECT{back.left, back.top, more.right, back.bottom}); }, 20000))
        << shape << ": the toolbar";
    EXPECT_TRUE(WaitFor([&] { return barLooksRight(title); }, 20000)) << shape << ": the title bar";
    // The player's shadow (two pixels round it) right below it in the stack.
    Window shadow = 0;
    EXPECT_TRUE(WaitFor([&] { return (shadow = ShadowOf(client, 2)) != 0; }, 20000)) << shape;
    if (shadow) {
      EXPECT_EQ(desktop.StackIndex(shadow) + 1, desktop.StackIndex(player)) << shape;
    }
    Shot(std::string("e2e_desktop_software_") + shape);
    if (!portrait) {
      // The user turns the window.
      RECT orient = pwtest::ControlRectIn(u"btn_orient", RectWidth(client), RectHeight(client));
      screen.Click(client.left + (orient.left + orient.right) / 2, client.top + (orient.top + orient.bottom) / 2);
    }
  }

  // The user closes the main window with its close button: everything ends.
  ASSERT_TRUE(zvtest::FindProgramWindow(program->Pid(), kMainWidth, &mx, &my));
  screen.Click(mx + kMainWidth - 20, my + 18);
  ASSERT_EQ(program->Wait(kHangMs), WaitResult::Signaled);
  int code = -1;
  ASSERT_TRUE(program->ExitCode(&code));
  EXPECT_EQ(code, 0);
  std::set<pid_t> left;
  EXPECT_TRUE(WaitFor([&] {
    left.clear();
    for (pid_t p : LiveChildren())
      if (!before.count(p) && p != program->Pid()) left.insert(p);
    return left.empty();
  }, 20000)) << Names(left);
}

}  // namespace
