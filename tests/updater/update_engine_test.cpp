// The update engine in this process against the update server peer: the state machine's paths
// through faults of the server, standalone and with this test playing the main program.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/sys/disk_space.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "test_files.h"
#include "update_site.h"
#include "updater/app_path.h"
#include "updater/description_files.h"
#include "updater/update_engine.h"
#include "updater/updater_launch.h"

namespace fs = std::filesystem;

namespace {

using zvtest::Count;

// A board that keeps what the engine shows and hands the main program's messages on.
class TestBoard : public UpdaterWindow {
 public:
  explicit TestBoard(UpdateEngine& e) : engine_(e) {
    hwnd_ = CreateMessageWindow([this](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      engine_.OnMainProgramMessage(msg, wParam);
      return 0;
    });
  }
  ~TestBoard() override { DestroyWindow(hwnd_); }
  HWND Handle() const override { return hwnd_; }
  void Show() override { visible = true; }
  void Hide() override { visible = false; }
  bool IsVisible() const override { return visible; }
  void SetNetText(const std::string& t) override { netText = t; }
  void SetVersionText(const std::string&) override {}
  void ShowLabels() override {}
  void SetBarFraction(float f) override { maxBar = std::max(maxBar, f); }
  void ShowMessage(const std::string& text, const std::string& title) override {
    messages += "[" + title + "] " + text + "\n";
  }
  void CloseAll() override { closed = true; }

  bool visible = false, closed = false;
  float maxBar = 0;
  std::string netText, messages;

 private:
  UpdateEngine& engine_;
  HWND hwnd_ = 0;
};

struct EngineRun {
  // Main program side: messages the engine posted, as "number wParam" lines.
  std::string mainLog;
  bool ended = false;
  bool closed = false;
  float maxBar = 0;
  std::string messages;
};

// Runs the engine until it ends (hang guard only). `worker`: started by a main program, played by
// a window of this test that answers status 1 with `answer` (0: no answer) and a patch that is
// ready with "install now".
EngineRun RunEngine(zvtest::UpdateSite& site, bool worker, WPARAM answer = 0,
              const std::function<void(UpdateConfig&)>& adjust = nullptr) {
  SetAppPath(site.prog);
  std::error_code ec;
  fs::copy_file(site.prog + "/libCorbix.so", site.prog + "/libCorbix_bin.so", ec);
  UpdaterGlobals g;
  g.spid = 1001;
  g.spids[0] = 233;
  g.spids[1] = 3;
  UpdateConfig config = ReadUpdateConfig();
  if (adjust) adjust(config);
  UpdateEngine engine(g, config);
  TestBoard board(engine);
  EngineRun run;
  HWND updater = 0;
  HWND mainWnd = CreateMessageWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg < WM_USER || msg > WM_USER + 6) return 0;
    run.mainLog += std::to_string(msg - WM_USER) + " " + std::to_string(wParam) + "\n";
    if (msg == WM_USER + 1) updater = static_cast<HWND>(lParam);
    if (msg == WM_USER + 1 && (wParam == 0 || answer)) SendMessage(updater, WM_USER + 1, wParam == 0 ? 2 : answer, 0);
    if (msg == WM_USER + 2 && updater) PostMessage(updater, WM_USER + 2, 0, 0);
    return 0;
  });
  if (worker) {
    g.CommandLine = std::to_string(mainWnd);
    g.MainWnd = mainWnd;
  }
  engine.SetWindow(&board);
  engine.Load();
  if (!worker) board.Show();
  engine.InitDownloadData();
  engine.StartDownload();
  for (uint64_t end = MonotonicMs() + 120000; !engine.Ended() && MonotonicMs() < end;) {
    WaitMessage(100);
    PumpMessages();
  }
  run.ended = engine.Ended();
  run.closed = board.closed;
  run.maxBar = board.maxBar;
  run.messages = board.messages;
  DestroyWindow(mainWnd);
  return run;
}

TEST(UpdateEngine, StandaloneInstallsAndStartsTheMainProgram) {
  zvtest::UpdateSite site;
  std::string reason;
  ASSERT_TRUE(site.Start({}, &reason)) << reason;
  EngineRun run = RunEngine(site, false);
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(run.closed);
  EXPECT_TRUE(site.Installed());
  EXPECT_EQ(1.0f, run.maxBar);
  EXPECT_TRUE(site.WaitFor(site.prog + "/standin.log", "42quorn"));
  EXPECT_EQ("", run.mainLog);  // nothing goes to a main program
}

