// The program as a user gets its updates, under Xvfb: Zorvane runs from a folder of its own with
// the real updater and the MD5 library beside it, the update server peer on loopback and the
// service peer's start page. Its hidden update window starts the updater; what the user sees and
// clicks goes through the X server (xdotool).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "tests/child_sanitizer.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/ready_line_process.h"
#include "tests/shell/program_run.h"
#include "tests/updater/update_site.h"
#include "updater/app_path.h"
#include "updater/install_journal.h"
#include "updater/patch_install.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHangMs = 120000;
// The buttons of "update.xml" (460 x 330): the bottom row is 56 high with a top inset of 10,
// its two 96-wide buttons 24 apart in the middle.
constexpr int kOkX = 170, kCancelX = 290, kButtonY = 298;
constexpr int kUpdateWidth = 460, kUpdateHeight = 330;
// Its close button, at the title bar's right end; the updater's message box ("msgbox.xml",
// 360 wide) with its OK button alone, in the middle of the bottom row.
constexpr int kCloseX = 442, kCloseY = 17;
constexpr int kBoxWidth = 360, kBoxOkX = 180, kBoxOkFromBottom = 32;
// A patch file whose release takes a while.
constexpr size_t kLongRelease = 16 << 20;

using zvtest::Tool;
using zvtest::WaitFor;

