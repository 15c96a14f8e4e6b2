// The program as a user runs it, under Xvfb, with devices on the local network: Zorvane from a
// folder of its own (with the web-server helper stand-in beside it) whose cfg.ini names the
// service peer's start page and a device peer's discovery responder on a loopback address. Real
// clicks on the page's buttons find the device and hand it the page's token; the tick keeps the
// helper running with its command line; SIGTERM ends the helper and what it started.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "peers/device/discovery.h"
#include "peers/device/options.h"
#include "peers/device/record_log.h"
#include "platform/proc/process.h"
#include "tests/child_sanitizer.h"
#include "tests/foundation/temp_dir.h"
#include "tests/ready_line_process.h"
#include "tests/shell/program_run.h"

namespace {

constexpr int kHangMs = 60000;
// The centres of the page's tool buttons (peers/service/start_page.cpp: 36 pixels high, 8 apart).
constexpr int kToolX = 450, kSetTokenY = 212, kFindDeviceY = 256;

using zvtest::ReadJsonLines;
using zvtest::ReadRecords;
using zvtest::Tool;
using zvtest::WaitFor;

bool Ended(pid_t pid) {
  ProcessPtr p = Process::Open(pid);
  return !p || p->Wait(20000) == WaitResult::Signaled;
}

class ZorvaneDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    std::string startPage, why;
    ASSERT_TRUE(
        zvtest::StartServicePeer(service, {"--device", "id=run1,name=Demo,rtsp=1,ctrl=2,http=3"}, &startPage, &why))
        << why;
    // The device on a loopback address of this run's own.
    std::random_device rd;
    deviceIp = "127." + std::to_string(20 + rd() % 230) + "." + std::to_string(rd() % 256) + ".2";
    options.discoveryKey = "K1";
    ASSERT_TRUE(deviceRecord.Open(dir.File("device.jsonl")));
    responder = std::make_unique<DiscoveryResponder>(options, &deviceRecord);
    ASSERT_TRUE(responder->Start(deviceIp, 7678, &why)) << why;

    ASSERT_TRUE(zvtest::PlaceProgram(dir.Path(), &exe, &why)) << why;
    std::error_code ec;
    std::filesystem::create_symlink(ZV_BIN_DIR "/Palvex_win", dir.File("Palvex_win"), ec);
    ASSERT_FALSE(ec) << ec.message();
    std::ofstream(dir.File("cfg.ini")) << "[info]\nurl=" << startPage << "\nip=" << deviceIp << "\ntick=100\n";
    // The helper stand-in notes its starts, starts a program of its own and serves nothing.
    setenv("ZV_WEBHELPER_RECORD", dir.File("helper.jsonl").c_str(), 1);
    setenv("ZV_WEBHELPER_CHILD", "1", 1);
    setenv("ZV_WEBHELPER_PORT", "0", 1);
  }
  void TearDown() override {
    if (program && !program->HasEnded()) {
      program->Terminate();
      program->Wait(10000);
    }
    unsetenv("ZV_WEBHELPER_RECORD");
    unsetenv("ZV_WEBHELPER_CHILD");
    unsetenv("ZV_WEBHELPER_PORT");
  }
  // Clicks a tool button of the page until `done` holds.
  bool ClickUntil(int y, const std::function<bool()>& done) {
    return zvtest::ClickPageUntil(program->Pid(), kToolX, y, done);
  }

  TempDir dir;
  zvtest::ReadyLineProcess service;
  PeerOptions options;
  RecordLog deviceRecord;
  std::unique_ptr<DiscoveryResponder> responder;
  std::string deviceIp, exe;
  ProcessPtr program;
};

TEST_F(ZorvaneDiscovery, PageFindsTheDeviceGivesItTheTokenAndTheHelperEndsWithTheProgram) {
  zvtest::SetChildSanitizerOptions();
  program = zvtest::StartProgram(exe);
  ASSERT_TRUE(program);

  const std::string deviceLog = dir.File("device.jsonl"), helperLog = dir.File("helper.jsonl");
  // findDevice opens the socket and arms the tick: the device at cfg.ini's "ip" gets probes.
  ASSERT_TRUE(ClickUntil(kFindDeviceY, [&] { return !ReadRecords(deviceLog, "discovery_probe").empty(); }));
  // The tick starts the helper from the program folder with its command line.
  ASSERT_TRUE(WaitFor([&] { return !ReadJsonLines(helperLog).empty(); }));
  Json::Value first = ReadJsonLines(helperLog)[0];
  std::vector<std::string> argv;
  for (const auto& a : first["argv"]) argv.push_back(a.asString());
  EXPECT_EQ(argv, (std::vector<std::string>{dir.File("Palvex_win"), "-m=web",
                                            "-ppid=" + std::to_string(program->Pid()), "-d=Shared/"}));
  EXPECT_EQ(std::filesystem::canonical(first["cwd"].asString()), std::filesystem::canonical(dir.Path()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("Shared")));

  // setToken: the device that answered gets exactly "zvtoken:page-token".
  ASSERT_TRUE(ClickUntil(kSetTokenY, [&] { return !ReadRecords(deviceLog, "discovery_token").empty(); }));
  EXPECT_EQ(ReadRecords(deviceLog, "discovery_token")[0]["token"].asString(), "page-token");
  EXPECT_TRUE(ReadRecords(deviceLog, "discovery_other").empty());

  // A helper that dies is started again on a later tick.
  const pid_t helper1 = first["pid"].asInt(), child1 = first["child"].asInt();
  ASSERT_TRUE(Process::Open(helper1)->Terminate());
  ASSERT_TRUE(WaitFor([&] { return ReadJsonLines(helperLog).size() >= 2; }));
  Json::Value second = ReadJsonLines(helperLog)[1];
  EXPECT_NE(second["pid"].asInt(), helper1);
  EXPECT_EQ(second["argv"], first["argv"]);
  EXPECT_TRUE(Ended(child1));

  // SIGTERM closes the program in order; the helper and its program end with it.
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  ASSERT_EQ(program->Wait(kHangMs), WaitResult::Signaled);
  int code = -1;
  ASSERT_TRUE(program->ExitCode(&code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Ended(second["pid"].asInt()));
  EXPECT_TRUE(Ended(second["child"].asInt()));
  EXPECT_EQ(ReadJsonLines(helperLog).size(), 2u);
}

}  // namespace