struct FaultRow {
  const char* name;
  std::function<void(zvtest::SiteOptions&)> site;
  std::function<void(UpdateConfig&)> config;
  bool installed;
  std::vector<std::string> debugTexts;  // each in the debug log
  std::vector<std::string> recordTexts; // each in the peer's record
};

TEST(UpdateEngine, FaultsOfTheServer) {
  const FaultRow rows[] = {
      {"redirect",
       [](zvtest::SiteOptions& s) {
         s.urlPath = "/moved/p1.zvp";
         s.serverArgs = {"--redirect", "/moved/p1.zvp=http://127.0.0.1:{port}/patches/p1.zvp"};
       },
       nullptr, true, {"重定向 url0: http://127.0.0.1:"}, {"\"path\":\"/moved/p1.zvp\"", "\"path\":\"/patches/p1.zvp\""}},
      {"redirect to https is not followed",
       [](zvtest::SiteOptions& s) {
         s.urlPath = "/moved/p1.zvp";
         s.serverArgs = {"--redirect", "/moved/p1.zvp=https://127.0.0.1:{port}/patches/p1.zvp"};
       },
       nullptr, false, {"重定向不可用"}, {}},
      {"a range answered with 200 starts again from 0",
       [](zvtest::SiteOptions& s) { s.serverArgs = {"--cut", "/patches/p1.zvp=100000", "--ignore-range"}; },
       nullptr, true, {"服务器不支持断点续传, 从头下载"}, {"Range: bytes=100000-"}},
      {"a 206 from another start fails",
       [](zvtest::SiteOptions& s) { s.serverArgs = {"--cut", "/patches/p1.zvp=100000", "--range-shift", "10"}; },
       nullptr, false, {"续传起点不符"}, {"Range: bytes=100000-"}},
      {"a binary reply split over reads",
       [](zvtest::SiteOptions& s) {
         s.serverArgs = {"--binary", "split", "--stall", "/vemxml/publish/sp1001/newinfo.xml"};
       },
       nullptr, true, {"解析消息，服务器版本：1.0.0.4"}, {}},
      {"a binary reply of length 0 fails its socket",
       [](zvtest::SiteOptions& s) {
         s.idleSeconds = 1;
         s.serverArgs = {"--binary", "zero", "--stall", "/vemxml/publish/sp1001/newinfo.xml"};
       },
       nullptr, false, {"错误，指令长度为0", "指令内容错误, 尝试其他通道"}, {}},
      {"a silent race times out and is retried once",
       [](zvtest::SiteOptions& s) {
         s.idleSeconds = 1;
         s.serverArgs = {"--binary", "close", "--stall", "/vemxml/publish/sp1001/newinfo.xml"};
       },
       nullptr, false, {"wsk 连接超时, 重试", "重试下载, 当前下载类型：1 次数：1"}, {}},
      {"a trickling download counts as idle and resumes from what came",
       [](zvtest::SiteOptions& s) {
         s.idleSeconds = 1;
         s.serverArgs = {"--trickle", "/patches/p1.zvp=200"};
       },
       nullptr, true, {"wsk 连接超时, 重试", "更新包不完整,  启用断点续传方式下载"}, {"Range: bytes="}},
      {"refused everywhere: tried twice, then the end",
       nullptr, [](UpdateConfig& c) { c.updateHost = "127.0.0.1:1"; c.binaryPort = 1; }, false,
       {"Error  10061", "重试下载, 当前下载类型：1 次数：1"}, {}},
      {"a newinfo.xml that is not XML marks its server slot",
       [](zvtest::SiteOptions& s) {
         s.newInfo = "not xml";
         s.serverArgs = {"--binary", "close"};
       },
       nullptr, false, {"newinfo.xml 文件解析失败, 尝试重新下载", "RecordErrorHost, server_Url_err(", "重试下载, 当前下载类型：1 次数：1"}, {}},
      {"forbidden by antivirus ends at once",
       [](zvtest::SiteOptions& s) {
         s.serverArgs = {"--binary", "close", "--status", "/vemxml/publish/sp1001/newinfo.xml=499"};
       },
       nullptr, false, {"updater ends: forbidden by antivirus"}, {}},
      {"the check after an installation fails before it finds a patch",
       [](zvtest::SiteOptions& s) { s.serverArgs = {"--status", "/vemxml/publish/sp1001/ver/1.0.0.4.xml=404"}; },
       nullptr, true, {"安装后的检查失败, 没有发现新的更新包, 启动程序"}, {}},
  };
  for (const FaultRow& row : rows) {
    SCOPED_TRACE(row.name);
    zvtest::SiteOptions options;
    if (row.site) row.site(options);
    zvtest::UpdateSite site;
    std::string reason;
    ASSERT_TRUE(site.Start(options, &reason)) << reason;
    EngineRun run = RunEngine(site, false, 0, row.config);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(row.installed, site.Installed());
    std::string debug = site.DebugLog(), record = site.Record();
    for (const std::string& t : row.debugTexts) EXPECT_NE(std::string::npos, debug.find(Cp936(t))) << t;
    for (const std::string& t : row.recordTexts) EXPECT_NE(std::string::npos, record.find(t)) << t << "\n" << record;
    if (std::string(row.name).find("antivirus") != std::string::npos) {
      // One race, no retry.
      EXPECT_EQ(1u, Count(debug, Cp936("##开始下载 newinfo.xml 文件"))) << debug;
      EXPECT_EQ(std::string::npos, debug.find(Cp936("重试下载")));
    }
    if (std::string(row.name).find("refused") != std::string::npos) {
      // No patch was ever found: the end comes without a message.
      EXPECT_EQ("", run.messages);
    }
    if (std::string(row.name).find("after an installation") != std::string::npos) {
      // The patch installed: no failed update is reported, and the run ends as when no further
      // update is offered.
      EXPECT_EQ("", run.messages);
      EXPECT_TRUE(site.WaitFor(site.prog + "/standin.log", "42quorn"));
    }
  }
}

