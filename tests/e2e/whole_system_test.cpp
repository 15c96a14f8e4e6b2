// The whole system as a user meets it, under Xvfb: the device, service and update server peers on
// loopback, and Zorvane from a folder of its own named in Chinese with blanks (its own cfg.ini and
// runtime folder, so its named mutexes and message sockets meet no other test's). A click on the page's device opens the
// player, whose window shows the device's colour bars; a click on the picture reaches the device;
// the toolbar's screenshot is saved; the updater, run against the update server
// from the same kind of folder, finds the program up to date; SIGTERM ends every process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/child_sanitizer.h"
#include "tests/foundation/temp_dir.h"
#include "tests/player/window/player_session.h"
#include "tests/ready_line_process.h"
#include "tests/shell/program_run.h"

namespace {

constexpr int kHangMs = 60000;

using zvtest::Tool;
using zvtest::WaitFor;

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool Link(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::create_hard_link(from, to, ec);
  if (ec) std::filesystem::copy_file(from, to, ec);
  return !ec;
}

class WholeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    std::string line, why;
    ASSERT_TRUE(device.Start({}, &why)) << why;
    const zvtest::DevicePeerPorts& ports = device.Ports();
    std::string startPage;
    ASSERT_TRUE(zvtest::StartServicePeer(service, {"--device", zvtest::ServiceDevice("e2e1", "E2E Device", ports)},
                                         &startPage, &why))
        << why;
    namespace fs = std::filesystem;
    prog = dir.File("用户 桌面/Zorvane 客户端");
    fs::create_directories(prog + "/ini");
    fs::create_directories(dir.File("run"));
    ASSERT_TRUE(zvtest::PlaceProgram(prog, &exe, &why)) << why;
    // Discovery probes stay on loopback.
    Write(prog + "/cfg.ini", "[info]\nurl=" + startPage + "\nip=127.0.0.1\n");

    // The update server offers the version the program has.
    const std::string pub = dir.File("site") + "/vemxml/publish/sp1001";
    fs::create_directories(pub + "/ver");
    Write(pub + "/newinfo.xml", "<newinfo v=\"1.0.0.4\" lv=\"\" c=\"00000000000000000000000000000000\"/>");
    Write(pub + "/ver/1.0.0.4.xml", "<ver n=\"0\"/>");
    ASSERT_TRUE(update.Start({ZV_UPDATESERVER_PATH, "--root", dir.File("site"), "--record", dir.File("update.jsonl")},
                             "ready", &line, &why))
        << why;
    int http = 0, binary = 0;
    ASSERT_EQ(sscanf(line.c_str(), "ready http=%d binary=%d", &http, &binary), 2) << line;
    // The updater's own folder: when it finds no update it starts the main program beside it,
    // which here is not there (the one under test already runs).
    upd = dir.File("用户 桌面/更新 程序");
    fs::create_directories(upd + "/ini");
    ASSERT_TRUE(Link(ZV_BIN_DIR "/zorvane_update", upd + "/zorvane_update"));
    ASSERT_TRUE(Link(ZV_BIN_DIR "/libCorbix.so", upd + "/libCorbix.so"));
    Write(upd + "/ver.ini", "[ver]\r\nver=1.0.0.4\r\n");
    Write(upd + "/ini/co.ini", "[co]\r\ncoid=1001\r\nsppath=sp\r\n");
    Write(upd + "/ini/updater.ini", "[server]\r\nhost=127.0.0.1:" + std::to_string(http) +
                                         "\r\nbinport=" + std::to_string(binary) + "\r\nhome=about:blank\r\n");
    setenv("ZV_RUNTIME_DIR", dir.File("run").c_str(), 1);
    zvtest::SetChildSanitizerOptions();
  }
  void TearDown() override {
    if (program && !program->HasEnded()) {
      program->Terminate();
      program->Wait(10000);
    }
  }
  // The processes started from this test's program folder, whatever started them.
  std::vector<pid_t> Ours() {
    std::vector<pid_t> out;
    for (const auto& p : ListProcesses())
      if (ProcessExecutablePath(p.pid).rfind(prog + "/", 0) == 0) out.push_back(p.pid);
    return out;
  }
  std::vector<pid_t> Children(bool players) { return zvtest::ChildProcesses(program->Pid(), exe, players); }

  TempDir dir;
  zvtest::DevicePeerRunner device;
  zvtest::ReadyLineProcess service, update;
  std::string prog, upd, exe;
  ProcessPtr program;
};

