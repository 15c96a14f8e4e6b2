// What other processes and the desktop do to the client's windows, and closing the client while a
// box is up: a player and the main program, each drawn by either SDL renderer, take placements
// past any screen (32767 and 65535 pixels square) from another process, and the toolkit's own
// destroy notifications written to their socket by a hostile process; a player drawn in software
// takes a window manager's sizing past the screen too (with OpenGL, the driver sizes its buffers
// from the X window itself). They keep their windows, held to the screen, and the windows go on
// working: the player's picture, the page's buttons. Closed by SIGTERM, or by the main program,
// while a box is up over the window, each ends in order with exit code 0 (the sanitizers of the
// test build end a program with another code at the first use of a freed window object).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/sys/runtime_dir.h"
#include "platform/ui/window_placement.h"
#include "player/window/player_messages.h"
#include "tests/child_sanitizer.h"
#include "tests/foundation/temp_dir.h"
#include "tests/platform/raw_connection.h"
#include "tests/platform/scoped_env.h"
#include "tests/ready_line_process.h"
#include "tests/shell/program_run.h"
// Last: its X11 headers' macros meet the toolkit's names.
#include "tests/player/window/player_session.h"

namespace {

using namespace pwtest;
using zvtest::Tool;
using zvtest::WaitFor;

constexpr int kHangMs = 60000;
constexpr const char* kBoxTitle = u8"温馨提示";

// The toolkit windows of a process: the handles that the runtime folder links to it.
std::vector<HWND> WindowsOf(pid_t pid) {
  std::vector<HWND> out;
  for (const auto& e : std::filesystem::directory_iterator(RuntimeDir())) {
    const std::string name = e.path().filename().string();
    if (name.size() < 2 || name[0] != 'w' || name.find_first_not_of("0123456789", 1) != std::string::npos) continue;
    const HWND h = strtol(name.c_str() + 1, nullptr, 10);
    if (GetWindowProcessId(h) == static_cast<DWORD>(pid)) out.push_back(h);
  }
  return out;
}

// Another process places `window` past any screen; a hostile one writes the toolkit's destroy
// notifications, posted and sent, for every window of the program to its socket: each is refused.
// The window is then held to the screen (the first one's whole size at its top left corner).
void Assail(pid_t pid, HWND window, const RECT& screen) {
  for (int side : {32767, 65535}) EXPECT_TRUE(ui::SetWindowPos(window, ui::HWND_TOP, 0, 0, side, side, 0));
  for (HWND h : WindowsOf(pid))
    for (UINT msg : {WM_DESTROY, WM_NCDESTROY})
      for (uint32_t kind : {msgframe::kPost, msgframe::kSend}) {
        msgframe::Frame f;
        f.kind = kind;
        f.hwnd = h;
        f.msg = msg;
        zvtest::RawConnection c(pid);
        EXPECT_TRUE(c.Write(msgframe::EncodeHeader(f)));
        EXPECT_EQ(c.Answer(), 0) << "message " << msg << " to window " << h;
      }
  RECT rc{};
  EXPECT_TRUE(WaitFor([&] {
    return ui::GetWindowRectAnyProcess(window, &rc) && rc.left == 0 && rc.top == 0 &&
           RectWidth(rc) == RectWidth(screen) && RectHeight(rc) == RectHeight(screen);
  }, kHangMs)) << rc.left << "," << rc.top << " " << RectWidth(rc) << "x" << RectHeight(rc);
  EXPECT_TRUE(IsWindow(window));
}

// The real program as a user starts it, on the service peer's start page, whose one button hands
// app.startDevide a text that is no JSON: the main window answers with its box.
struct MainProgram {
  TempDir dir;
  zvtest::ReadyLineProcess service;
  std::string exe;
  ProcessPtr process;