TEST(UpdateEngine, TooLittleFreeSpaceEndsWithAMessage) {
  uint64_t free = 0;
  ASSERT_TRUE(DiskFreeBytesForUser(fs::temp_directory_path().string(), &free));
  // A patch a gigabyte larger than the disk can take.
  double length = static_cast<double>(free) + 1e9;
  if (length > kMaxPatchLength) GTEST_SKIP() << "the disk has more room than a patch may ask for";
  zvtest::SiteOptions options;
  char text[32];
  snprintf(text, sizeof text, "%.0f", length);
  options.patchLength = text;
  zvtest::UpdateSite site;
  std::string reason;
  ASSERT_TRUE(site.Start(options, &reason)) << reason;
  // The box is titled with the program's name as cfg.ini gives it.
  WriteBytes(site.prog + "/cfg.ini", Cp936("[info]\r\nappname=云机客户端\r\nappname_en=云机客户端\r\n"));
  EngineRun run = RunEngine(site, false);
  ASSERT_TRUE(run.ended);
  EXPECT_NE(std::string::npos, run.messages.find("[云机客户端] 硬盘空间不足，请清理硬盘后重试！")) << run.messages;
  EXPECT_FALSE(fs::exists(site.prog + "/patch/p1.zvp") && fs::file_size(site.prog + "/patch/p1.zvp") > 0);
}

