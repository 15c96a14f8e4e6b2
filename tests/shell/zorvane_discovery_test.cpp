// The program as a user runs it, under Xvfb, with devices on the local network: Zorvane from a
// folder of its own (with the web-server helper stand-in beside it) whose cfg.ini names the
// service peer's start page and a device peer's discovery responder on a loopback address. Real
// clicks on the page's buttons find the device and hand it the page's token; the tick keeps the
// helper running with its command line; SIGTERM ends the helper and what it started.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "peers/device/discovery.h"
#include "peers/device/options.h"
#include "peers/device/record_log.h"
#include "platform/net/socket.h"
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

// Resident and proportional memory of a process, in kB (0 when it cannot be read).
struct Memory {
  long rss = 0, pss = 0;
};
Memory MemoryOf(pid_t pid) {
  Memory m;
  auto read = [](const std::string& path, const std::string& field) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field, 0) == 0) return atol(line.c_str() + field.size());
    return 0L;
  };
  m.rss = read("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
  m.pss = read("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
  return m;
}

// Anyone on the local network who sees the probe may answer it with ever new keys. While at least
// 20,000 such replies come, the window takes the page's click; afterwards the program holds little
// more memory than before, and the device that keeps answering is still on line.
TEST_F(ZorvaneDiscovery, AFloodOfRepliesLeavesMemoryBoundedAndTheWindowAnswering) {
  zvtest::SetChildSanitizerOptions();
  // The sanitizer's quarantine would hold up to 256 MB of freed memory and hide what the program
  // keeps.
  setenv("ASAN_OPTIONS", (std::string(getenv("ASAN_OPTIONS")) + ":quarantine_size_mb=4").c_str(), 1);
  program = zvtest::StartProgram(exe);
  ASSERT_TRUE(program);
  const std::string deviceLog = dir.File("device.jsonl");
  ASSERT_TRUE(ClickUntil(kFindDeviceY, [&] { return !ReadRecords(deviceLog, "discovery_probe").empty(); }));
  // The probes come from the program's discovery socket: the flood goes there, from a loopback
  // address of this run.
  const std::string from = ReadRecords(deviceLog, "discovery_probe")[0]["from"].asString();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  ASSERT_TRUE(ParseIPv4(from.substr(0, from.find(':')), &to.sin_addr.s_addr));
  to.sin_port = htons(static_cast<uint16_t>(atoi(from.c_str() + from.find(':') + 1)));
  SOCKET flood = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  ASSERT_TRUE(ParseIPv4(deviceIp.substr(0, deviceIp.rfind('.')) + ".3", &self.sin_addr.s_addr));
  ASSERT_EQ(bind(flood, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);

  const Memory before = MemoryOf(program->Pid());
  std::atomic<bool> answered{false}, stillFlooding{false};
  std::thread sender([&] {
    // Paced a little, so that most replies are read rather than dropped by the socket; on until
    // the click was answered (a hang guard ends it).
    const uint64_t end = MonotonicMs() + 2 * kHangMs;
    int i = 0;
    for (; (i < 20000 || !answered) && MonotonicMs() < end; ++i) {
      const std::string reply = "zorvane:flood-" + std::to_string(i) + ":0123456789abcdef012345";
      sendto(flood, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      if (i % 100 == 99) Sleep(20);
    }
    stillFlooding = answered && i >= 20000;
  });
  answered = ClickUntil(kSetTokenY, [&] { return !ReadRecords(deviceLog, "discovery_token").empty(); });
  sender.join();
  closesocket(flood);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(stillFlooding);
  // Replies still waiting are read and counted on the next ticks (100 ms).
  Sleep(1000);
  const Memory after = MemoryOf(program->Pid());
  std::printf("program memory before the flood: RSS %ld kB, PSS %ld kB; after: RSS %ld kB, PSS %ld kB\n", before.rss,
              before.pss, after.rss, after.pss);
  EXPECT_LT(after.rss - before.rss, 64 * 1024);
  // The device keeps answering the probes and stays on line: it gets the next token too.
  const size_t tokens = ReadRecords(deviceLog, "discovery_token").size();
  ASSERT_TRUE(ClickUntil(kSetTokenY, [&] { return ReadRecords(deviceLog, "discovery_token").size() > tokens; }));
}

}  // namespace