// Tells when a file comes into place in a folder by a rename (as the installer's journal does).
class RenameWatch {
 public:
  explicit RenameWatch(const std::string& folder) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RenameWatch() {
    if (fd_ >= 0) close(fd_);
  }
  RenameWatch(const RenameWatch&) = delete;
  RenameWatch& operator=(const RenameWatch&) = delete;
  // Waits for `name` to come into place (a hang guard only).
  bool Wait(const std::string& name, int timeoutMs) {
    for (uint64_t end = MonotonicMs() + static_cast<uint64_t>(timeoutMs), now; fd_ >= 0 && (now = MonotonicMs()) < end;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(end - now)) <= 0) continue;
      alignas(inotify_event) char events[4096];
      ssize_t n = read(fd_, events, sizeof(events));
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->len > 0 && name == e->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

// Stops the process and waits until it has stopped (it may finish a system call first), or ended.
bool Stop(pid_t pid) {
  if (kill(pid, SIGSTOP) != 0) return false;
  return WaitFor([pid] {
    std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() || strchr("tTZ", stat[name + 2]) != nullptr;
  });
}

class UpdateProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    zvtest::SetChildSanitizerOptions();
    std::string why;
    ASSERT_TRUE(zvtest::StartServicePeer(service, {}, &startPage, &why)) << why;
  }
  void TearDown() override {
    // The program closes in order on SIGTERM (its pages' engine with it); what is left is killed.
    for (pid_t pid : Programs("Zorvane")) {
      ProcessPtr p = Process::Open(pid);
      if (p && kill(pid, SIGTERM) == 0) p->Wait(30000);
    }
    for (pid_t pid : Programs()) {
      ProcessPtr p = Process::Open(pid);
      if (p) {
        p->Terminate();
        p->Wait(10000);
      }
    }
  }
  // The program folder of the site with the real program in it.
  void MakeFolder(const zvtest::SiteOptions& s) {
    std::string why;
    ASSERT_TRUE(site.Start(s, &why)) << why;
    ASSERT_TRUE(zvtest::PlaceProgram(site.prog, &exe, &why)) << why;
    std::ofstream(site.prog + "/cfg.ini") << "[info]\nurl=" << startPage << "\n";
  }
  void Run() {
    program = zvtest::StartProgram(exe);
    ASSERT_TRUE(program);
  }
  // The running programs of the folder (the main program and the updater's copies).
  std::vector<pid_t> Programs(const std::string& name = "") {
    std::vector<pid_t> out;
    if (site.prog.empty()) return out;
    for (const auto& p : ListProcesses()) {
      std::string path = ProcessExecutablePath(p.pid);
      if (name.empty() ? path.rfind(site.prog + "/", 0) == 0 : path == site.prog + "/" + name) out.push_back(p.pid);
    }
    return out;
  }
  bool UpdaterGone() {
    return WaitFor([&] { return Programs("zorvane_update").empty() && Programs("zorvane_update.bin").empty(); });
  }
  // The update window's place on the screen, once it shows: the program's shown window of the
  // update window's size.
  bool UpdateWindowShown(int* x, int* y) {
    int height = kUpdateHeight;
    return program && ShownWindow(program->Pid(), kUpdateWidth, x, y, &height);
  }
  // A shown window of the process `width` wide (and *height high, when it is above 0): its place,
  // and its height in *height.
  bool ShownWindow(pid_t pid, int width, int* x, int* y, int* height) {
    std::string ids = Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    for (size_t at = 0; at < ids.size();) {
      size_t end = ids.find('\n', at);
      std::string id = ids.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? ids.size() : end + 1;
      if (id.empty()) continue;
      std::string g = Tool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id});
      auto value = [&](const char* name) {
        size_t p = g.find(std::string("\n") + name + "=");
        return p == std::string::npos ? -1 : atoi(g.c_str() + p + strlen(name) + 2);
      };
      if (value("WIDTH") == width && (*height <= 0 || value("HEIGHT") == *height)) {
        *x = value("X");
        *y = value("Y");
        *height = value("HEIGHT");
        return true;
      }
    }
    return false;
  }
  // The updater's message box (OK alone), once an updater of the folder shows one: its place and
  // height.
  bool UpdaterBoxShown(int* x, int* y, int* height) {
    for (const ProcessPtr& p : site.Updaters())
      if (ShownWindow(p->Pid(), kBoxWidth, x, y, &(*height = 0))) return true;
    return false;
  }
  void Click(int x, int y) { Tool({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }
  // Clicks until `done` (a window just shown may not take the first click yet).
  bool ClickUntil(int x, int y, const std::function<bool()>& done) {
    return WaitFor([&] {
      Click(x, y);
      return WaitFor(done, 2000);
    });
  }
  // Requests that reached the update server.
  size_t Requests() { return zvtest::Count(site.Record(), "\"kind\":\"http\"") + zvtest::Count(site.Record(), "\"kind\":\"binary\""); }
  std::string Log() { return codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(ReadBytes(site.prog + "/log/zorvane.log"))); }
  size_t Ends() { return zvtest::Count(site.DebugLog(), "updater ends"); }
  // Starts the program by hand while the updater installs a patch: the updaters are held
  // (stopped) from the moment the installation's journal is in place (the folder taken, nothing
  // changed yet) until the program waits for the installation. The program, or null.
  ProcessPtr StartWhileInstalling(RenameWatch& folder) {
    // The updater that installs is the one that runs now.
    std::vector<ProcessPtr> running = site.Updaters();
    if (!folder.Wait(kInstallJournalName, kHangMs)) return nullptr;
    struct Held {
      std::vector<ProcessPtr> updaters;
      ~Held() {
        for (const ProcessPtr& p : updaters) kill(p->Pid(), SIGCONT);
      }
    } held;
    for (const ProcessPtr& p : running) kill(p->Pid(), SIGSTOP);
    // A stopped updater starts no other: once a listing finds none more, all are held.
    for (bool more = true; more;) {
      more = false;
      for (ProcessPtr& p : site.Updaters()) {
        bool known = false;
        for (const ProcessPtr& h : held.updaters) known = known || h->Pid() == p->Pid();
        if (known || !Stop(p->Pid())) continue;
        held.updaters.push_back(std::move(p));
        more = true;
      }
    }
    if (!fs::exists(site.prog + "/" + kInstallJournalName)) {
      ADD_FAILURE() << "the installation had ended before it was held";
      return nullptr;
    }
    ProcessPtr started = zvtest::StartProgram(exe);
    if (!started || !zvtest::UpdateSite::WaitFor(site.prog + "/debug.log", Cp936("另一个进程正在安装更新, 等待")))
      return nullptr;
    return started;
  }

  zvtest::ReadyLineProcess service;
  std::string startPage;
  zvtest::UpdateSite site;
  std::string exe;
  ProcessPtr program;
};

TEST_F(UpdateProgram, NoUpdateLeavesTheWindowHiddenAndTheUpdaterGone) {
  zvtest::SiteOptions s;
  s.localVersion = "1.0.0.4";
  MakeFolder(s);
  Run();
  ASSERT_TRUE(WaitFor([&] { return Ends() == 1; })) << site.DebugLog();
  ASSERT_TRUE(UpdaterGone());
  int x, y;
  EXPECT_FALSE(UpdateWindowShown(&x, &y));
  EXPECT_FALSE(program->HasEnded()) << "the program goes on";
  EXPECT_EQ(std::string::npos, site.Record().find("/patches/"));
}