  bool Start(const char* renderer) {
    std::string startPage, why;
    if (!zvtest::StartServicePeer(service, {"--raw-start", "not json={code:200"}, &startPage, &why) ||
        !zvtest::PlaceProgram(dir.Path(), &exe, &why)) {
      ADD_FAILURE() << why;
      return false;
    }
    std::ofstream(dir.File("cfg.ini")) << "[info]\nurl=" << startPage << "\n";
    ScopedEnv driver("SDL_RENDER_DRIVER", renderer);
    process = zvtest::StartProgram(exe, true);
    return process != nullptr;
  }
  // The main window: the program's toolkit window where the X server has it.
  HWND Window() {
    int x = -1, y = -1;
    if (!zvtest::FindProgramWindow(process->Pid(), zvtest::kMainWidth, &x, &y)) return 0;
    for (HWND h : WindowsOf(process->Pid())) {
      RECT rc{};
      if (ui::GetWindowRectAnyProcess(h, &rc) && rc.left == x && rc.top == y) return h;
    }
    return 0;
  }
  bool BoxUp() {
    return !Tool({"/usr/bin/xdotool", "search", "--pid", std::to_string(process->Pid()), "--name",
                  std::string("^") + kBoxTitle + "$"})
                .empty();
  }
  ~MainProgram() {
    if (process && !process->HasEnded()) {
      process->Terminate();
      process->Wait(10000);
    }
  }
};

enum class Program { Player, Main };
enum class Assault { Nothing, Placement, PlacementAndSizing };
enum class Box { Idle, ConnectTimeout, NoData };
enum class Closer { Sigterm, MainProgram };

TEST(WindowLifetime, ProgramsKeepTheirWindowsAndCloseInOrderWhateverHappensToThem) {
  zvtest::SetChildSanitizerOptions();
  XScreen screen;
  ASSERT_TRUE(screen.Ok()) << "needs an X display (the tests run under xvfb-run)";
  const RECT desktop = screen.ScreenRect();
  const struct {
    const char* name;
    Program program;
    const char* renderer;
    Assault assault;
    Box box;
    Closer closer;
  } rows[] = {
      {"player, OpenGL", Program::Player, "opengl", Assault::Placement, Box::Idle, Closer::Sigterm},
      {"player, software", Program::Player, "software", Assault::PlacementAndSizing, Box::Idle, Closer::MainProgram},
      {"player without a picture", Program::Player, "software", Assault::Nothing, Box::ConnectTimeout, Closer::Sigterm},
      {"main program, OpenGL", Program::Main, "opengl", Assault::Placement, Box::NoData, Closer::Sigterm},
      {"main program, software", Program::Main, "software", Assault::Placement, Box::NoData, Closer::Sigterm},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ProcessPtr process;
    if (r.program == Program::Player) {
      Player p;
      ASSERT_TRUE(p.Start(r.box == Box::ConnectTimeout ? std::vector<std::string>{"--video-paused"}
                                                       : std::vector<std::string>{},
                          0, "lifetime", r.renderer));
      ASSERT_TRUE(p.Shown());
      const HWND player = p.main.registered;
      if (r.assault == Assault::PlacementAndSizing) p.screen.Resize(p.xwin, 32767, 32767);
      if (r.assault != Assault::Nothing) Assail(p.process->Pid(), player, desktop);
      if (r.box == Box::Idle) {
        // The picture goes on in the whole window. Then the idle time-out (its monitor's message,
        // here from the test, so the picture is seen before it): the session ends and the box
        // shows.
        PictureCheck c;
        EXPECT_TRUE(p.main.PumpUntil([&] { return (c = CheckPicture(p.screen, p.MediaOnScreen())).Looks(); }))
            << "matched " << c.matched << " bars " << c.bars;
        EXPECT_TRUE(PostMessage(player, WM_PLAYER_IDLE_TIMEOUT, 0, 0));
      }
      ASSERT_TRUE(p.main.PumpUntil([&] { return p.screen.Find(kBoxTitle) != 0; }));
      if (r.box == Box::Idle) {
        EXPECT_TRUE(SawMethod(p.peer, "TEARDOWN"));
      }
      if (r.closer == Closer::Sigterm) {
        EXPECT_EQ(kill(p.process->Pid(), SIGTERM), 0);
      } else {
        EXPECT_TRUE(PostMessage(player, WM_CLOSE, 0, 0));
      }
      ASSERT_TRUE(p.Ended());
      process = p.process;
    } else {
      MainProgram m;
      ASSERT_TRUE(m.Start(r.renderer));
      HWND window = 0;
      ASSERT_TRUE(WaitFor([&] { return (window = m.Window()) != 0; }));
      if (r.assault != Assault::Nothing) Assail(m.process->Pid(), window, desktop);
      // The page still takes clicks, and its answer is the box.
      ASSERT_TRUE(zvtest::ClickPageUntil(m.process->Pid(), zvtest::kDeviceButtonX, zvtest::kDeviceButtonY,
                                         [&] { return m.BoxUp(); }));
      EXPECT_EQ(kill(m.process->Pid(), SIGTERM), 0);
      ASSERT_EQ(m.process->Wait(kHangMs), WaitResult::Signaled);
      process = m.process;
    }
    int code = -1;
    EXPECT_TRUE(process->ExitCode(&code));
    EXPECT_EQ(code, 0);
  }
}

}  // namespace

// Started by a launch as a player, this program becomes the program of the player's folder.
int main(int argc, char** argv) {
  if (const char* program = getenv(kExecPlayerVariable)) {
    execv(program, argv);
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
