// The updater as a user gets it: the stand-in main program starts "zorvane_update h<handle>", the
// launcher starts its working copy, and the copy talks to the update server peer on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_files.h"
#include "update_site.h"
#include "updater/update_http.h"

namespace fs = std::filesystem;

namespace {

using zvtest::Count;

class UpdaterEndToEnd : public ::testing::Test {
 protected:
  void Run(const zvtest::SiteOptions& s, const std::string& answer = "go") {
    std::string line, reason;
    ASSERT_TRUE(site_.Start(s, &reason)) << reason;
    prog_ = site_.prog;
    ASSERT_TRUE(main_.Start({prog_ + "/Zorvane", "serve", answer}, "ready", &line, &reason)) << reason;
  }
  bool WaitFor(const std::string& file, const std::string& text) { return site_.WaitFor(file, text); }
  bool WaitForEnd() { return WaitFor(prog_ + "/debug.log", "updater ends"); }
  void ExpectInstalled() { EXPECT_TRUE(site_.Installed()); }
  std::string Record() { return site_.Record(); }
  std::string StandinLog() { return site_.StandinLog(); }
  std::string Slurp(const std::string& path) { return ReadBytes(path); }

  zvtest::UpdateSite site_;
  std::string prog_;
  zvtest::ReadyLineProcess main_;
};

std::string JsonEscaped(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out;
}

// The program folder's name: plain, and Chinese with a blank.
struct FolderRow {
  const char* name;
  const char* folder;
};
void PrintTo(const FolderRow& row, std::ostream* out) { *out << row.name; }

class AcceptedUpdate : public UpdaterEndToEnd, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(AcceptedUpdate, DownloadsInstallsAndRestartsTheMainProgram) {
  zvtest::SiteOptions s;
  s.folder = GetParam().folder;
  Run(s);
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string log = StandinLog();
  EXPECT_NE(std::string::npos, log.find("msg 1 1")) << log;   // update available
  EXPECT_NE(std::string::npos, log.find("msg 3 100")) << log; // download complete
  EXPECT_NE(std::string::npos, log.find("msg 2 0")) << log;   // BE_UPDATE_FINISH
  std::string record = Record();
  // The exact request of the patch, made once.
  EXPECT_NE(std::string::npos, record.find(JsonEscaped(BuildGetRequest("patches/p1.zvp", "127.0.0.1", 0)))) << record;
  EXPECT_EQ(1u, Count(record, "\"path\":\"/patches/p1.zvp\",\"range\":")) << record;
  std::string debug = Slurp(prog_ + "/debug.log");
  EXPECT_EQ(1u, Count(debug, Cp936("验证成功") + "\r\n")) << debug;  // the digest of the one download
  EXPECT_EQ(std::string::npos, debug.find(Cp936("验证失败"))) << debug;
  // The log names the folder in its own code page.
  EXPECT_NE(std::string::npos, debug.find(Cp936("开始验证" + prog_ + "/patch/p1.zvp"))) << debug;
  std::string info = Slurp(prog_ + "/ini/updateinfo.xml");
  EXPECT_NE(std::string::npos, info.find("ver=\"1.0.0.3\"")) << info;
  EXPECT_NE(std::string::npos, info.find(Cp936("des=\"修正##新功能\""))) << info;
  EXPECT_FALSE(fs::exists(prog_ + "/tmpb.ini"));
}

INSTANTIATE_TEST_SUITE_P(Folders, AcceptedUpdate,
                         ::testing::Values(FolderRow{"Plain", "prog"}, FolderRow{"ChineseWithABlank", "用户 目录/Zorvane 客户端"}),
                         [](const ::testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.name); });

// Updates that stop after the go-ahead: the update window closed during the download or as the
// patch is reported ready, the main program gone during the download, the server killed during
// it, a wrong digest. The updater ends by itself; once the main program has closed no updater is
// left (it ends within 40 s); the folder holds the old version whole; the next start asks the
// server again and installs, resuming what was downloaded.
struct StopRow {
  const char* name;
  const char* answer;  // how the stand-in main program answers (main_standin.cpp)
  bool killServer;     // the server goes down once the download runs
  bool wrongDigest;
  const char* said;    // in the debug log
  size_t patchGets;    // requests of the patch, both starts together
  bool resumes;        // the next start asks for the rest with a Range
};
void PrintTo(const StopRow& row, std::ostream* out) { *out << row.name; }