TEST_F(WholeSystem, TheStartPageOpensAPlayingDeviceInputAndScreenshotWorkTheUpdaterFindsNoUpdateAndEverythingEnds) {
  program = zvtest::StartProgram(exe);
  ASSERT_TRUE(program);
  // The login window comes first and closes once it has opened the main window; the page is there
  // once a click on its device button starts a player.
  ASSERT_TRUE(zvtest::ClickPageUntil(program->Pid(), zvtest::kDeviceButtonX, zvtest::kDeviceButtonY,
                                     [&] { return !Children(true).empty(); }));

  // The player's window shows the device's colour bars.
  pwtest::XScreen screen;
  ASSERT_TRUE(screen.Ok());
  Window player = 0;
  ASSERT_TRUE(WaitFor([&] { return (player = screen.Find("E2E Device")) != 0 && screen.Viewable(player); }));
  pwtest::PictureCheck seen;
  EXPECT_TRUE(WaitFor([&] {
    RECT client{};
    if (!screen.Geometry(player, &client)) return false;
    RECT media = pwtest::MediaRectIn(RectWidth(client), RectHeight(client));
    media = RECT{media.left + client.left, media.top + client.top, media.right + client.left, media.bottom + client.top};
    seen = pwtest::CheckPicture(screen, media);
    return seen.Looks();
  })) << "matched " << seen.matched << " bars " << seen.bars;

  // A click on the picture reaches the device as controller datagrams (press and release).
  RECT client{};
  ASSERT_TRUE(screen.Geometry(player, &client));
  auto onScreen = [&](const char16_t* control) {
    RECT r = pwtest::ControlRectIn(control, RectWidth(client), RectHeight(client));
    return RECT{r.left + client.left, r.top + client.top, r.right + client.left, r.bottom + client.top};
  };
  auto clickAt = [&](const RECT& r) {
    Tool({"/usr/bin/xdotool", "mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)});
    Sleep(100);
    Tool({"/usr/bin/xdotool", "click", "1"});
  };
  const size_t before = device.Records("ctrl_udp").size();
  clickAt(onScreen(u"media"));
  EXPECT_TRUE(WaitFor([&] { return device.Records("ctrl_udp").size() >= before + 2; }))
      << device.Records("ctrl_udp").size() - before << " datagrams";

  // The toolbar's screenshot: the device's picture saved in the program's "image" folder, and the
  // notice, closed as a user closes it.
  clickAt(onScreen(u"btn_snap"));
  Window notice = 0;
  EXPECT_TRUE(WaitFor([&] { return (notice = screen.Find("温馨提示")) != 0; }));
  if (notice) screen.RequestClose(notice);
  std::vector<std::string> shots;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(prog + "/image", ec)) shots.push_back(e.path().filename().string());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].rfind("showpic_", 0), 0u) << shots[0];
  EXPECT_GT(std::filesystem::file_size(prog + "/image/" + shots[0], ec), 8u);

  // The updater asks the update server and finds the version current.
  SpawnOptions u;
  u.program = upd + "/zorvane_update";
  u.argv = {u.program};
  u.nullStdin = true;
  ProcessPtr updater = Spawn(u);
  ASSERT_TRUE(updater);
  EXPECT_EQ(updater->Wait(kHangMs), WaitResult::Signaled);
  const std::string debug = Slurp(upd + "/debug.log");
  EXPECT_NE(debug.find(codepage::Utf16ToCp936(u"验证成功, 可以启动游戏了")), std::string::npos) << debug;
  const std::string record = Slurp(dir.File("update.jsonl"));
  EXPECT_NE(record.find("/vemxml/publish/sp1001/newinfo.xml"), std::string::npos) << record;
  EXPECT_EQ(record.find("/patches/"), std::string::npos) << record;

  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  ASSERT_EQ(program->Wait(kHangMs), WaitResult::Signaled);
  int code = -1;
  ASSERT_TRUE(program->ExitCode(&code));
  EXPECT_EQ(code, 0);
  // No process of the program's folder is left: the players and the pages' engine.
  EXPECT_TRUE(WaitFor([&] {
    for (pid_t p : Ours()) {
      ProcessPtr h = Process::Open(p);
      if (h && !h->HasEnded()) return false;
    }
    return true;
  }, 20000)) << Ours().size() << " left";
}

}  // namespace
