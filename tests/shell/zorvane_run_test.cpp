// The program as a user runs it, under Xvfb: Zorvane from a folder of its own, named in Chinese
// with blanks, whose cfg.ini names the service peer's start page, whose device is the device peer.
// An update that a crash cut short in its swap is finished at the start. A click on the page's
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
#include "platform/text/codepage.h"
#include "tests/child_sanitizer.h"
#include "tests/foundation/temp_dir.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/ready_line_process.h"
#include "tests/shell/program_run.h"
#include "updater/install_journal.h"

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
    prog = dir.File("用户 桌面/Zorvane 客户端");
    std::filesystem::create_directories(prog);
    ASSERT_TRUE(zvtest::PlaceProgram(prog, &exe, &why)) << why;
    std::ofstream(prog + "/cfg.ini") << "[info]\nurl=" << startPage << "\n";
  }
  void TearDown() override {
    if (program && !program->HasEnded()) {
      program->Terminate();
      program->Wait(10000);
    }
  }
  // The child processes of the program that run this executable (players) or another (engine).
  std::vector<pid_t> Children(bool players) { return zvtest::ChildProcesses(program->Pid(), exe, players); }

  // An update killed in its swap: "notes.txt" has its second name ".old" and the new data beside
  // it, "ver.ini" still names the old version.
  void CutUpdateShort() {
    std::ofstream(prog + "/ver.ini") << "[ver]\r\nver=1.0.0.3\r\n";
    std::ofstream(prog + "/notes.txt") << "old notes";
    std::filesystem::create_hard_link(prog + "/notes.txt", prog + "/notes.txt.old");
    std::ofstream(prog + "/notes.txt.tmp") << "new notes";
    InstallJournal journal;
    journal.state = InstallJournal::State::Swap;
    journal.version = "1.0.0.4";
    journal.files = {{"notes.txt", true}};
    ASSERT_TRUE(WriteInstallJournal(prog + "/" + kInstallJournalName, journal));
  }
  std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  TempDir dir;
  zvtest::DevicePeerRunner device;
  zvtest::ReadyLineProcess service;
  std::string prog, exe;
  ProcessPtr program;
};

TEST_F(ZorvaneRun, AClickStartsOnePlayerAndSigtermClosesEverythingInOrder) {
  zvtest::SetChildSanitizerOptions();
  CutUpdateShort();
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

  // The program's files went to the folder of its own name: the log (in code page 936, as the
  // program writes it), the settings, the pages' profile.
  const std::string log = Slurp(prog + "/log/zorvane.log");
  EXPECT_NE(log.find(codepage::Utf16ToCp936(u"启动参数个数:1")), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_regular_file(prog + "/zorvane.db"));
  EXPECT_TRUE(std::filesystem::is_directory(prog + "/cachedata"));
  EXPECT_TRUE(std::filesystem::is_directory(prog + "/image"));
  // The update cut short was finished before anything read the folder.
  EXPECT_EQ(Slurp(prog + "/notes.txt"), "new notes");
  EXPECT_FALSE(std::filesystem::exists(prog + "/notes.txt.old"));
  EXPECT_FALSE(std::filesystem::exists(prog + "/notes.txt.tmp"));
  EXPECT_FALSE(std::filesystem::exists(prog + "/" + kInstallJournalName));
  EXPECT_NE(Slurp(prog + "/ver.ini").find("ver=1.0.0.4"), std::string::npos);
  EXPECT_NE(log.find(codepage::Utf16ToCp936(u"上次中断的更新已完成安装")), std::string::npos) << log;
}

}  // namespace