// One go-ahead installs every patch that the server offers in a row: the program quits for the
// first, the updater installs the rest without asking (a new updater goes on with the run after a
// patch that replaces the updater), each version once, then starts the program again, once: after
// its box where the run's last check fails with a patch found, and also where that check fails
// before it finds one. A program that the user starts by hand while the first patch installs
// waits for the installation and is the one that runs on: the updater starts none.
struct AcceptRow {
  const char* name;
  void (*site)(zvtest::SiteOptions&);  // what the server offers after the first patch
  const char* version;                 // installed at the end
  size_t installs;
  bool failureBox;    // the updater reports a failed update in its box (its OK ends the run)
  bool offeredAgain;  // the next start's check offers a patch
  bool byHand = false;  // the user starts the program while the first patch installs
};
void PrintTo(const AcceptRow& row, std::ostream* out) { *out << row.name; }

class AcceptedUpdate : public UpdateProgram, public ::testing::WithParamInterface<AcceptRow> {};

TEST_P(AcceptedUpdate, ConfirmInstallsAfterTheProgramsShutdownAndTheNewVersionRuns) {
  const AcceptRow& row = GetParam();
  zvtest::SiteOptions s;
  s.serverArgs = {"--cut", "/patches/p1.zvp=150000"};
  row.site(s);
  MakeFolder(s);
  std::unique_ptr<RenameWatch> folder;
  if (row.byHand) folder = std::make_unique<RenameWatch>(site.prog);
  Run();
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] { return UpdateWindowShown(&x, &y); })) << site.DebugLog();
  Sleep(300);  // painted
  Click(x + kOkX, y + kButtonY);
  // (The installation begins once the program has ended.)
  ProcessPtr byHand;
  if (row.byHand) {
    byHand = StartWhileInstalling(*folder);
    ASSERT_TRUE(byHand) << site.DebugLog();
  }
  // The program ends (in order, through its main window's shutdown when one is open), then the
  // updater installs.
  ASSERT_EQ(WaitResult::Signaled, program->Wait(kHangMs)) << site.DebugLog();
  int code = -1;
  ASSERT_TRUE(program->ExitCode(&code));
  EXPECT_EQ(0, code);
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("update finish")) << log;
  ASSERT_TRUE(WaitFor([&] { return site.Installed(row.version); })) << site.DebugLog();
  if (row.failureBox) {
    int bx = 0, by = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return UpdaterBoxShown(&bx, &by, &height); })) << site.DebugLog();
    ASSERT_TRUE(ClickUntil(bx + kBoxOkX, by + height - kBoxOkFromBottom,
                           [&] { return site.DebugLog().find("updater ends: retries used up") != std::string::npos; }))
        << site.DebugLog();
  }
  if (byHand) {
    // The run is over once its updaters are gone, and the one that the program started by hand
    // started too (it ends at once while an updater of the run still runs).
    ASSERT_TRUE(WaitFor([&] { return zvtest::Count(site.DebugLog(), Cp936("命令行参数为h")) >= 2; })) << site.DebugLog();
    ASSERT_TRUE(UpdaterGone()) << site.DebugLog();
    EXPECT_EQ(std::vector<pid_t>{byHand->Pid()}, Programs("Zorvane")) << "the program started by hand runs on, alone\n"
                                                                         << site.DebugLog();
    EXPECT_TRUE(site.Installed(row.version)) << site.InstalledVersion();
    EXPECT_EQ(row.installs, zvtest::Count(site.DebugLog(), Cp936("安装完毕"))) << site.DebugLog();
    return;
  }
  // The program runs again, on the new version.
  ASSERT_TRUE(WaitFor([&] { return !Programs("Zorvane").empty(); })) << site.DebugLog();
  pid_t restarted = Programs("Zorvane")[0];
  EXPECT_NE(program->Pid(), restarted);
  program = Process::Open(restarted);
  ASSERT_TRUE(program);
  if (row.offeredAgain) {
    // Its updater asks the server again and offers what is still on offer.
    ASSERT_TRUE(WaitFor([&] { return UpdateWindowShown(&x, &y); })) << site.DebugLog();
  } else {
    // Its updater finds nothing more and ends.
    ASSERT_TRUE(WaitFor([&] { return Ends() == 2; })) << site.DebugLog();
    ASSERT_TRUE(UpdaterGone());
  }
  std::string debug = site.DebugLog();
  EXPECT_TRUE(site.Installed(row.version)) << site.InstalledVersion();
  EXPECT_EQ(row.installs, zvtest::Count(debug, Cp936("安装完毕"))) << debug;
  EXPECT_EQ(row.failureBox ? 1u : 0u, zvtest::Count(debug, Cp936("多次尝试更新失败"))) << debug;
  EXPECT_EQ(1u, zvtest::Count(debug, Cp936("需要更新。。。。。wParam=1"))) << "one go-ahead";
  EXPECT_EQ(1u, Programs("Zorvane").size()) << "the new version keeps running, started once";
}