class StoppedUpdate : public UpdaterEndToEnd, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StoppedUpdate, LeavesNoUpdaterKeepsTheOldVersionWholeAndTheNextStartAsksAgain) {
  const StopRow& row = GetParam();
  zvtest::SiteOptions s;
  s.wrongDigest = row.wrongDigest;
  if (row.patchGets > 1 && !row.wrongDigest) s.serverArgs = zvtest::SlowPatchDownload();
  Run(s, row.answer);
  if (row.killServer) {
    ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "msg 3 1\n")) << Slurp(prog_ + "/debug.log");
    site_.KillServer();
  }
  ASSERT_TRUE(WaitForEnd()) << Slurp(prog_ + "/debug.log");
  std::string debug = Slurp(prog_ + "/debug.log");
  EXPECT_NE(std::string::npos, debug.find(Cp936(row.said))) << debug;
  // The main program closes: no updater outlives it.
  main_.Stop();
  for (const ProcessPtr& p : site_.Updaters()) EXPECT_EQ(WaitResult::Signaled, p->Wait(40000)) << p->Pid();
  EXPECT_TRUE(site_.Untouched());
  EXPECT_EQ(std::string::npos, StandinLog().find("42quorn")) << "nothing started the main program";

  std::string reason, line;
  if (row.killServer) {
    ASSERT_TRUE(site_.StartServerAgain(&reason)) << reason;
  }
  if (row.wrongDigest) site_.ServeRightDigest();
  auto asked = [&] { return Count(Record(), "\"kind\":\"http\"") + Count(Record(), "\"kind\":\"binary\""); };
  size_t before = asked();
  ASSERT_TRUE(main_.Start({prog_ + "/Zorvane", "serve", "go"}, "ready", &line, &reason)) << reason;
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string record = Record();
  EXPECT_GT(asked(), before) << "the next start asks the server again";
  EXPECT_EQ(row.patchGets, Count(record, "\"path\":\"/patches/p1.zvp\",\"range\":")) << record;
  EXPECT_EQ(row.resumes, record.find("Range: bytes=") != std::string::npos) << record;
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheGoAhead, StoppedUpdate,
    ::testing::Values(StopRow{"WindowClosedDuringTheDownload", "close-downloading", false, false, "需要更新。。。。。wParam=2", 2, true},
                      StopRow{"WindowClosedAsThePatchIsReady", "close-ready", false, false, "需要更新。。。。。wParam=2", 1, false},
                      StopRow{"MainProgramGoneDuringTheDownload", "end-downloading", false, false, "不存在，自动关闭。", 2, true},
                      StopRow{"ServerKilledDuringTheDownload", "go", true, false, "重试下载, 当前下载类型：3", 2, true},
                      StopRow{"WrongDigest", "go", false, true, "验证失败, 删除文件, 重新下载", 3, false}),
    [](const ::testing::TestParamInfo<StopRow>& info) { return std::string(info.param.name); });

TEST_F(UpdaterEndToEnd, ACutDownloadResumesWithRangeAndInstallsByteExact) {
  zvtest::SiteOptions s;
  s.serverArgs = {"--cut", "/patches/p1.zvp=150000"};
  Run(s);
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string record = Record();
  EXPECT_NE(std::string::npos, record.find("\"cut\":true")) << record;
  EXPECT_NE(std::string::npos, record.find("Range: bytes=150000-\\r\\n")) << record;
}

TEST_F(UpdaterEndToEnd, AWrongDigestDeletesThePatchAndRetriesOnce) {
  zvtest::SiteOptions s;
  s.wrongDigest = true;
  Run(s);
  ASSERT_TRUE(WaitForEnd()) << Slurp(prog_ + "/debug.log");
  std::string debug = Slurp(prog_ + "/debug.log");
  EXPECT_EQ(2u, Count(debug, Cp936("验证失败, 删除文件, 重新下载"))) << debug;
  EXPECT_EQ(2u, Count(Record(), "\"path\":\"/patches/p1.zvp\",\"range\":\"\"")) << Record();
  EXPECT_NE(std::string::npos, debug.find(Cp936("多次尝试更新失败")));
  EXPECT_FALSE(fs::exists(prog_ + "/patch/p1.zvp"));
  EXPECT_NE(std::string::npos, Slurp(prog_ + "/ver.ini").find("ver=1.0.0.3"));
  // The main program was never told to quit, so it is not started again.
  EXPECT_EQ(std::string::npos, StandinLog().find("42quorn"));
}

TEST_F(UpdaterEndToEnd, UpToDateEndsWithoutADownload) {
  zvtest::SiteOptions s;
  s.localVersion = "1.0.0.4";
  Run(s);
  ASSERT_TRUE(WaitForEnd()) << Slurp(prog_ + "/debug.log");
  std::string log = StandinLog();
  EXPECT_NE(std::string::npos, log.find("msg 1 0")) << log;
  EXPECT_NE(std::string::npos, log.find("answer 2")) << log;
  EXPECT_EQ(std::string::npos, Record().find("/patches/")) << Record();
  EXPECT_FALSE(fs::exists(prog_ + "/patch/p1.zvp"));
}