TEST(UpdateEngine, APatchAlreadyOnDisk) {
  struct Row {
    const char* name;
    size_t keep;       // bytes of the patch already in patch/p1.zvp
    bool longer;       // the file has more bytes than the patch
    const char* range; // the Range of the download, "" for a download from the start, nullptr: none
  } rows[] = {
      {"complete: verified without a download", SIZE_MAX, false, nullptr},
      {"partial: resumed where it stops", 100000, false, "bytes=100000-"},
      {"too long: deleted and fetched again", SIZE_MAX, true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    zvtest::UpdateSite site;
    std::string reason;
    ASSERT_TRUE(site.Start({}, &reason)) << reason;
    fs::create_directories(site.prog + "/patch");
    std::string bytes = site.patchBytes.substr(0, r.keep) + (r.longer ? "extra" : "");
    WriteBytes(site.prog + "/patch/p1.zvp", bytes);
    EngineRun run = RunEngine(site, false);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(site.Installed());
    std::string record = site.Record();
    if (!r.range)
      EXPECT_EQ(std::string::npos, record.find("/patches/p1.zvp")) << record;
    else
      EXPECT_NE(std::string::npos, record.find("\"path\":\"/patches/p1.zvp\",\"range\":\"" + std::string(r.range) + "\""))
          << record;
  }
}

TEST(UpdaterLaunchParts, ProviderNumberFromCoIni) {
  struct Row {
    const char* coIni;  // nullptr: no file
    int32_t spid;
    uint8_t spids[4];
  } rows[] = {
      {nullptr, 0, {0, 0, 0, 0}},
      {"[co]\r\ncoid=1001\r\n", 1001, {233, 3, 0, 0}},
      {"[co]\r\ncoid=200\r\n", 200, {200, 0, 0, 0}},
      {"[co]\r\ncoid=16909060\r\n", 16909060, {4, 3, 2, 1}},
      {"[co]\r\ncoid=-5\r\n", 0, {0, 0, 0, 0}},  // refused as an overflow
  };
  for (const Row& r : rows) {
    TempDir dir;
    fs::create_directories(dir.File("ini"));
    if (r.coIni) WriteBytes(dir.File("ini/co.ini"), r.coIni);
    SetAppPath(dir.Path());
    UpdaterGlobals g;
    InitSpInfo(g);
    EXPECT_EQ(r.spid, g.spid) << (r.coIni ? r.coIni : "no file");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.spids[i], g.spids[i]) << i;
  }
  EXPECT_EQ(UpdaterRole::Launcher, RoleOf("h123456"));
  EXPECT_EQ(UpdaterRole::Worker, RoleOf("123456"));
  EXPECT_EQ(UpdaterRole::Standalone, RoleOf("reshell"));
  EXPECT_EQ(UpdaterRole::Standalone, RoleOf(""));
}

TEST(UpdateEngine, WorkerEndsWhenTheMainProgramIsGoneWithoutAnswering) {
  zvtest::UpdateSite site;
  std::string reason;
  ASSERT_TRUE(site.Start({}, &reason)) << reason;
  EngineRun run = RunEngine(site, true, 0);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ("4 0\n1 1\n", run.mainLog);  // the bar reset, then "update available"
  EXPECT_NE(std::string::npos, site.DebugLog().find(Cp936("不存在，自动关闭。")));
  EXPECT_EQ(std::string::npos, site.Record().find("/patches/"));
}

TEST(UpdateEngine, WorkerQuitsWhenTheUserDeclines) {
  zvtest::UpdateSite site;
  std::string reason;
  ASSERT_TRUE(site.Start({}, &reason)) << reason;
  EngineRun run = RunEngine(site, true, 2);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(std::string::npos, site.Record().find("/patches/"));
  EXPECT_FALSE(site.Installed());
  EXPECT_NE(std::string::npos, site.DebugLog().find(Cp936("需要更新。。。。。wParam=2")));
}