INSTANTIATE_TEST_SUITE_P(
    OneGoAhead, AcceptedUpdate,
    ::testing::Values(
        AcceptRow{"OnePatch", [](zvtest::SiteOptions&) {}, "1.0.0.4", 1, false, false},
        AcceptRow{"TwoPatchesInARow", [](zvtest::SiteOptions& s) { s.secondPatch = true; }, "1.0.0.5", 2, false, false},
        AcceptRow{"ASelfUpdateThenA404",
                  [](zvtest::SiteOptions& s) {
                    s.secondPatch = s.selfUpdate = true;
                    s.serverArgs.insert(s.serverArgs.end(), {"--status", "/patches/p2.zvp=404"});
                  },
                  "1.0.0.4", 1, true, true},
        AcceptRow{"ASelfUpdateThenARollback",
                  [](zvtest::SiteOptions& s) {
                    s.secondPatch = s.selfUpdate = true;
                    s.secondVersion = "1.0.0.3";
                  },
                  "1.0.0.3", 2, false, true},
        AcceptRow{"OnePatchThenA404ForTheNextVersionFile",
                  [](zvtest::SiteOptions& s) {
                    s.serverArgs.insert(s.serverArgs.end(), {"--status", "/vemxml/publish/sp1001/ver/1.0.0.4.xml=404"});
                  },
                  "1.0.0.4", 1, false, false},
        AcceptRow{"OnePatchWhileTheProgramStartsByHand", [](zvtest::SiteOptions& s) { s.bigFileBytes = kLongRelease; },
                  "1.0.0.4", 1, false, false, true},
        AcceptRow{"ASelfUpdateWhileTheProgramStartsByHand",
                  [](zvtest::SiteOptions& s) { s.selfUpdate = true; },  // the updater is large
                  "1.0.0.4", 1, false, false, true}),
    [](const ::testing::TestParamInfo<AcceptRow>& info) { return std::string(info.param.name); });

TEST_F(UpdateProgram, CancelQuitsTheUpdaterAndTheProgramGoesOn) {
  MakeFolder(zvtest::SiteOptions());
  Run();
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] { return UpdateWindowShown(&x, &y); })) << site.DebugLog();
  Sleep(300);
  Click(x + kCancelX, y + kButtonY);
  ASSERT_TRUE(WaitFor([&] { return Ends() == 1; })) << site.DebugLog();
  ASSERT_TRUE(UpdaterGone());
  EXPECT_TRUE(WaitFor([&] { return !UpdateWindowShown(&x, &y); }));
  EXPECT_FALSE(program->HasEnded());
  EXPECT_FALSE(site.Installed());
  EXPECT_EQ(std::string::npos, site.Record().find("/patches/"));
}

// An update that stops after the go-ahead, as the user meets it: the update window closed during
// the download, the server killed during it, a patch with a wrong digest. The updater says what
// failed in its own box (OK alone) and ends, and the update window goes with it; once the program
// has closed no updater is left (each ends within 40 s); the folder holds the old version whole;
// the next start asks the server again and offers the update.
struct StopRow {
  const char* name;
  bool closeWindow, killServer, wrongDigest;
};
void PrintTo(const StopRow& row, std::ostream* out) { *out << row.name; }

