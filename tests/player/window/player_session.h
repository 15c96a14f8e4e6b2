// A player process as the main program starts it, for the window tests: a program folder of its
// own (the program hard-linked, the skin, its own settings database and log), a test main window
// that records what the player tells it, the device peer, and the player's window found on the
// X display by its title, with its video area's pixels read back (Player holds them all). A test
// program that launches players becomes the player program when kExecPlayerVariable is set.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/app_context.h"
#include "foundation/window_messages.h"
#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "platform/ui/paint_manager.h"
#include "player/window/player_toolbar.h"
#include "player/window/present_geometry.h"
#include "shell/dev_info.h"
#include "platform/ui/dialog_builder.h"
#include "platform/text/codepage.h"
#include "tests/child_sanitizer.h"
#include "tests/peers/device_peer_runner.h"

// X11 last: its macros would meet the toolkit's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace pwtest {

// The environment variable that makes the test program become the player program (exec).
constexpr const char* kExecPlayerVariable = "ZV_TEST_EXEC_PLAYER";

// The main() of a test program that starts players: started by a launch as a player, the program
// becomes the program of the test's folder; otherwise it runs its tests.
inline int RunPlayerTests(int argc, char** argv) {
  if (const char* program = getenv(kExecPlayerVariable)) {
    execv(program, argv);
    return 127;
  }
  zvtest::SetChildSanitizerOptions();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// A folder beside the build's programs with Zorvane and the skin, so that every test has its own
// settings database, log and cfg.ini.
class ProgramFolder {
 public:
  ProgramFolder() {
    static int counter = 0;
    dir_ = std::string(ZV_BIN_DIR) + "/../tests/player_window_" + std::to_string(getpid()) + "_" +
           std::to_string(++counter);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::error_code ec;
    std::filesystem::create_hard_link(std::string(ZV_BIN_DIR) + "/Zorvane", Program(), ec);
    if (ec) std::filesystem::copy_file(std::string(ZV_BIN_DIR) + "/Zorvane", Program(), ec);
    std::filesystem::create_directory_symlink(std::string(ZV_BIN_DIR) + "/skin", dir_ + "/skin", ec);
  }
  ~ProgramFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Program() const { return dir_ + "/Zorvane"; }
  const std::string& Dir() const { return dir_; }
  // A settings row as the program keeps it, written before the player starts.
  bool SetSetting(const std::string& name, const std::string& value) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir_ + "/zorvane.db").c_str(), &db) != SQLITE_OK) return false;
    const char* create =
        "create table if not exists settings(name TEXT UNIQUE ON CONFLICT REPLACE,value TEXT,tm TIMESTAMP NOT "
        "NULL DEFAULT (datetime('now','localtime')),ver int default(2))";
    bool ok = sqlite3_exec(db, create, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "insert into settings(name,value) values(?,?)", -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
  }
  std::string Log() const {
    std::ifstream f(dir_ + "/log/zorvane.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

 private:
  std::string dir_;
};

// The main window of the tests: records what the player tells it.
struct MainWindow {
  HWND hwnd = 0;
  HWND registered = 0;  // the latest
  std::vector<HWND> allRegistered;
  int launchFailed = -1;
  std::vector<WPARAM> qualityPosts;
  int arrangeRequests = 0;

  MainWindow() {
    hwnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_PLAYER_REGISTER) {
        registered = static_cast<HWND>(wp);
        allRegistered.push_back(registered);
      }
      else if (msg == WM_PLAYER_LAUNCH_FAILED) launchFailed = static_cast<int>(wp);
      else if (msg == WM_PLAYER_SET_QUALITY && lp == 0) qualityPosts.push_back(wp);
      else if (msg == WM_ARRANGE_PLAYERS) ++arrangeRequests;
      return 0;
    });
    GetAppContext()->hMainWnd = hwnd;
  }
  ~MainWindow() { DestroyWindow(hwnd); }

  void Pump() {
    MSG m;
    while (PeekMessage(&m, true)) DispatchMessage(&m);
  }
  // Pumps until done() (a hang guard of `ms`, never a measure).
  bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
    for (uint64_t end = MonotonicMs() + ms; !done();) {
      if (MonotonicMs() > end) return false;
      WaitMessage(20);
      Pump();
    }
    return true;
  }
  void PumpFor(int ms) {
    uint64_t end = MonotonicMs() + ms;
    while (MonotonicMs() < end) {
      WaitMessage(20);
      Pump();
    }
  }
};

