/*
 * Tests player launch and the signed-in single-instance check, with this test binary also acting
 * as the program under test: main reads ZV_TEST_SIGNED_IN or ZV_TEST_PLAYER and runs ZorvaneMain
 * with hooks that report back, otherwise it runs the tests. MainWindow is a message window that
 * records the register, launch-failed and WM_COPYDATA messages, and PumpUntil dispatches them
 * until a condition holds. StartPlayer runs the real program with the parent pid and window handle
 * as arguments and a pipe on standard input. Header builds a 1952-byte message: a 1944-byte
 * session block, then the route length in UTF-16 units at offset 1944.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/app_context.h"
#include "foundation/window_messages.h"
#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "shell/dev_info.h"
#include "shell/player_launch.h"
#include "shell/startup.h"

namespace {

// The main window of the tests: records what players tell it.
struct MainWindow {
  HWND hwnd = 0;
  HWND registered = 0;
  // -1 is never sent by a player, so a 0 here shows the register message really came.
  LPARAM registerParam = -1;
  DWORD registerSender = 0;
  // -1 means no failure was reported yet, which is the condition every PumpUntil below waits on.
  int failedCode = -1;
  std::vector<uint8_t> report;

  MainWindow() {
    hwnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_PLAYER_REGISTER) {
        registered = static_cast<HWND>(wp);
        registerParam = lp;
        registerSender = GetMessageSenderProcessId();
      } else if (msg == WM_PLAYER_LAUNCH_FAILED) {
        failedCode = static_cast<int>(wp);
      } else if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
        report.assign(static_cast<uint8_t*>(cds->lpData), static_cast<uint8_t*>(cds->lpData) + cds->cbData);
      }
      return 0;
    });
  }
  ~MainWindow() { DestroyWindow(hwnd); }

  bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    // done() is checked before every wait, so a condition that already holds returns true without
    // pumping; after the deadline the result is false.
    for (uint64_t end = MonotonicMs() + ms; !done();) {
      if (MonotonicMs() > end) return false;
      // Waits at most 20 ms, then dispatches every queued message before checking again.
      WaitMessage(20);
      MSG m;
      while (PeekMessage(&m, true)) DispatchMessage(&m);
    }
    return true;
  }
};

bool Gone(pid_t pid) {
  // Polls for the /proc entry to disappear for up to 10 s; true once it is gone.
  for (uint64_t end = MonotonicMs() + 10000; MonotonicMs() < end; Sleep(10))
    if (!std::ifstream("/proc/" + std::to_string(pid) + "/stat").good()) return true;
  return false;
}

// Little-endian: 5544 is written as bytes E8 15 00 00.
void PutU32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
// UTF-16LE with no terminator; the zero-filled buffer supplies the padding after the text.
void PutText(std::vector<uint8_t>& b, size_t off, const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    b[off + 2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
    b[off + 2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
}

TEST(PlayerLaunch, ThePlayerReadsTheExactSessionAndRegisters) {
  MainWindow main;
  AppContext* ctx = GetAppContext();
  ctx->hMainWnd = main.hwnd;
  ctx->session.idleLimit = 300;
  CDevInfo dev(CDuiString(
      u"{\"id\":\"dev-1\",\"addr\":\"rtsp://127.0.0.1:5544/desktop\",\"port\":\"6000\",\"token\":\"user##pa ss\","
      u"\"name\":\"%E4%B8%AD%E6%96%87\",\"list\":\"127.0.0.2:7001#localhost:7002\",\"l_ip\":\"127.0.0.3\","
      u"\"snap_ch\":\"http://127.0.0.1:1/snap\",\"hIp\":\"127.0.0.4\",\"labelObj\":\"{\\\"idx\\\":\\\"12\\\"}\","
      u"\"ch_port\":9001,\"orient\":1}"));
  // Set only around the launch, so the started process takes main's player branch while this
  // process stays a test runner.
  setenv("ZV_TEST_PLAYER", "1", 1);
  ProcessPtr player = dev.LaunchPlayerProcess();
  unsetenv("ZV_TEST_PLAYER");
  ASSERT_TRUE(player);
  RecordPlayerProcess(dev.m_strId, player);

  ASSERT_TRUE(main.PumpUntil([&] { return main.registered && !main.report.empty(); }));
  EXPECT_EQ(main.registerParam, 0);
  EXPECT_EQ(main.registerSender, static_cast<DWORD>(player->Pid()));

  // The session block has u32 fields at 0, 4, 8, 16 and 20 (12 stays zero), then fixed-width text
  // fields: 512 bytes for the id at 24, 256 or 128 bytes for each later one, ending at 1944.
  std::vector<uint8_t> expected(1944, 0);
  PutU32(expected, 0, 5544);
  PutU32(expected, 4, 6000);
  PutU32(expected, 8, 300);
  PutU32(expected, 16, 9001);
  PutU32(expected, 20, 1);
  PutText(expected, 24, u"dev-1");
  PutText(expected, 536, u"127.0.0.1");
  // The token "user##pa ss" is split at "##" into user and password, and the space is kept.
  PutText(expected, 792, u"user");
  PutText(expected, 920, u"pa ss");
  PutText(expected, 1048, u"中文");
  PutText(expected, 1304, u"127.0.0.3");
  PutText(expected, 1432, u"http://127.0.0.1:1/snap");
  PutText(expected, 1688, u"127.0.0.4");
  PutText(expected, 1816, u"12");
  ASSERT_GE(main.report.size(), 1944u);
  EXPECT_EQ(std::vector<uint8_t>(main.report.begin(), main.report.begin() + 1944), expected);
  std::string routes(main.report.begin() + 1944, main.report.end());
  EXPECT_EQ(routes, "127.0.0.2:7001 127.0.0.1:7002 ");

  EXPECT_TRUE(IsPlayerRunning(dev.m_strId));
  // Closing the player's registered window ends the process, after which IsPlayerRunning no longer
  // finds it.
  ASSERT_TRUE(PostMessage(main.registered, WM_CLOSE, 0, 0));
  EXPECT_EQ(player->Wait(20000), WaitResult::Signaled);
  EXPECT_FALSE(IsPlayerRunning(dev.m_strId));
  EXPECT_TRUE(Gone(player->Pid()));
}

// Starts the real program as a player of `parent` with a pipe on its standard input.
ProcessPtr StartPlayer(pid_t parent, HWND mainWnd, int* writeFd) {
  int r;
  if (!CreatePipe(&r, writeFd)) return nullptr;
  SpawnOptions opt;
  opt.program = std::string(ZV_BIN_DIR) + "/Zorvane";
  opt.argv = {std::to_string(parent), std::to_string(mainWnd)};
  opt.fds = {{0, r}};
  ProcessPtr p = Spawn(opt);
  // Only the child keeps the read end, so once the caller closes writeFd the player sees end of
  // input.
  ClosePipe(r);
  return p;
}

std::vector<uint8_t> Header(uint32_t routeUnits) {
  std::vector<uint8_t> h(1952, 0);
  // Bytes 1948 to 1951 stay zero; route text follows the 1952 bytes.
  PutU32(h, 1944, routeUnits);
  return h;
}

TEST(PlayerLaunch, AParentThatDiesBeforeWritingGivesCode3) {
  MainWindow main;
  SpawnOptions opt;
  // The fake parent exits after 0.3 s without writing anything.
  opt.argv = {"/bin/sleep", "0.3"};
  ProcessPtr fakeParent = Spawn(opt);
  ASSERT_TRUE(fakeParent);
  int w;
  ProcessPtr player = StartPlayer(fakeParent->Pid(), main.hwnd, &w);
  ASSERT_TRUE(player);
  EXPECT_TRUE(main.PumpUntil([&] { return main.failedCode != -1; }));
  EXPECT_EQ(main.failedCode, 3);
  EXPECT_EQ(player->Wait(10000), WaitResult::Signaled);
  ClosePipe(w);
}

TEST(PlayerLaunch, ASilentOpenPipeEndsAfterTheLimitInsteadOfHanging) {
  struct Row {
    const char* name;
    pid_t parent;
    int code;
  } rows[] = {
      {"a parent it waits on", GetCurrentProcessId(), 4},
      {"a parent it cannot open, whose waits all fail", 0x7FFFFFF0, 3},
  };
  for (const Row& r : rows) {
    MainWindow main;
    int w;
    uint64_t start = MonotonicMs();
    ProcessPtr player = StartPlayer(r.parent, main.hwnd, &w);
    ASSERT_TRUE(player) << r.name;
    // The wait is longer than the default 20 s, and each case must take at least 5 s before its
    // code arrives.
    EXPECT_TRUE(main.PumpUntil([&] { return main.failedCode != -1; }, 30000)) << r.name;
    EXPECT_EQ(main.failedCode, r.code) << r.name;
    EXPECT_GE(MonotonicMs() - start, 5000u) << r.name;
    EXPECT_EQ(player->Wait(10000), WaitResult::Signaled) << r.name;
    ClosePipe(w);
  }
}

TEST(PlayerLaunch, ACutShortOrOversizedMessageGivesCode1) {
  for (bool oversized : {false, true}) {
    MainWindow main;
    int w;
    ProcessPtr player = StartPlayer(GetCurrentProcessId(), main.hwnd, &w);
    ASSERT_TRUE(player);
    // Cut short: three route units are announced but only 100 bytes are sent before end of input.
    // Oversized: the count of 5000 alone ends it with code 1 while the write end is still open.
    std::vector<uint8_t> h = Header(oversized ? 5000 : 3);
    if (!oversized) h.resize(100);
    ASSERT_TRUE(WritePipe(w, h.data(), h.size()));
    if (!oversized) ClosePipe(w);
    EXPECT_TRUE(main.PumpUntil([&] { return main.failedCode != -1; }));
    EXPECT_EQ(main.failedCode, 1) << oversized;
    EXPECT_EQ(player->Wait(10000), WaitResult::Signaled);
    if (oversized) ClosePipe(w);
  }
}

TEST(PlayerLaunch, AMessageInPiecesIsAssembledBeforeTheWindowOpens) {
  MainWindow main;
  int w;
  ProcessPtr player = StartPlayer(GetCurrentProcessId(), main.hwnd, &w);
  ASSERT_TRUE(player);
  std::vector<uint8_t> h = Header(4);
  // Four units are announced: "a:1" plus a zero unit. The 3 + 5 bytes written below split the ':'
  // unit across two writes.
  std::u16string route = u"a:1";
  ASSERT_TRUE(WritePipe(w, h.data(), 1000));
  Sleep(100);
  ASSERT_TRUE(WritePipe(w, h.data() + 1000, h.size() - 1000));
  Sleep(100);
  ASSERT_TRUE(WritePipe(w, route.data(), 3));
  Sleep(100);
  uint8_t rest[5] = {static_cast<uint8_t>(route[1] >> 8), static_cast<uint8_t>(route[2]), 0, 0, 0};
  ASSERT_TRUE(WritePipe(w, rest, sizeof(rest)));
  ASSERT_TRUE(main.PumpUntil([&] { return main.registered != 0; }));
  EXPECT_EQ(main.failedCode, -1);
  PostMessage(main.registered, WM_CLOSE, 0, 0);
  EXPECT_EQ(player->Wait(20000), WaitResult::Signaled);
  ClosePipe(w);
}

TEST(PlayerLaunch, ASecondWordThatIsNoWindowEndsAtOnce) {
  MainWindow main;
  int w;
  // 42 is no window, so the player exits with code 0 without reporting a failure.
  ProcessPtr player = StartPlayer(GetCurrentProcessId(), 42, &w);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->Wait(20000), WaitResult::Signaled);
  int code = -1;
  EXPECT_TRUE(player->ExitCode(&code));
  EXPECT_EQ(code, 0);
  ClosePipe(w);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Starts this program in the signed-in role; its exit code tells whether it was the first
// instance (10) or not (11).
int SignedInInstance() {
  SpawnOptions opt;
  opt.program = GetModulePath();
  opt.argv = {"Zorvane", kLaunchMarker};
  setenv("ZV_TEST_SIGNED_IN", "1", 1);
  ProcessPtr p = Spawn(opt);
  unsetenv("ZV_TEST_SIGNED_IN");
  int code = -1;
  // -1 covers a failed start, a run past 20 s and a missing exit code.
  if (!p || p->Wait(20000) != WaitResult::Signaled || !p->ExitCode(&code)) return -1;
  return code;
}

// Sets environment variables for the processes started meanwhile; restores them at the end.
class EnvironmentScope {
 public:
  // Restores in reverse order, so a name set twice ends with the value saved before the first Set.
  ~EnvironmentScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    // nullopt records that the variable was unset, so the destructor unsets it again instead of
    // setting it empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SignedInRole, OnlyAnExistingLauncherMutexTellsOfAnotherInstance) {
  EXPECT_EQ(SignedInInstance(), 10);

  // Another instance holds the mutex until its standard input ends.
  int inR, inW, outR, outW;
  ASSERT_TRUE(CreatePipe(&inR, &inW));
  ASSERT_TRUE(CreatePipe(&outR, &outW));
  SpawnOptions opt;
  // The peer creates the mutex, writes "created\n", and holds it until its standard input ends.
  opt.argv = {std::string(ZV_BIN_DIR) + "/../tests/msg_peer", "mutex", "ZorVaneLuncher"};
  opt.fds = {{0, inR}, {1, outW}};
  ProcessPtr holder = Spawn(opt);
  ClosePipe(inR);
  ClosePipe(outW);
  ASSERT_TRUE(holder);
  char said[16] = {};
  ASSERT_EQ(WaitPipeOrProcess(outR, nullptr, 20000), PipeWait::Readable);
  ASSERT_GT(ReadPipe(outR, said, sizeof(said) - 1), 0);
  EXPECT_STREQ(said, "created\n");
  EXPECT_EQ(SignedInInstance(), 11);
  // Closing the peer's input releases the mutex and lets it exit.
  ClosePipe(inW);
  ClosePipe(outR);
  EXPECT_EQ(holder->Wait(20000), WaitResult::Signaled);

  // No mutex can be made at all: the instance counts as the first, and the log says why.
  if (access(("/run/user/" + std::to_string(getuid())).c_str(), F_OK) == 0)
    GTEST_SKIP() << "the system's runtime folder of the user is always there";
  {
    EnvironmentScope env;
    env.Set("XDG_RUNTIME_DIR", nullptr);
    env.Set("ZV_RUNTIME_DIR", nullptr);
    // With both runtime variables unset and HOME missing, no mutex folder exists, and the instance
    // still counts as the first.
    env.Set("HOME", "/nonexistent-zv-home");
    EXPECT_EQ(SignedInInstance(), 10);
  }
  std::string log = ReadFile(GetModuleDir() + "/log/zorvane.log");
  EXPECT_NE(log.find("no private runtime folder"), std::string::npos);
  EXPECT_NE(log.find("/nonexistent-zv-home"), std::string::npos);
}

}  // namespace

// In the player role this program reports what it read back to the main window.
int main(int argc, char** argv) {
  if (getenv("ZV_TEST_SIGNED_IN")) {
    StartupHooks hooks;
    // _exit ends the process right away with 10 or 11, the code SignedInInstance reads.
    hooks.onSignedIn = [](bool firstInstance) { _exit(firstInstance ? 10 : 11); };
    return ZorvaneMain(argc, argv, hooks);
  }
  if (getenv("ZV_TEST_PLAYER")) {
    StartupHooks hooks;
    hooks.onPlayerRegistered = [](HWND player) {
      AppContext* ctx = GetAppContext();
      std::vector<uint8_t> report = EncodeSessionBlock(ctx->session);
      if (const auto* routes = GetRouteAddresses()) {
        for (const auto& a : *routes) {
          std::string item = IPv4ToText(a.sin_addr.s_addr) + ":" + std::to_string(ntohs(a.sin_port)) + " ";
          report.insert(report.end(), item.begin(), item.end());
        }
      }
      // SendMessage returns only after the main window has copied the data, so report stays valid
      // for the whole call.
      COPYDATASTRUCT cds{0, static_cast<DWORD>(report.size()), report.data()};
      SendMessage(ctx->hMainWnd, WM_COPYDATA, static_cast<WPARAM>(player), reinterpret_cast<LPARAM>(&cds));
    };
    return ZorvaneMain(argc, argv, hooks);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
