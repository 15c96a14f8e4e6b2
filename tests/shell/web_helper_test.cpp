// The web-server helper as a real child (the stand-in program in a program folder of the test's
// own), and the tick that keeps it running and announces it.
#include "shell/web_helper.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/write_log.h"
#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "shell/local_services.h"
#include "tests/foundation/temp_dir.h"

namespace {

// Turns a CDuiString's UTF-16 text into UTF-8, so the tests can compare page scripts with plain
// string literals.
std::string U8(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }

struct HelperStart {
  pid_t pid = 0;
  pid_t child = 0;
  std::string cwd;
  std::vector<std::string> argv;
};

// Reads the record as one JSON object per line and skips any line that does not parse. A missing
// file reads as no starts.
std::vector<HelperStart> ReadStarts(const std::string& path) {
  std::vector<HelperStart> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Json::Value v;
    std::istringstream ls(line);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), ls, &v, nullptr)) continue;
    HelperStart s;
    s.pid = v["pid"].asInt();
    s.child = v["child"].asInt();
    s.cwd = v["cwd"].asString();
    for (const auto& a : v["argv"]) s.argv.push_back(a.asString());
    out.push_back(s);
  }
  return out;
}

// True when the process can no longer be opened, or when waiting on it reports Signaled within 10
// seconds. A wait that times out gives false.
bool HasEnded(pid_t pid) {
  ProcessPtr p = Process::Open(pid);
  return !p || p->Wait(10000) == WaitResult::Signaled;
}

class WebHelperTest : public ::testing::Test {
 protected:
  // The record file is kept in its own TempDir, apart from the program folder, so it is not one of
  // the folders whose contents the tests check.
  void SetUp() override {
    // A program folder named in Chinese with blanks, as users have them.
    prog_ = program_.File("用户 桌面/Zorvane 客户端");
    std::filesystem::create_directories(prog_);
    setenv("ZV_WEBHELPER_RECORD", Record().c_str(), 1);
    setenv("ZV_WEBHELPER_PORT", "0", 1);
    setenv("ZV_WEBHELPER_CHILD", "1", 1);
  }
  void TearDown() override {
    unsetenv("ZV_WEBHELPER_RECORD");
    unsetenv("ZV_WEBHELPER_PORT");
    unsetenv("ZV_WEBHELPER_CHILD");
  }
  void InstallHelper() {
    // The helper is put in the folder as a symlink named kWebHelperName. A test that skips this
    // call sees the helper as missing.
    std::filesystem::create_symlink(ZV_WEBHELPER_PATH, std::filesystem::path(prog_) / kWebHelperName);
  }
  std::string Record() const { return record_.File("starts.jsonl"); }
  // The helper writes its line right after it starts; waits for the count-th line.
  std::vector<HelperStart> WaitForStarts(size_t count) {
    std::vector<HelperStart> starts;
    // Polls up to 2000 times, 10 ms apart, which is about 20 seconds. It returns what it last read
    // even if that is fewer than count, so callers assert the size.
    for (int i = 0; i < 2000 && (starts = ReadStarts(Record())).size() < count; ++i) Sleep(10);
    return starts;
  }

  TempDir program_, record_;
  std::string prog_;
};

TEST_F(WebHelperTest, StartsFromTheProgramFolderWithItsCommandLine) {
  InstallHelper();
  // Moving the current folder elsewhere shows that the helper's working folder and its Shared
  // folder come from prog_. The old folder is restored right after the start.
  TempDir elsewhere;  // the current folder is not the program folder
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.Path());
  WebServerHelper helper(prog_, GetCurrentProcessId());
  ASSERT_TRUE(helper.StartWebServerHelper());
  std::filesystem::current_path(previous);
  auto starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  const std::vector<std::string> expected = {prog_ + "/Palvex_win", "-m=web",
                                             "-ppid=" + std::to_string(GetCurrentProcessId()), "-d=Shared/"};
  EXPECT_EQ(starts[0].argv, expected);
  // The pid the helper recorded matches helper.Pid(), so the record comes from the process that
  // WebServerHelper started.
  EXPECT_EQ(starts[0].pid, helper.Pid());
  EXPECT_EQ(std::filesystem::canonical(starts[0].cwd), std::filesystem::canonical(prog_));
  EXPECT_TRUE(std::filesystem::is_directory(prog_ + "/Shared"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere.File("Shared")));

  // Running: a second start leaves it alone.
  ASSERT_TRUE(helper.StartWebServerHelper());
  EXPECT_EQ(helper.Pid(), starts[0].pid);
  helper.Stop();
  // Still a single record after the second start and the stop: the running helper was not started
  // again.
  EXPECT_EQ(ReadStarts(Record()).size(), 1u);
}