struct SessionParams {
  std::string deviceId;
  std::string name;  // ASCII: the window is found by it
  int orientation = 0;
  int idleSeconds = 600;
};

// Starts the program of `folder` as a player the way the main window does (CDevInfo's launch,
// its pipe and its command line), for the peer's session.
inline ProcessPtr LaunchPlayer(const ProgramFolder& folder, const zvtest::DevicePeerRunner& peer,
                               const SessionParams& s) {
  std::string json = "{\"id\":\"" + s.deviceId + "\",\"addr\":\"rtsp://127.0.0.1:" +
                     std::to_string(peer.Ports().rtsp) + "/desktop\",\"port\":\"" +
                     std::to_string(peer.Ports().ctrl) + "\",\"token\":\"tester##s3cret-pass\",\"name\":\"" + s.name +
                     "\",\"list\":\"127.0.0.1:" + std::to_string(peer.Ports().ctrl) + "\",\"orient\":" +
                     std::to_string(s.orientation) + "}";
  GetAppContext()->session.idleLimit = s.idleSeconds;
  CDevInfo dev{CDuiString(codepage::Utf8ToUtf16(json))};
  setenv(kExecPlayerVariable, folder.Program().c_str(), 1);
  ProcessPtr p = dev.LaunchPlayerProcess();
  unsetenv(kExecPlayerVariable);
  return p;
}