// Version files that would have the updater install for ever, or fill its files: one run never
// installs the version it has, nor one it installed already, nor a patch without a version; a
// rollback that the server directs installs; newinfo.xml's version is only shown. Its records and
// log stay bounded. A valid version spelt otherwise is installed in its plain form, so that the
// next check asks for its version file: a second patch follows.
TEST(UpdateEngine, HostileVersionFiles) {
  const std::string kNewest9 = "<newinfo v=\"1.0.0.9\" lv=\"\" c=\"0123456789abcdef0123456789abcdef\"/>";
  const std::string kNewest3 = "<newinfo v=\"1.0.0.3\" lv=\"\" c=\"0123456789abcdef0123456789abcdef\"/>";
  // The first patch's version spelt otherwise; 1.0.0.4's version file offers a second patch.
  auto spelt = [](const char* version) {
    return [version](zvtest::SiteOptions& s) {
      s.patchVersion = version;
      s.secondPatch = true;
    };
  };
  const char* kBothInstalled = "服务器版本：1.0.0.5 本地版本：1.0.0.5";
  const struct {
    const char* name;
    std::function<void(zvtest::SiteOptions&)> site;
    bool worker;          // started by a main program (this test), which accepts the update
    const char* version;  // in ver.ini at the end: the patch's files are in place unless it is 1.0.0.3
    bool downloaded;
    const char* said;     // in the debug log
  } rows[] = {
      {"the installed version's file offers the same patch again, with a 60 KB description",
       [](zvtest::SiteOptions& s) {
         s.offerAgain = true;
         s.des = "修正##" + std::string(60000, 'x');
       },
       false, "1.0.0.4", true, "更新包版本 1.0.0.4 与本地版本 1.0.0.4 相同, 不安装"},
      {"the same patch again while newinfo.xml names a newer version",
       [&](zvtest::SiteOptions& s) {
         s.offerAgain = true;
         s.newInfo = kNewest9;
       },
       false, "1.0.0.4", true, "更新包版本 1.0.0.4 与本地版本 1.0.0.4 相同, 不安装"},
      {"a fresh run whose installed version is the patch's own installs nothing",
       [](zvtest::SiteOptions& s) { s.patchVersion = "1.0.0.3"; }, true, "1.0.0.3", true,
       "更新包版本 1.0.0.3 与本地版本 1.0.0.3 相同, 不安装"},
      {"a patch without a version installs nothing",
       [](zvtest::SiteOptions& s) { s.patchVersion = ""; }, true, "1.0.0.3", true, "更新包没有有效的版本号: , 不安装"},
      {"a rollback patch, accepted by the main program, installs",
       [](zvtest::SiteOptions& s) { s.patchVersion = "1.0.0.2"; }, true, "1.0.0.2", true,
       "服务器版本：1.0.0.4 本地版本：1.0.0.2"},
      {"a patch while newinfo.xml names the installed version installs",
       [&](zvtest::SiteOptions& s) { s.newInfo = kNewest3; }, false, "1.0.0.4", true,
       "服务器版本：1.0.0.3 本地版本：1.0.0.4"},
      {"01.000.0.004, then a second patch", spelt("01.000.0.004"), true, "1.0.0.5", true, kBothInstalled},
      {"+1.0.0.4, then a second patch", spelt("+1.0.0.4"), false, "1.0.0.5", true, kBothInstalled},
      {"' 1. 0 .0. 4', then a second patch", spelt(" 1. 0 .0. 4"), false, "1.0.0.5", true, kBothInstalled},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    zvtest::SiteOptions options;
    row.site(options);
    zvtest::UpdateSite site;
    std::string reason;
    ASSERT_TRUE(site.Start(options, &reason)) << reason;
    // An earlier run recorded the patch of this version already.
    WriteBytes(site.prog + "/ini/updateinfo.xml",
               "<?xml version=\"1.0\" encoding=\"gb2312\"?><root><info ver=\"1.0.0.3\" des=\"earlier\"/></root>");
    EngineRun run = RunEngine(site, row.worker, 1);
    ASSERT_TRUE(run.ended);
    // The main program, told to quit for the patch, is started again.
    if (row.worker) {
      EXPECT_NE(std::string::npos, run.mainLog.find("2 0")) << run.mainLog;
    }
    std::string debug = site.DebugLog(), info = ReadBytes(site.prog + "/ini/updateinfo.xml");
    bool installs = std::string(row.version) != "1.0.0.3";
    if (installs)
      EXPECT_TRUE(site.Installed(row.version)) << site.InstalledVersion();
    else
      EXPECT_TRUE(site.Untouched()) << "nothing of the patch is written";
    size_t patches = std::string(row.version) == zvtest::UpdateSite::kSecondVersion ? 2 : installs ? 1 : 0;
    EXPECT_EQ(patches, Count(debug, Cp936("安装完毕"))) << debug;
    EXPECT_EQ(row.downloaded, site.Record().find("/patches/p1.zvp") != std::string::npos);
    EXPECT_NE(std::string::npos, debug.find(Cp936(row.said))) << debug;
    EXPECT_TRUE(site.WaitFor(site.prog + "/standin.log", "42quorn"));
    // One record per version, its text bounded; the log of the run bounded too.
    EXPECT_EQ(1u, Count(info, "ver=\"1.0.0.3\"")) << info;
    EXPECT_LE(info.size(), Count(info, "<info ") * (kMaxDescriptionBytes + 64));
    EXPECT_LE(debug.size(), 64u * 1024);
  }
}

}  // namespace
