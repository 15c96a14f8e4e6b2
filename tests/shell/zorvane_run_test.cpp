// The program as a user runs it, under Xvfb: Zorvane from a folder of its own whose cfg.ini
// names the service peer's start page, whose device is the device peer. A click on the page's
// device starts one player process, whose window shows the device's name and plays its stream;
// SIGTERM closes the main window in order: the players, the pages' engine and the program end,
// the program with exit code 0.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "tests/child_sanitizer.h"
#include "tests/foundation/temp_dir.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/ready_line_process.h"
#include "tests/shell/program_run.h"

namespace {

constexpr int kHangMs = 60000;

using zvtest::Tool;
using zvtest::WaitFor;

class ZorvaneRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    std::string why;
    ASSERT_TRUE(device.Start({}, &why)) << why;
    const zvtest::DevicePeerPorts& ports = device.Ports();
    std::string startPage;
    ASSERT_TRUE(zvtest::StartServicePeer(service, {"--device", zvtest::ServiceDevice("run1", "Demo Player", ports)},
                                         &startPage, &why))
        << why;
    ASSERT_TRUE(zvtest::PlaceProgram(dir.Path(), &exe, &why)) << why;
    std::ofstream(dir.File("cfg.ini")) << "[info]\nurl=" << startPage << "\n";
  }
  void TearDown() override {
    if (program && !program->HasEnded()) {
      program->Terminate();
      program->Wait(10000);
    }
  }
  // The child processes of the program that run this executable (players) or another (engine).
  std::vector<pid_t> Children(bool players) { return zvtest::ChildProcesses(program->Pid(), exe, players); }

  TempDir dir;
  zvtest::DevicePeerRunner device;
  zvtest::ReadyLineProcess service;
  std::string exe;
  ProcessPtr program;
};

TEST_F(ZorvaneRun, AClickStartsOnePlayerAndSigtermClosesEverythingInOrder) {
  zvtest::SetChildSanitizerOptions();
  program = zvtest::StartProgram(exe);
  ASSERT_TRUE(program);
  // The login window comes first and closes once it has opened the main window.
  int x = -1, y = -1;
  ASSERT_TRUE(zvtest::FindProgramWindow(program->Pid(), zvtest::kMainWidth, &x, &y));
  EXPECT_TRUE(WaitFor([&] {
    return Tool({"/usr/bin/xdotool", "search", "--all", "--pid", std::to_string(program->Pid()), "--name", "^登录$"}).empty();
  })) << "the login window has closed";
  ASSERT_EQ(Children(false).size(), 1u) << "the pages' engine";
  pid_t engine = Children(false)[0];
  // The page is there once a click on its device button starts a player; a second click does not.
  ASSERT_TRUE(zvtest::ClickPageUntil(program->Pid(), zvtest::kDeviceButtonX, zvtest::kDeviceButtonY,
                                     [&] { return !Children(true).empty(); }));
  ASSERT_TRUE(zvtest::ClickPage(program->Pid(), zvtest::kDeviceButtonX, zvtest::kDeviceButtonY));
  std::vector<pid_t> players = Children(true);
  ASSERT_EQ(players.size(), 1u);
  ProcessPtr player = Process::Open(players[0]);
  // The player's window, titled with the device's name, and the device's stream played to it.
  EXPECT_TRUE(WaitFor([&] {
    return Tool({"/usr/bin/xdotool", "search", "--pid", std::to_string(players[0]), "--name", "^Demo Player$"}).size() > 0;
  }));
  EXPECT_TRUE(device.WaitForRecords("rtsp", 1, kHangMs, nullptr,
                                    [](const Json::Value& v) { return v["method"].asString() == "PLAY"; }));

  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  ASSERT_EQ(program->Wait(kHangMs), WaitResult::Signaled);
  int code = -1;
  ASSERT_TRUE(program->ExitCode(&code));
  EXPECT_EQ(code, 0);
  if (player) {
    EXPECT_EQ(player->Wait(10000), WaitResult::Signaled);
  }
  EXPECT_TRUE(WaitFor([&] { ProcessPtr e = Process::Open(engine); return !e || e->HasEnded(); }, 20000));
}

}  // namespace