class StoppedUpdate : public UpdateProgram, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StoppedUpdate, EndsTheUpdaterAndItsWindowAndTheNextStartAsksAgain) {
  const StopRow& row = GetParam();
  zvtest::SiteOptions s;
  s.wrongDigest = row.wrongDigest;
  if (!row.wrongDigest) s.serverArgs = zvtest::SlowPatchDownload();
  MakeFolder(s);
  Run();
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] { return UpdateWindowShown(&x, &y); })) << site.DebugLog();
  ASSERT_TRUE(ClickUntil(x + kOkX, y + kButtonY, [&] { return site.DebugLog().find(Cp936("wParam=1")) != std::string::npos; }))
      << site.DebugLog();
  ASSERT_TRUE(WaitFor([&] { return site.Record().find("\"path\":\"/patches/p1.zvp\"") != std::string::npos; }));
  if (row.closeWindow) {
    ASSERT_TRUE(ClickUntil(x + kCloseX, y + kCloseY, [&] { return Ends() == 1; })) << site.DebugLog();
  }
  if (row.killServer) site.KillServer();
  if (!row.closeWindow) {
    // The updater's box; its OK ends the updater.
    int bx = 0, by = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return UpdaterBoxShown(&bx, &by, &height); })) << site.DebugLog();
    ASSERT_TRUE(ClickUntil(bx + kBoxOkX, by + height - kBoxOkFromBottom, [&] { return Ends() == 1; })) << site.DebugLog();
  }
  EXPECT_TRUE(WaitFor([&] { return !UpdateWindowShown(&x, &y); })) << "the update window goes with the updater";
  EXPECT_FALSE(program->HasEnded()) << "the program runs on";
  // The program closes: no updater outlives it.
  ASSERT_EQ(0, kill(program->Pid(), SIGTERM));
  ASSERT_EQ(WaitResult::Signaled, program->Wait(kHangMs));
  for (const ProcessPtr& p : site.Updaters()) EXPECT_EQ(WaitResult::Signaled, p->Wait(40000)) << p->Pid();
  EXPECT_TRUE(site.Untouched());
  // The next start asks the server again and offers the update.
  std::string why;
  if (row.killServer) {
    ASSERT_TRUE(site.StartServerAgain(&why)) << why;
  }
  size_t asked = Requests();
  Run();
  ASSERT_TRUE(WaitFor([&] { return UpdateWindowShown(&x, &y); })) << site.DebugLog();
  EXPECT_GT(Requests(), asked);
}

INSTANTIATE_TEST_SUITE_P(AfterTheGoAhead, StoppedUpdate,
                         ::testing::Values(StopRow{"WindowClosedDuringTheDownload", true, false, false},
                                           StopRow{"ServerKilledDuringTheDownload", false, true, false},
                                           StopRow{"WrongDigest", false, false, true}),
                         [](const ::testing::TestParamInfo<StopRow>& info) { return std::string(info.param.name); });

// The program started while the updater installs (in its swap, the folder taken) waits for the
// installation. One that ends within the wait: the program then runs on the new files and starts
// its updater. One that outlasts the wait (30 s): the program says so in a box and ends without
// touching the files, rather than run on files that may still be swapped; when the installation
// has ended by the box's OK, the program goes on as after the wait.
enum class InstallationEnds { WithinTheWait, AfterTheBox, BeforeTheBoxsOk };
const char* NameOf(InstallationEnds ends) {
  switch (ends) {
    case InstallationEnds::WithinTheWait: return "EndingWithinTheWait";
    case InstallationEnds::AfterTheBox: return "OutlastingTheWait";
    case InstallationEnds::BeforeTheBoxsOk: return "EndingWhileTheBoxShows";
  }
  return "";
}
void PrintTo(InstallationEnds ends, std::ostream* out) { *out << NameOf(ends); }

class InstallationUnderWay : public UpdateProgram, public ::testing::WithParamInterface<InstallationEnds> {};