TEST_F(WebHelperTest, HelperThatDiedIsStartedAgainAndEveryChildEndsOnStop) {
  InstallHelper();
  WebServerHelper helper(prog_, GetCurrentProcessId());
  ASSERT_TRUE(helper.StartWebServerHelper());
  auto starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_NE(starts[0].child, 0);

  // Only the helper's pid is terminated here. Its child is checked later to show that the restart
  // ends it.
  ASSERT_TRUE(Process::Open(starts[0].pid)->Terminate());  // it dies, its child lives on
  ASSERT_TRUE(HasEnded(starts[0].pid));
  EXPECT_FALSE(helper.IsRunning());
  ASSERT_TRUE(helper.StartWebServerHelper());
  starts = WaitForStarts(2);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[1].pid, starts[0].pid);
  EXPECT_EQ(starts[1].argv, starts[0].argv);
  EXPECT_TRUE(HasEnded(starts[0].child));  // left behind by the dead helper, ended at the restart

  helper.Stop();
  EXPECT_TRUE(HasEnded(starts[1].pid));
  EXPECT_TRUE(HasEnded(starts[1].child));
  EXPECT_FALSE(helper.IsRunning());
}

TEST_F(WebHelperTest, MissingHelperIsTriedAgain) {
  TempDir logs;
  ASSERT_TRUE(OpenLogFile(logs.Path()));
  WebServerHelper helper(prog_, GetCurrentProcessId());
  // Both starts fail. The log check below shows the failure is written only once over the two
  // attempts.
  EXPECT_FALSE(helper.StartWebServerHelper());
  EXPECT_FALSE(helper.StartWebServerHelper());
  CloseLogFile();
  // The log names the helper's path in the log's code page, once.
  std::ifstream in(logs.File("zorvane.log"), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  // The expected text is built in UTF-8 and converted to CP936. The folder name has Chinese
  // characters, so a line written in another code page would not match.
  const std::string line = codepage::Utf16ToCp936(codepage::Utf8ToUtf16("启动Web服务器失败 (" + prog_ + "/Palvex_win: "));
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // find equal to rfind means the line occurs exactly once in the log.
  EXPECT_EQ(log.find(line), log.rfind(line));
  EXPECT_EQ(helper.Pid(), 0);
  InstallHelper();
  // After a failed start, the same object can still start the helper once the file exists.
  EXPECT_TRUE(helper.StartWebServerHelper());
  EXPECT_EQ(WaitForStarts(1).size(), 1u);
}

TEST(WebHelperAnnounceTest, ScriptCarriesTheAddressAndPort) {
  EXPECT_EQ(U8(WebServerHelper::AnnounceScript("192.168.1.5")), "ZV_StartWebServer('http://192.168.1.5:7678')");
}

// The tick as the main window drives it: armed when the socket opens, announcing once, keeping
// the helper running; closing ends the helper.
TEST_F(WebHelperTest, TickIsArmedByFindDeviceAnnouncesOnceAndKeepsTheHelper) {
  InstallHelper();
  std::vector<std::string> scripts;
  std::vector<int> ticks, polls;
  LocalServicesHost host;
  host.runPageScript = [&](const CDuiString& s) { scripts.push_back(U8(s)); };
  host.echoToPageConsole = [](const CDuiString&) {};
  host.startTick = [&](int ms) { ticks.push_back(ms); };
  host.startReplyPoll = [&](int ms) { polls.push_back(ms); };
  LocalServicesSettings settings;
  settings.programDir = prog_;
  settings.discoveryAddress = "127.0.0.1";
  settings.localIp = "127.0.0.1";
  settings.tickMs = 250;
  settings.mainProcessId = GetCurrentProcessId();
  settings.discoveryPort = 1;  // nothing listens there
  LocalServices services(host, settings);

  // Before OpenDiscoverySocket, a tick neither announces nor starts a helper.
  services.OnTick();  // before findDevice: nothing at all
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(services.Helper().Pid(), 0);

  ASSERT_TRUE(services.OpenDiscoverySocket());
  // A second open returns false, and startTick was called only once, with settings.tickMs.
  EXPECT_FALSE(services.OpenDiscoverySocket());
  EXPECT_EQ(ticks, std::vector<int>{250});

  // The first armed tick starts the reply poll, announces the address with port 7678 and starts
  // the helper.
  services.OnTick();
  EXPECT_EQ(polls, std::vector<int>{kReplyPollMs});
  EXPECT_EQ(scripts, std::vector<std::string>{"ZV_StartWebServer('http://127.0.0.1:7678')"});
  const pid_t pid = services.Helper().Pid();
  EXPECT_NE(pid, 0);
  // Later ticks neither announce again nor start another poll, and they keep the same helper pid.
  services.OnTick();
  EXPECT_EQ(scripts.size(), 1u);
  EXPECT_EQ(polls.size(), 1u);
  EXPECT_EQ(services.Helper().Pid(), pid);

  auto starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  services.Shutdown();
  EXPECT_TRUE(HasEnded(starts[0].pid));
  EXPECT_TRUE(HasEnded(starts[0].child));
}

TEST(TickPeriodTest, ReadFromCfgIniWithinBounds) {
  struct Case {
    const char* line;
    int ms;
  } cases[] = {{"", kDefaultTickMs},         {"tick=250", 250},       {"tick=20", 20},
               {"tick=19", kDefaultTickMs}, {"tick=60001", kDefaultTickMs}, {"tick=abc", kDefaultTickMs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    std::ofstream(dir.File("cfg.ini")) << "[info]\n" << c.line << "\n";
    // The path goes from UTF-8 to UTF-16 because ReadTickPeriod takes a CDuiString.
    EXPECT_EQ(ReadTickPeriod(CDuiString(codepage::Utf8ToUtf16(dir.File("cfg.ini")))), c.ms);
  }
}

}  // namespace