TEST_F(UpdaterEndToEnd, AVersionReplyWithTheFileSkipsItsHttpFetch) {
  zvtest::SiteOptions s;
  // newinfo.xml over HTTP never answers, so the binary reply carries the check.
  s.serverArgs = {"--binary", "embed", "--stall", "/vemxml/publish/sp1001/newinfo.xml"};
  Run(s);
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string record = Record();
  EXPECT_EQ(std::string::npos, record.find("/ver/1.0.0.3.xml")) << record;
  // The binary version query for spid 1001, version 1.0.0.3.
  EXPECT_NE(std::string::npos, record.find("\"hex\":\"01 01 e9 03 00 00 01 00 00 03\"")) << record;
  EXPECT_EQ(std::string::npos, record.find("/ver/1.0.0.4.xml")) << record;  // the check after installing too
}

TEST_F(UpdaterEndToEnd, AForcedUpdateTellsTheMainProgramToQuitBeforeInstalling) {
  zvtest::SiteOptions s;
  s.lowest = "1.0.0.5";
  s.serverArgs = {"--binary", "close"};  // the lowest version comes only with newinfo.xml
  Run(s, "quit");  // never asked: a forced update does not wait for the user
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string log = StandinLog();
  EXPECT_NE(std::string::npos, log.find("msg 6 0")) << log;
  EXPECT_NE(std::string::npos, log.find("msg 2 0")) << log;
  EXPECT_EQ(std::string::npos, log.find("msg 1 1")) << log;
}

}  // namespace

namespace {

// Runs the program in the folder with one argument and waits for it to end (hang guard only).
int RunUpdaterOnce(const std::string& prog, const std::string& arg) {
  SpawnOptions o;
  o.program = prog + "/zorvane_update";
  o.argv = {o.program, arg};
  o.nullStdin = true;
  ProcessPtr p = Spawn(o);
  if (!p || p->Wait(60000) != WaitResult::Signaled) return -1;
  int code = -1;
  p->ExitCode(&code);
  return code;
}

TEST(UpdaterLaunch, WithoutTheMd5LibraryTheLauncherStartsNoWorker) {
  zvtest::UpdateSite site;
  std::string reason;
  ASSERT_TRUE(site.Start({}, &reason)) << reason;
  fs::remove(site.prog + "/libCorbix.so");
  EXPECT_EQ(0, RunUpdaterOnce(site.prog, "h123456"));
  std::string debug = site.DebugLog();
  EXPECT_NE(std::string::npos, debug.find(Cp936("命令行参数为h123456"))) << debug;
  EXPECT_NE(std::string::npos, debug.find(Cp936("〔launch〕启动失败"))) << debug;
  EXPECT_EQ(std::string::npos, site.Record().find("\"kind\":\"http\"")) << site.Record();
}

TEST(UpdaterLaunch, ReshellRunsStandaloneAndStartsTheMainProgram) {
  zvtest::SiteOptions options;
  options.localVersion = "1.0.0.4";  // up to date
  zvtest::UpdateSite site;
  std::string reason;
  ASSERT_TRUE(site.Start(options, &reason)) << reason;
  fs::copy_file(site.prog + "/libCorbix.so", site.prog + "/libCorbix_bin.so");
  EXPECT_EQ(0, RunUpdaterOnce(site.prog, "reshell"));
  EXPECT_TRUE(site.WaitFor(site.prog + "/standin.log", "42quorn")) << site.DebugLog();
  EXPECT_NE(std::string::npos, site.DebugLog().find("shell game"));
}

TEST(UpdaterLaunch, ASecondStartEndsWhileTheFirstRuns) {
  zvtest::SiteOptions options;
  // The first updater waits on a server that never answers.
  options.serverArgs = {"--binary", "close", "--stall", "/vemxml/publish/sp1001/newinfo.xml"};
  zvtest::UpdateSite site;
  std::string reason;
  ASSERT_TRUE(site.Start(options, &reason)) << reason;
  SpawnOptions o;
  o.program = site.prog + "/zorvane_update";
  o.argv = {o.program};
  o.nullStdin = true;
  ProcessPtr first = Spawn(o);
  ASSERT_TRUE(first);
  ASSERT_TRUE(site.WaitFor(site.prog + "/debug.log", "wsk(1)"));
  EXPECT_EQ(0, RunUpdaterOnce(site.prog, "123"));
  EXPECT_NE(std::string::npos, site.DebugLog().find(Cp936("launch已运行,本次退出")));
  EXPECT_FALSE(first->HasEnded());
  first->Terminate();
  first->Wait(10000);
}

}  // namespace