// The X side: top-level windows by title, their place on the screen and their pixels.
class XScreen {
 public:
  // Windows of other processes may go away while they are looked at: an error about one is no
  // reason to end the test (Xlib's default handler would exit). `display`: this X server rather
  // than the one of DISPLAY.
  explicit XScreen(const char* display = nullptr) : d_(XOpenDisplay(display)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XScreen() {
    if (d_) XCloseDisplay(d_);
  }
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;
  bool Ok() const { return d_ != nullptr; }

  // The mapped window titled `title` (UTF-8), 0 when none.
  Window Find(const std::string& title) { return FindUnder(DefaultRootWindow(d_), title, 0); }
  // Every titled window as Find sees them, unmapped ones marked: for a failure's message.
  std::string Titles() {
    std::string out;
    ListUnder(DefaultRootWindow(d_), 0, &out);
    return out.empty() ? "(no titled window)" : out;
  }
  bool Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
  }
  // The window's client area on the screen.
  bool Geometry(Window w, RECT* rc) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d_, w, &a)) return false;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    *rc = RECT{x, y, x + a.width, y + a.height};
    return true;
  }
  RECT ScreenRect() {
    return RECT{0, 0, DisplayWidth(d_, DefaultScreen(d_)), DisplayHeight(d_, DefaultScreen(d_))};
  }
  // 0x00RRGGBB pixels of a screen rectangle, rows from the top.
  std::vector<uint32_t> Capture(const RECT& rc) {
    std::vector<uint32_t> out;
    XSync(d_, False);
    XImage* img = XGetImage(d_, DefaultRootWindow(d_), static_cast<int>(rc.left), static_cast<int>(rc.top),
                            static_cast<unsigned>(RectWidth(rc)), static_cast<unsigned>(RectHeight(rc)), AllPlanes,
                            ZPixmap);
    if (!img) return out;
    out.resize(static_cast<size_t>(RectWidth(rc)) * RectHeight(rc));
    for (long y = 0; y < RectHeight(rc); ++y)
      for (long x = 0; x < RectWidth(rc); ++x)
        out[static_cast<size_t>(y * RectWidth(rc) + x)] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return out;
  }
  // Sizes a top-level window as a window manager would.
  void Resize(Window w, int width, int height) {
    XResizeWindow(d_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(d_);
  }
  // The top-level window on top at a screen point (the pointer's window there), 0 when none.
  Window TopAt(long x, long y) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(d_, DefaultRootWindow(d_), DefaultRootWindow(d_), static_cast<int>(x), static_cast<int>(y),
                          &rx, &ry, &child);
    return child;
  }
  // Moves the pointer without a click.
  void MovePointer(long x, long y) {
    XTestFakeMotionEvent(d_, -1, static_cast<int>(x), static_cast<int>(y), CurrentTime);
    XFlush(d_);
  }
  // A real click of the pointer's left button at a screen point.
  void Click(long x, long y) {
    XTestFakeMotionEvent(d_, -1, static_cast<int>(x), static_cast<int>(y), CurrentTime);
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XFlush(d_);
  }
  // Cuts the X connection of the client that made the window, as xkill does.
  void KillClient(Window w) {
    XKillClient(d_, w);
    XSync(d_, False);
  }
  // Asks the window to close as a window manager does.
  void RequestClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

 private:
  std::string Title(Window w) {
    Atom utf8 = XInternAtom(d_, "UTF8_STRING", False), name = XInternAtom(d_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    std::string t;
    if (XGetWindowProperty(d_, w, name, 0, 1024, False, utf8, &type, &format, &n, &left, &data) == Success && data)
      t.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return t;
  }
  void ListUnder(Window parent, int depth, std::string* out) {
    Window root, up, *children = nullptr;
    unsigned n = 0;
    if (depth > 3 || !XQueryTree(d_, parent, &root, &up, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
      if (std::string t = Title(children[i]); !t.empty())
        *out += "\"" + t + (Viewable(children[i]) ? "\" " : "\" (unmapped) ");
      ListUnder(children[i], depth + 1, out);
    }
    if (children) XFree(children);
  }
  Window FindUnder(Window parent, const std::string& title, int depth) {
    Window root, up, *children = nullptr;
    unsigned n = 0;
    if (depth > 3 || !XQueryTree(d_, parent, &root, &up, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      if (Title(children[i]) == title && Viewable(children[i])) found = children[i];
      else found = FindUnder(children[i], title, depth + 1);
    }
    if (children) XFree(children);
    return found;
  }
  Display* d_;
};

// Where a skin (the player's by default) puts controls (the video page shown, the toolbar fitted
// to the width) in a client area of the given size; an empty rectangle for a control that is
// missing.
inline std::vector<RECT> ControlRectsIn(const std::vector<const char16_t*>& names, long width, long height,
                                        const char16_t* skin = u"player.xml") {
  struct Callback : IDialogBuilderCallback {
    CControlUI* CreateControl(const char16_t* cls) override {
      return std::u16string(cls) == u"MediaPlayer" ? new CControlUI : nullptr;
    }
  } cb;
  CPaintManagerUI::SetResourcePath(CDuiString(codepage::Utf8ToUtf16(std::string(ZV_BIN_DIR) + "/skin/")));
  CPaintManagerUI pm;
  CDialogBuilder builder;
  std::vector<RECT> out(names.size());
  CControlUI* root = builder.Create(skin, &cb, &pm);
  if (!root) return out;
  if (auto* tab = dynamic_cast<CTabLayoutUI*>(root->FindControlByName(u"tab"))) tab->SelectItem(1);
  PlayerToolbar(root).Fit(width);
  root->SetPos(RECT{0, 0, width, height});
  for (size_t i = 0; i < names.size(); ++i)
    if (CControlUI* c = root->FindControlByName(names[i])) out[i] = c->GetPos();
  delete root;
  return out;
}
inline RECT ControlRectIn(const char16_t* name, long width, long height, const char16_t* skin = u"player.xml") {
  return ControlRectsIn({name}, width, height, skin)[0];
}
inline RECT MediaRectIn(long width, long height) { return ControlRectIn(u"media", width, height); }

// The size of the peer's pictures unless told otherwise (peers/device/options.h).
constexpr int kPeerPictureWidth = 1280, kPeerPictureHeight = 768;

// The peer's colour bars (BT.601, limited range) as RGB.
inline std::vector<uint32_t> BarColors() {
  const int yuv[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                         {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  std::vector<uint32_t> out;
  auto clamp = [](double v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  for (auto& c : yuv) {
    double y = 1.164 * (c[0] - 16), u = c[1] - 128, v = c[2] - 128;
    out.push_back((clamp(y + 1.596 * v) << 16) | (clamp(y - 0.813 * v - 0.391 * u) << 8) | clamp(y + 2.018 * u));
  }
  return out;
}

struct PictureCheck {
  double matched = 0;     // share of samples that are a bar colour
  int bars = 0;           // distinct bar colours seen
  double alongRows = 0;   // share of horizontal neighbours with the same bar
  double alongColumns = 0;
  bool turned() const { return alongRows > alongColumns; }
  bool Looks() const { return matched > 0.85 && bars >= 6; }
};

// Samples a grid inside `rc` (screen) and tells how the bars lie.
inline PictureCheck CheckPicture(XScreen& screen, const RECT& rc) {
  PictureCheck r;
  const int n = 24;
  std::vector<uint32_t> px = screen.Capture(rc);
  if (px.empty()) return r;
  const std::vector<uint32_t> bars = BarColors();
  std::vector<int> cls(n * n, -1);
  int matched = 0;
  bool seen[8] = {};
  const long w = RectWidth(rc), h = RectHeight(rc);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      long x = w * (2 * i + 1) / (2 * n), y = h * (2 * j + 1) / (2 * n);
      uint32_t p = px[static_cast<size_t>(y * w + x)];
      int best = -1, bestDist = 1 << 30;
      for (int b = 0; b < 8; ++b) {
        int d = std::abs(static_cast<int>((p >> 16) & 255) - static_cast<int>((bars[b] >> 16) & 255)) +
                std::abs(static_cast<int>((p >> 8) & 255) - static_cast<int>((bars[b] >> 8) & 255)) +
                std::abs(static_cast<int>(p & 255) - static_cast<int>(bars[b] & 255));
        if (d < bestDist) bestDist = d, best = b;
      }
      if (bestDist <= 90) {
        cls[j * n + i] = best;
        ++matched;
        seen[best] = true;
      }
    }
  r.matched = static_cast<double>(matched) / (n * n);
  for (bool s : seen) r.bars += s ? 1 : 0;
  int rowSame = 0, colSame = 0, pairs = 0;
  for (int j = 0; j < n - 1; ++j)
    for (int i = 0; i < n - 1; ++i) {
      ++pairs;
      rowSame += cls[j * n + i] >= 0 && cls[j * n + i] == cls[j * n + i + 1];
      colSame += cls[j * n + i] >= 0 && cls[j * n + i] == cls[(j + 1) * n + i];
    }
  r.alongRows = static_cast<double>(rowSame) / pairs;
  r.alongColumns = static_cast<double>(colSame) / pairs;
  return r;
}

// Share of black pixels in a screen rectangle (the letterbox).
inline double BlackShare(XScreen& screen, const RECT& rc) {
  std::vector<uint32_t> px = screen.Capture(rc);
  if (px.empty()) return 0;
  size_t black = 0;
  for (uint32_t p : px) black += ((p >> 16) & 255) < 24 && ((p >> 8) & 255) < 24 && (p & 255) < 24;
  return static_cast<double>(black) / px.size();
}

inline std::string UniqueName(const char* what) {
  static int n = 0;
  return std::string("zv-player-") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// One player against one peer, and the way to its pixels.
struct Player {
  ProgramFolder folder;
  zvtest::DevicePeerRunner peer;
  MainWindow main;
  XScreen screen;
  SessionParams session;
  ProcessPtr process;
  Window xwin = 0;

  // renderer: the SDL_RENDER_DRIVER the player is started with (null: its own choice).
  bool Start(const std::vector<std::string>& peerArgs, int orientation, const char* what,
             const char* renderer = nullptr) {
    session.deviceId = UniqueName(what);
    session.name = session.deviceId;
    session.orientation = orientation;
    std::string why;
    std::vector<std::string> args = {"--user", "tester", "--password", "s3cret-pass", "--record-pictures"};
    args.insert(args.end(), peerArgs.begin(), peerArgs.end());
    if (!peer.Start(args, &why)) {
      ADD_FAILURE() << why;
      return false;
    }
    if (renderer) setenv("SDL_RENDER_DRIVER", renderer, 1);
    process = LaunchPlayer(folder, peer, session);
    unsetenv("SDL_RENDER_DRIVER");
    return process != nullptr;
  }
  // Waits for the registration and the window on the screen.
  bool Shown() {
    if (!main.PumpUntil([&] { return main.registered != 0 || main.launchFailed != -1; })) return false;
    return main.PumpUntil([&] { return (xwin = screen.Find(session.name)) != 0; });
  }
  // The video area on the screen, and the picture's place in it by the window's rule.
  RECT MediaOnScreen() {
    RECT client{};
    screen.Geometry(xwin, &client);
    RECT m = MediaRectIn(RectWidth(client), RectHeight(client));
    return RECT{client.left + m.left, client.top + m.top, client.left + m.right, client.top + m.bottom};
  }
  bool Maximized() {
    RECT client{};
    return screen.Geometry(xwin, &client) && RectWidth(client) >= RectWidth(screen.ScreenRect()) - 4;
  }
  // Waits until the picture in the area passes `pred`.
  bool PictureBecomes(const std::function<bool(const PictureCheck&, const RECT&)>& pred, PictureCheck* last) {
    return main.PumpUntil([&] {
      RECT media = MediaOnScreen();
      *last = CheckPicture(screen, media);
      return pred(*last, media);
    });
  }
  RECT Client() {
    RECT client{};
    screen.Geometry(xwin, &client);
    return client;
  }
  void Click(const char16_t* control) {
    RECT client = Client();
    RECT b = ControlRectIn(control, RectWidth(client), RectHeight(client));
    screen.Click(client.left + (b.left + b.right) / 2, client.top + (b.top + b.bottom) / 2);
  }
  bool Ended(int ms = 60000) {
    return main.PumpUntil([&] { return process->Wait(0) == WaitResult::Signaled; }, ms);
  }
};

// The SETUP bodies the peer received, in order.
inline std::vector<std::string> SetupBodies(const zvtest::DevicePeerRunner& peer) {
  std::vector<std::string> out;
  for (const Json::Value& v : peer.Records("rtsp"))
    if (v.get("method", "").asString() == "SETUP" && !v.get("body", "").asString().empty())
      out.push_back(v.get("body", "").asString());
  return out;
}

inline int CountMethod(const zvtest::DevicePeerRunner& peer, const std::string& method) {
  int n = 0;
  for (const Json::Value& v : peer.Records("rtsp")) n += v.get("method", "").asString() == method;
  return n;
}

// Waits until the peer has recorded `count` requests of the method: a request that a player sends
// on one connection may be recorded after one that it sends later on another.
inline bool SawMethod(const zvtest::DevicePeerRunner& peer, const std::string& method, size_t count = 1) {
  return peer.WaitForRecords("rtsp", count, 60000, nullptr,
                             [&](const Json::Value& v) { return v.get("method", "").asString() == method; });
}

}  // namespace pwtest
