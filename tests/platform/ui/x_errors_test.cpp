// X errors under the toolkit's feet: another client destroys a window's X window, and the next
// call on it fails as on a window that does not exist, the window ends in order at the next turn
// of the loop, and the process goes on; posts to the windows of another toolkit process that
// come and go fail for the gone ones only, and that process lives on. Both renderers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc/process.h"
#include "platform/ui/display_errors.h"
#include "tests/foundation/temp_dir.h"
#include "tests/platform/ui/ui_test_util.h"

// X11 last: its macros would meet the toolkit's names.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

// What the toolkit noted about X errors.
std::mutex g_notesMutex;
std::vector<std::string> g_notes;

struct Tracked {
  HWND hwnd = 0;
  bool destroyed = false, ncDestroyed = false;
};

HWND MakeWindow(Tracked* t, bool visible) {
  ui::WindowParams p;
  p.title = u"x errors";
  p.style = visible ? WS_VISIBLE : 0;
  p.x = 100;
  p.y = 100;
  p.width = 240;
  p.height = 160;
  t->hwnd = ui::CreateNativeWindow(p, [t](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_DESTROY) t->destroyed = true;
    if (msg == WM_NCDESTROY) t->ncDestroyed = true;
    return ui::DefWindowProc(h, msg, w, l);
  });
  return t->hwnd;
}

// Destroys the window's X window through a connection of its own, as another client would.
bool DestroyUnderFeet(HWND hwnd) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(ui::GetSdlWindow(hwnd), &info)) return false;
  Display* other = XOpenDisplay(nullptr);
  if (!other) return false;
  XDestroyWindow(other, info.info.x11.window);
  XSync(other, False);
  XCloseDisplay(other);
  return true;
}

struct GoneCase {
  const char* name;
  bool visible;  // the window is shown before its X window goes
  // The call that meets the gone X window; false when it reports the failure.
  bool (*call)(HWND);
};

const GoneCase kGoneCases[] = {
    {"move", false, [](HWND h) { return ui::MoveWindow(h, 300, 220, 260, 170); }},
    {"show", false, [](HWND h) {
       ui::ShowWindow(h, SW_SHOW);
       return ui::IsWindowVisible(h);
     }},
    {"hide", true, [](HWND h) { return ui::ShowWindow(h, SW_HIDE); }},  // true: it was shown and is hidden
    {"title", true, [](HWND h) { return ui::SetWindowTitle(h, u"still here?"); }},
    // A paint meets the error on the way; the next turn of the loop ends the window.
    {"paint", true, [](HWND h) {
       ui::InvalidateWindow(h);
       return uitest::PumpUntil([h] { return !IsWindow(h); }, 3000) ? false : ui::IsNativeWindow(h);
     }},
};

TEST(XErrors, AWindowWhoseXWindowGoesFailsEveryCallAndEndsInOrder) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  ui::SetDisplayLog([](const char* text) {
    std::lock_guard<std::mutex> lock(g_notesMutex);
    g_notes.push_back(text);
  });
  for (const char* renderer : {"opengl", "software"}) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, renderer);
    for (const GoneCase& c : kGoneCases) {
      const std::string what = std::string(c.name) + " / " + renderer;
      Tracked t;
      HWND h = MakeWindow(&t, c.visible);
      ASSERT_NE(h, 0) << what;
      uitest::PumpFor(100);
      ASSERT_TRUE(DestroyUnderFeet(h)) << what;
      EXPECT_FALSE(c.call(h)) << what;
      EXPECT_FALSE(ui::IsNativeWindow(h)) << what;
      // The window ends as any window does, and the handle is free afterwards.
      EXPECT_TRUE(uitest::PumpUntil([&] { return t.ncDestroyed; })) << what;
      EXPECT_TRUE(t.destroyed) << what;
      EXPECT_FALSE(IsWindow(h)) << what;
    }
  }
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
  // The process goes on: a new window works as before.
  Tracked t;
  HWND h = MakeWindow(&t, true);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(ui::MoveWindow(h, 120, 130, 200, 150));
  DestroyWindow(h);
  std::lock_guard<std::mutex> lock(g_notesMutex);
  bool noted = false;
  for (const std::string& n : g_notes) noted = noted || n.find("BadWindow") != std::string::npos;
  EXPECT_TRUE(noted) << "the error is noted in the log";
  ui::SetDisplayLog(nullptr);
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

constexpr int kGoneWindows = 100;

TEST(XErrors, PostsToTheComingAndGoingWindowsOfAnotherProcessFailOnlyForTheGoneOnes) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  TempDir dir;
  const std::string file = dir.File("notes");
  SpawnOptions o;
  o.program = ZV_BIN_DIR "/../tests/ui_signal_child";
  o.argv = {"ui_signal_child", file, "churn"};
  ProcessPtr child = Spawn(o);
  ASSERT_TRUE(child);
  // "ready <main window>", then "gone <window>" for each window it made and destroyed.
  long ready = 0;
  ASSERT_TRUE(uitest::PumpUntil([&] { return sscanf(Slurp(file).c_str(), "ready %ld", &ready) == 1; }));
  const HWND main = static_cast<HWND>(ready);
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::vector<std::thread> posters;
  for (int i = 0; i < 3; ++i)
    posters.emplace_back([&] {
      while (!stop)
        if (PostMessage(main, WM_USER + 9, 0, 0)) ++posted;
    });
  // While the other process makes and destroys windows, and so while its loop sleeps and wakes.
  int goneAccepted = 0, goneTried = 0;
  uitest::PumpUntil([&] {
    std::istringstream notes(Slurp(file));
    std::string word;
    long handle = 0;
    int seen = 0;
    while (notes >> word >> handle)
      if (word == "gone" && ++seen > goneTried) {
        ++goneTried;
        goneAccepted += PostMessage(static_cast<HWND>(handle), WM_USER + 9, 0, 0) ? 1 : 0;
      }
    return goneTried >= kGoneWindows;
  });
  stop = true;
  for (auto& t : posters) t.join();
  EXPECT_GE(goneTried, kGoneWindows);
  EXPECT_EQ(goneAccepted, 0) << "a post to a gone window fails";
  EXPECT_GT(posted.load(), 0);
  EXPECT_FALSE(child->HasEnded()) << "the other process lives";
  ASSERT_EQ(kill(child->Pid(), SIGTERM), 0);
  ASSERT_EQ(child->Wait(30000), WaitResult::Signaled);
  int code = -1;
  ASSERT_TRUE(child->ExitCode(&code));
  EXPECT_EQ(code, 0);
  EXPECT_NE(Slurp(file).find("shutdown"), std::string::npos);
}

}  // namespace