TEST_P(InstallationUnderWay, AProgramStartedMeanwhileWaitsForIt) {
  InstallationEnds ends = GetParam();
  bool outlastsTheWait = ends != InstallationEnds::WithinTheWait;
  MakeFolder(zvtest::SiteOptions());
  WriteBytes(site.prog + "/notes.txt", "old notes");
  fs::create_directories(site.prog + "/patch");
  PatchBuilder patch;
  patch.Version("1.0.0.4").File("notes.txt", "new notes");
  ASSERT_TRUE(patch.WriteTo(site.prog + "/patch/p9.zvp"));
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t installer = fork();
  ASSERT_GE(installer, 0);
  if (installer == 0) {
    // Only the test's ends of the pipes keep them open: its end lets the installer go.
    close(toChild[1]);
    close(fromChild[0]);
    SetAppPath(site.prog);
    struct : PatchInstallHost {
      void PumpMessages() override {}  // no window of this process lives in the child
    } host;
    PatchInstallOptions options;
    options.beforeStep = [&](const std::string& step) {
      if (step != "swap notes.txt") return;
      char c = 's';
      // Inside the swap until the test lets it go on.
      if (write(fromChild[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(3);
    };
    _exit(Init_f(site.prog + "/patch/p9.zvp", host, options) == InstallResult::Installed ? 0 : 1);
  }
  // However the test ends, the installer goes on and ends (its read fails once the pipe closes).
  struct LetGo {
    int* fds[2];
    pid_t child;
    ~LetGo() {
      for (int* pair : fds)
        for (int i = 0; i < 2; ++i)
          if (pair[i] >= 0) close(pair[i]);
      if (child > 0) waitpid(child, nullptr, 0);
    }
  } letGo{{toChild, fromChild}, installer};
  char c = 0;
  ASSERT_EQ(read(fromChild[0], &c, 1), 1);
  Run();
  ASSERT_TRUE(zvtest::UpdateSite::WaitFor(site.prog + "/debug.log", Cp936("另一个进程正在安装更新, 等待")))
      << site.DebugLog();
  // Held at its start: its updater has not been started, the files are as the swap left them.
  EXPECT_TRUE(Programs("zorvane_update").empty() && Programs("zorvane_update.bin").empty());
  EXPECT_EQ(ReadBytes(site.prog + "/notes.txt"), "old notes");
  int bx = 0, by = 0, height = 0;
  if (outlastsTheWait) {
    // Its box, once the wait is over.
    ASSERT_TRUE(WaitFor([&] { return ShownWindow(program->Pid(), kBoxWidth, &bx, &by, &(height = 0)); }, kHangMs)) << Log();
    EXPECT_NE(std::string::npos, Log().find("更新仍在安装中")) << Log();
  }
  if (ends == InstallationEnds::AfterTheBox) {
    // OK ends the program, which started nothing.
    ASSERT_TRUE(ClickUntil(bx + kBoxOkX, by + height - kBoxOkFromBottom, [&] { return program->HasEnded(); }));
    int code = -1;
    EXPECT_TRUE(program->ExitCode(&code) && code == 0);
    EXPECT_TRUE(Programs("zorvane_update").empty() && Programs("zorvane_update.bin").empty());
    EXPECT_EQ(ReadBytes(site.prog + "/notes.txt"), "old notes");
  }
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(installer, &status, 0), installer);
  letGo.child = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadBytes(site.prog + "/notes.txt"), "new notes");
  EXPECT_NE(std::string::npos, ReadBytes(site.prog + "/ver.ini").find("ver=1.0.0.4"));
  if (ends == InstallationEnds::BeforeTheBoxsOk) {
    // Its OK closes the box.
    int x, y, h;
    ASSERT_TRUE(ClickUntil(bx + kBoxOkX, by + height - kBoxOkFromBottom,
                           [&] { return !ShownWindow(program->Pid(), kBoxWidth, &x, &y, &(h = 0)); }));
  }
  if (ends != InstallationEnds::AfterTheBox) {
    // Then it goes on: its updater finds the installed version up to date and ends.
    ASSERT_TRUE(WaitFor([&] { return Ends() == 1; })) << site.DebugLog() << Log();
    EXPECT_FALSE(program->HasEnded());
  }
}

INSTANTIATE_TEST_SUITE_P(Start, InstallationUnderWay,
                         ::testing::Values(InstallationEnds::WithinTheWait, InstallationEnds::AfterTheBox,
                                           InstallationEnds::BeforeTheBoxsOk),
                         [](const ::testing::TestParamInfo<InstallationEnds>& info) { return std::string(NameOf(info.param)); });

}  // namespace
