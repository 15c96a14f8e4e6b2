// The programs when their display goes away, each row on an X server of its own (with openbox)
// that the test kills: the main program with two players (in some rows while the close that
// SIGTERM started runs; in others only the main program's connection is cut, as xkill does, and
// its players keep the display), a player whose quality popup was opened and chosen from many
// times first, the updater in its download and in its installation; either SDL renderer. Every
// process ends in order, with a plain exit status and no core, nothing of the row runs afterwards,
// the settings database is sound and holds what was written before the loss, cfg.ini is as it
// was, the log says that the display was lost, every player closed its session and no message
// socket is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/session_block.h"
#include "peers/service/start_page.h"
#include "platform/text/codepage.h"
#include "platform/win/messages.h"
#include "tests/child_sanitizer.h"
#include "tests/foundation/temp_dir.h"
#include "tests/platform/ui/own_x_server.h"
#include "tests/player/window/player_session.h"
#include "tests/shell/program_run.h"
#include "tests/updater/update_site.h"
#include "updater/install_journal.h"
#include "updater/patch_install.h"
#include "updater/app_path.h"

namespace {

namespace fs = std::filesystem;
using zvtest::WaitFor;

// How long each end took is printed, not checked: the machine's pace is not the program's. That
// an end ran in order (rather than being cut short by the lost display's watchdog) shows in what
// it leaves: a plain status, the log line, closed sessions, no message files, a whole database.
constexpr int kHangMs = 60000;
constexpr int kParallelRows = 3;
constexpr int kQualityOpenings = 100;
// The quality popup's size in its skin ("huazhi.xml").
constexpr int kPopupWidth = 96, kPopupHeight = 140;
constexpr const char* kAppTitle = "ZvDisplayLoss";
// Set for this program when it is to become the player of a row, with the player's words after
// its own.
constexpr const char* kExecVariable = "ZV_DISPLAY_LOSS_EXEC";
// The patch's larger file in the installation row: big enough for the installation to take a while.
constexpr size_t kInstallFileBytes = 24u << 20;

// Empty when the file cannot be read. A stream insertion, not an istreambuf_iterator: reading
// /proc of a process that ends meanwhile fails, and only the insertion takes that as the end.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream out;
  out << f.rdbuf();
  return out.str();
}

// Starts a program with more environment, in a folder, its output to a file; stdinFd -1: none.
ProcessPtr StartWith(const std::vector<std::string>& env, const std::vector<std::string>& argv,
                     const std::string& cwd, const std::string& outFile, int stdinFd = -1) {
  int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  SpawnOptions o;
  o.program = "/usr/bin/env";
  o.argv = {"env"};
  o.argv.insert(o.argv.end(), env.begin(), env.end());
  o.argv.insert(o.argv.end(), argv.begin(), argv.end());
  o.workingDir = cwd;
  o.fds = {{1, out}, {2, out}};
  if (stdinFd >= 0) o.fds.push_back({0, stdinFd});
  else o.nullStdin = true;
  ProcessPtr p = Spawn(o);
  close(out);
  return p;
}

// An X server of the row's own with openbox on it.
class PrivateDisplay {
 public:
  ~PrivateDisplay() {
    if (wm_) wm_->Terminate();
  }
  // wmOut: the window manager's output.
  bool Start(const std::string& wmOut, std::string* why) {
    if (!server_.Start(1280, 1024, why)) return false;
    const std::string& name = Name();
    // Up once openbox names itself on the root window. On a busy machine openbox now and then
    // fails to open a display that has just come up, and ends: it is started again.
    *why = "openbox did not come up on " + name;
    return WaitFor([&] {
             if (!wm_ || wm_->HasEnded()) wm_ = StartWith({"DISPLAY=" + name}, {"/usr/bin/openbox"}, "/", wmOut);
             Display* d = XOpenDisplay(name.c_str());
             if (!d) return false;
             Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
             Atom type;
             int format;
             unsigned long n = 0, left = 0;
             unsigned char* data = nullptr;
             bool up = check != None &&
                       XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                          &n, &left, &data) == Success &&
                       n == 1;
             if (data) XFree(data);
             XCloseDisplay(d);
             return up;
           }, kHangMs);
  }
  const std::string& Name() const { return server_.Display(); }
  // As the X server goes when its session ends.
  void Kill() { server_.Stop(); }

 private:
  uitest::OwnXServer server_;
  ProcessPtr wm_;
};

// The processes descending from pid (pid included).
std::vector<pid_t> Tree(pid_t pid) {
  std::vector<pid_t> out{pid};
  const std::vector<ProcessEntry> all = ListProcesses();
  for (size_t i = 0; i < out.size(); ++i)
    for (const ProcessEntry& p : all)
      if (p.parentPid == out[i]) out.push_back(p.pid);
  return out;
}

bool Running(pid_t pid) {
  ProcessPtr p = Process::Open(pid);
  return p && !p->HasEnded();
}

// Any process whose executable or command line names something inside folder.
std::vector<pid_t> RunningFrom(const std::string& folder) {
  std::vector<pid_t> out;
  for (const ProcessEntry& p : ListProcesses()) {
    std::string cmdline = Slurp("/proc/" + std::to_string(p.pid) + "/cmdline");
    if (ProcessExecutablePath(p.pid).rfind(folder, 0) == 0 || cmdline.find(folder) != std::string::npos)
      out.push_back(p.pid);
  }
  return out;
}

// The last `bytes` of a file, for a failure's message.
std::string Tail(const std::string& path, size_t bytes = 3000) {
  const std::string all = Slurp(path);
  return all.size() > bytes ? "..." + all.substr(all.size() - bytes) : all;
}

// What the program's processes under pid do, for a failure's message: each one's state, where
// it waits in the kernel and, where gdb is at hand, its threads' innermost frames.
std::string ProcessesState(pid_t pid) {
  const std::string exe = ProcessExecutablePath(pid);
  std::string out;
  for (pid_t p : Tree(pid)) {
    if (ProcessExecutablePath(p) != exe) continue;  // not the pages' engine
    const std::string proc = "/proc/" + std::to_string(p);
    const std::string stat = Slurp(proc + "/stat");
    out += "process " + std::to_string(p) + ": " + stat.substr(0, std::min<size_t>(stat.size(), 40)) + " wchan " +
           Slurp(proc + "/wchan") + "\n";
    if (access("/usr/bin/gdb", X_OK) != 0) continue;
    const std::string command = "timeout 20 /usr/bin/gdb -nx -batch -p " + std::to_string(p) +
                                " -ex 'thread apply all bt 16' 2>/dev/null";
    FILE* f = popen(command.c_str(), "r");
    if (!f) continue;
    // Of each thread, its name and the two innermost frames in the program's own sources.
    char line[4096];
    size_t kept = 0;
    int ownFrames = 0;
    while (fgets(line, sizeof line, f)) {
      std::string l(line);
      if (l.back() == '\n') l.pop_back();
      if (l.rfind("Thread", 0) == 0) {
        ownFrames = 0;
        l = "  " + l.substr(l.find('('));
      } else if (l[0] == '#' && l.find(" at ../../") != std::string::npos &&
                 l.find("libsanitizer") == std::string::npos && ownFrames++ < 2) {
        const size_t in = l.find(" in ");
        l = "    " + (in == std::string::npos ? l : l.substr(in + 4));
      } else {
        continue;
      }
      if (kept > 6000) continue;
      l = l.substr(0, 160) + "\n";
      out += l;
      kept += l.size();
    }
    pclose(f);
  }
  return out;
}

// Files named like cores under folder.
std::vector<std::string> Cores(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "core" || name.rfind("core.", 0) == 0) out.push_back(it->path().string());
  }
  return out;
}

std::string IntegrityCheck(const std::string& db) {
  sqlite3* h = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "pragma integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return result;
}

// What the sanitizers or the C++ runtime printed when a process died badly (from its first
// words on, cut short), "" when none did.
std::string BadEnd(const std::string& file) {
  const std::string out = Slurp(file);
  size_t first = std::string::npos;
  for (const char* bad : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called"})
    first = std::min(first, out.find(bad));
  return first == std::string::npos ? "" : out.substr(first, 4000);
}

void ExpectCleanOutput(const std::string& file) { EXPECT_EQ(BadEnd(file), "") << "in " << file; }

// Waits until none of pids runs; the milliseconds since `since`.
uint64_t WaitAllEnded(const std::vector<pid_t>& pids, uint64_t since) {
  WaitFor([&] {
    for (pid_t p : pids)
      if (Running(p)) return false;
    return true;
  }, kHangMs);
  return MonotonicMs() - since;
}

// Layout read from the skins: the player's quality button and video area in its 800 x 550
// window, and the popup's options.
struct Layout {
  RECT quality, video;
  RECT options[3];  // high, normal, fastest
};
Layout g_layout;

// The stored value of each of g_layout's options.
constexpr const char* kOptionValues[3] = {"3", "2", "1"};

// Opens the quality popup above the button of player window `player` and picks another option,
// `count` times; false at the first opening that fails. *last: the stored value of the last
// choice. Before the last opening, beforeLastOpening(values) runs with the values that the
// opening before it may have left; beforeLastPick runs once the last popup is open.
bool ChooseQualities(pwtest::XScreen& x, Window player, int count, std::string* last, std::string* why,
                     const std::function<void(const std::vector<std::string>&)>& beforeLastOpening,
                     const std::function<void()>& beforeLastPick) {
  RECT client{};
  for (int i = 0; i < count; ++i) {
    if (i + 1 == count && i > 0) beforeLastOpening({kOptionValues[(i - 1) % 3], kOptionValues[i % 3]});
    if (!x.Geometry(player, &client)) return *why = "the player window is gone", false;
    // A touch on the picture first: input keeps the idle time-out away.
    x.Click(client.left + (g_layout.video.left + g_layout.video.right) / 2,
            client.top + (g_layout.video.top + g_layout.video.bottom) / 2);
    x.Click(client.left + (g_layout.quality.left + g_layout.quality.right) / 2,
            client.top + (g_layout.quality.top + g_layout.quality.bottom) / 2);
    Window popup = 0;
    if (!WaitFor([&] { return (popup = x.Find("画质设置")) != 0; }, kHangMs))
      return *why = "no popup at opening " + std::to_string(i), false;
    RECT p{};
    x.Geometry(popup, &p);
    auto pick = [&](int k) {
      const RECT& option = g_layout.options[k % 3];
      x.Click(p.left + (option.left + option.right) / 2, p.top + (option.top + option.bottom) / 2);
    };
    // The choices stored last may still be on their way to the database (its writers run side
    // by side) when the popup reads it, and picking the choice it shows keeps it open: each pick
    // differs from the two before, and another follows when the popup stays. The opening before
    // the last one left option i - 1 or i chosen, and the last popup shows it (the caller waits
    // for its write), so the last one picks i + 1 alone.
    if (i + 1 == count) {
      beforeLastPick();
      pick(i + 1);
      *last = kOptionValues[(i + 1) % 3];
    } else {
      pick(i);
      if (!WaitFor([&] { return x.Find("画质设置") == 0; }, 1000)) pick(i + 1);
    }
    if (!WaitFor([&] { return x.Find("画质设置") == 0; }, kHangMs))
      return *why = "the popup stayed at opening " + std::to_string(i), false;
  }
  return true;
}

// A value of the settings table, "(none)" when it has no such row.
std::string StoredSetting(const std::string& db, const std::string& name) {
  sqlite3* h = nullptr;
  std::string value = "(none)";
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "select value from settings where name=?", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return value;
}

// Keeps another process from writing the database while it is held (its writes wait).
class DatabaseLock {
 public:
  ~DatabaseLock() { Release(); }
  // Waits for a write of the other process that runs now.
  bool Take(const std::string& db) {
    return sqlite3_open_v2(db.c_str(), &h_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
           sqlite3_busy_timeout(h_, kHangMs) == SQLITE_OK &&
           sqlite3_exec(h_, "begin exclusive", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  void Release() {
    if (!h_) return;
    sqlite3_exec(h_, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(h_);
    h_ = nullptr;
  }

 private:
  sqlite3* h_ = nullptr;
};

// The message sockets and window links left in a runtime folder.
std::vector<std::string> MessageFiles(const std::string& run) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(run, ec)) {
    const std::string name = e.path().filename().string();
    if (name[0] == 'p' || name[0] == 'w') out.push_back(name);
  }
  return out;
}

// MainConnectionCut: only the main program's X connection is cut (xkill); the server stays.
enum class Kind { MainWithPlayers, MainConnectionCut, Player, UpdaterDownloading, UpdaterInstalling };

struct Row {
  const char* name;
  Kind kind;
  const char* renderer;  // SDL_RENDER_DRIVER
  bool sigtermFirst;     // the main program is asked to close just before its display goes
};

const Row kRows[] = {
    {"main-gl-1", Kind::MainWithPlayers, "opengl", false},
    {"main-sw-1", Kind::MainWithPlayers, "software", false},
    {"main-gl-term-1", Kind::MainWithPlayers, "opengl", true},
    {"main-sw-2", Kind::MainWithPlayers, "software", false},
    {"main-gl-2", Kind::MainWithPlayers, "opengl", false},
    {"main-sw-term-1", Kind::MainWithPlayers, "software", true},
    {"main-gl-3", Kind::MainWithPlayers, "opengl", false},
    {"main-sw-3", Kind::MainWithPlayers, "software", false},
    {"main-gl-term-2", Kind::MainWithPlayers, "opengl", true},
    {"main-sw-term-2", Kind::MainWithPlayers, "software", true},
    {"main-xkill-gl", Kind::MainConnectionCut, "opengl", false},
    {"main-xkill-sw", Kind::MainConnectionCut, "software", false},
    {"player-quality-gl", Kind::Player, "opengl", false},
    {"player-quality-sw", Kind::Player, "software", false},
    {"updater-downloading", Kind::UpdaterDownloading, "software", false},
    {"updater-installing", Kind::UpdaterInstalling, "software", false},
};

// What every row shares: its folder, its X server, its peers' and programs' output.
struct RowRun {
  explicit RowRun(const Row& r) : row(r) {}
  const Row& row;
  TempDir dir;
  PrivateDisplay display;
  std::string out = dir.File("output.txt");
  std::vector<std::string> Env() const {
    return {"DISPLAY=" + display.Name(), std::string("SDL_RENDER_DRIVER=") + row.renderer};
  }
};

// The main program with two players; SIGTERM first or not; then the X server goes, or only the
// main program's connection to it.
void RunMainWithPlayers(RowRun& r) {
  const bool cutOnly = r.row.kind == Kind::MainConnectionCut;
  zvtest::DevicePeerRunner device;
  zvtest::ReadyLineProcess service;
  std::string why, startPage;
  {
    static std::mutex peersMutex;  // the peers' helpers keep counters of their own
    std::lock_guard<std::mutex> lock(peersMutex);
    ASSERT_TRUE(device.Start({}, &why)) << why;
    ASSERT_TRUE(zvtest::StartServicePeer(service,
                                         {"--device", zvtest::ServiceDevice("dl1", "One", device.Ports()), "--device",
                                          zvtest::ServiceDevice("dl2", "Two", device.Ports())},
                                         &startPage, &why))
        << why;
  }
  const std::string prog = r.dir.File("用户 桌面/Zorvane 客户端"), run = r.dir.File("run");
  fs::create_directories(prog);
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  std::string exe;
  ASSERT_TRUE(zvtest::PlaceProgram(prog, &exe, &why)) << why;
  const std::string cfg = std::string("[info]\r\nurl=") + startPage + "\r\nappname=" + kAppTitle + "\r\nappname_en=" +
                          kAppTitle + "\r\n";
  std::ofstream(prog + "/cfg.ini", std::ios::binary) << cfg;
  std::vector<std::string> env = r.Env();
  env.push_back("ZV_RUNTIME_DIR=" + run);
  ProcessPtr main = StartWith(env, {exe}, prog, r.out);
  ASSERT_TRUE(main);
  std::vector<pid_t> tree;
  uint64_t killed = 0;
  {
    pwtest::XScreen x(r.display.Name().c_str());
    ASSERT_TRUE(x.Ok());
    // Where a step never comes: what shows, what each process does, what they wrote.
    auto state = [&] {
      return "windows: " + x.Titles() + "\n" + ProcessesState(main->Pid()) + "output:\n" + Tail(r.out) +
             "\nbad end: " + BadEnd(r.out) + "\nlog:\n" + Tail(prog + "/log/zorvane.log");
    };
    Window mainWnd = 0;
    ASSERT_TRUE(WaitFor([&] { return (mainWnd = x.Find(kAppTitle)) != 0; })) << state();
    // One click on each device's button of the page (again while the page still loads).
    for (int i = 0; i < 2; ++i) {
      const size_t want = static_cast<size_t>(i) + 1;
      ASSERT_TRUE(WaitFor([&] {
        RECT c{};
        x.Geometry(mainWnd, &c);
        x.Click(c.left + zvtest::kPageX + zvtest::kDeviceButtonX,
                c.top + zvtest::kPageY + zvtest::kDeviceButtonY + i * kDeviceButtonStep);
        return WaitFor([&] { return zvtest::ChildProcesses(main->Pid(), exe, true).size() >= want; }, 1000);
      })) << "player " << want << "\n" << state();
    }
    ASSERT_TRUE(WaitFor([&] { return x.Find("One") && x.Find("Two"); })) << state();
    ASSERT_TRUE(device.WaitForRecords("rtsp", 2, kHangMs, nullptr,
                                      [](const Json::Value& v) { return v["method"].asString() == "PLAY"; }))
        << state();
    tree = Tree(main->Pid());
    if (cutOnly) {
      killed = MonotonicMs();
      x.KillClient(mainWnd);
    }
  }  // the test's own connection goes before the server does
  if (r.row.sigtermFirst) {
    // The display goes while the ordered close that SIGTERM started runs.
    ASSERT_EQ(kill(main->Pid(), SIGTERM), 0);
    const std::string closing = codepage::Utf16ToCp936(u"主窗口关闭");
    EXPECT_TRUE(WaitFor([&] { return Slurp(prog + "/log/zorvane.log").find(closing) != std::string::npos; }));
  }
  if (!cutOnly) {
    killed = MonotonicMs();
    r.display.Kill();
  }
  ASSERT_EQ(main->Wait(kHangMs), WaitResult::Signaled);
  const uint64_t mainMs = MonotonicMs() - killed;
  const uint64_t allMs = WaitAllEnded(tree, killed);
  int code = -1;
  EXPECT_TRUE(main->ExitCode(&code)) << "a plain exit status, not a signal";
  if (!r.row.sigtermFirst) {
    EXPECT_EQ(code, 1);
  }
  printf("[ %s ] main program ended %llu ms after its display, all %zu processes %llu ms, status %d\n", r.row.name,
         static_cast<unsigned long long>(mainMs), tree.size(), static_cast<unsigned long long>(allMs), code);
  EXPECT_TRUE(RunningFrom(prog).empty()) << "nothing of the program runs";
  EXPECT_EQ(IntegrityCheck(prog + "/zorvane.db"), "ok");
  EXPECT_EQ(Slurp(prog + "/cfg.ini"), cfg);
  EXPECT_TRUE(Cores(r.dir.Path()).empty());
  if (!r.row.sigtermFirst) {
    EXPECT_NE(Slurp(prog + "/log/zorvane.log").find("display lost"), std::string::npos);
    // The players closed their sessions, those that kept the display when asked to; none was
    // killed, so neither process left its message files.
    const bool tornDown = device.WaitForRecords(
        "rtsp", 2, kHangMs, nullptr, [](const Json::Value& v) { return v["method"].asString() == "TEARDOWN"; });
    std::string methods;
    for (const Json::Value& v : device.Records("rtsp"))
      methods += std::to_string(v["conn"].asInt()) + ":" + v["method"].asString() + " ";
    EXPECT_TRUE(tornDown) << methods << "\n" << Slurp(prog + "/log/zorvane.log");
    EXPECT_EQ(MessageFiles(run), std::vector<std::string>{});
  }
  ExpectCleanOutput(r.out);
}

// A player as the main program starts it (its launch message on its standard input, the test's
// window as the main window), its quality chosen many times, then the X server goes.
void RunPlayer(RowRun& r) {
  zvtest::DevicePeerRunner device;
  std::string why;
  {
    static std::mutex peerMutex;
    std::lock_guard<std::mutex> lock(peerMutex);
    ASSERT_TRUE(device.Start({"--user", "tester", "--password", "s3cret-pass"}, &why)) << why;
  }
  const std::string prog = r.dir.File("player 播放器");
  fs::create_directories(prog);
  std::string exe;
  ASSERT_TRUE(zvtest::PlaceProgram(prog, &exe, &why)) << why;
  HWND mainWnd = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  ASSERT_NE(mainWnd, 0);
  PlayerSessionBlock block{};
  block.rtspPort = device.Ports().rtsp;
  block.controlPort = device.Ports().ctrl;
  SetSessionText(block.deviceId, u"solo");
  SetSessionText(block.host, u"127.0.0.1");
  SetSessionText(block.user, u"tester");
  SetSessionText(block.password, u"s3cret-pass");
  SetSessionText(block.deviceName, u"Solo");
  std::vector<uint8_t> message = EncodeSessionBlock(block);
  message.resize(kLaunchHeaderSize, 0);
  message[kSessionBlockSize] = 1;    // the route text: its terminator alone
  message.resize(kLaunchHeaderSize + 2, 0);
  int readFd = -1, writeFd = -1;
  ASSERT_TRUE(CreatePipe(&readFd, &writeFd));
  // Its words are the two numbers alone, as the main program starts it: this program, started
  // with them, becomes the player (main below).
  std::vector<std::string> env = r.Env();
  env.push_back(std::string(kExecVariable) + "=" + exe);
  ProcessPtr player = StartWith(env, {GetModulePath(), std::to_string(GetCurrentProcessId()), std::to_string(mainWnd)},
                                prog, r.out, readFd);
  ClosePipe(readFd);
  ASSERT_TRUE(player);
  EXPECT_TRUE(WritePipe(writeFd, message.data(), message.size()));
  ClosePipe(writeFd);
  // The last quality choice is written while the test keeps the database locked, which it lets
  // go only after the display has gone and the player's end has begun: at the loss the write is
  // still waiting, and only an end that waits for the player's writes stores it.
  std::string lastChoice;
  DatabaseLock dbLock;
  {
    pwtest::XScreen x(r.display.Name().c_str());
    ASSERT_TRUE(x.Ok());
    Window w = 0;
    ASSERT_TRUE(WaitFor([&] { return (w = x.Find("Solo")) != 0; }))
        << Slurp(r.out) << Slurp(prog + "/log/zorvane.log");
    ASSERT_TRUE(device.WaitForRecords("rtsp", 1, kHangMs, nullptr,
                                      [](const Json::Value& v) { return v["method"].asString() == "PLAY"; }));
    const uint64_t started = MonotonicMs();
    const std::string db = prog + "/zorvane.db";
    EXPECT_TRUE(ChooseQualities(
        x, w, kQualityOpenings, &lastChoice, &why,
        [&](const std::vector<std::string>& values) {
          EXPECT_TRUE(WaitFor([&] {
            const std::string stored = StoredSetting(db, "key_setimg_qt");
            return stored == values[0] || stored == values[1];
          }));
        },
        [&] { EXPECT_TRUE(dbLock.Take(db)); }))
        << why;
    printf("[ %s ] %d quality choices in %llu ms\n", r.row.name, kQualityOpenings,
           static_cast<unsigned long long>(MonotonicMs() - started));
    EXPECT_FALSE(player->HasEnded()) << "the player lives";
  }
  const std::vector<pid_t> tree = Tree(player->Pid());
  const uint64_t killed = MonotonicMs();
  r.display.Kill();
  EXPECT_TRUE(WaitFor([&] { return Slurp(prog + "/log/zorvane.log").find("display lost") != std::string::npos; }));
  const uint64_t noticedMs = MonotonicMs() - killed;
  // A player whose end did not wait for its writes would be gone well within this second.
  const bool lastChosen = !lastChoice.empty();
  if (lastChosen) {
    EXPECT_EQ(player->Wait(1000), WaitResult::Timeout) << "the player ended with its last choice unwritten";
  }
  const uint64_t released = MonotonicMs();
  dbLock.Release();
  ASSERT_EQ(player->Wait(kHangMs), WaitResult::Signaled);
  const uint64_t ms = WaitAllEnded(tree, released);
  int code = -1;
  EXPECT_TRUE(player->ExitCode(&code)) << "a plain exit status, not a signal";
  EXPECT_EQ(code, 1);
  printf("[ %s ] player began its end %llu ms after its display, ended %llu ms after the database was free, "
         "status %d\n",
         r.row.name, static_cast<unsigned long long>(noticedMs), static_cast<unsigned long long>(ms), code);
  EXPECT_TRUE(pwtest::SawMethod(device, "TEARDOWN")) << "the player closed its session";
  EXPECT_EQ(IntegrityCheck(prog + "/zorvane.db"), "ok");
  if (lastChosen) {
    EXPECT_EQ(StoredSetting(prog + "/zorvane.db", "key_setimg_qt"), lastChoice) << "the last choice was written";
  }
  EXPECT_TRUE(Cores(r.dir.Path()).empty());
  ExpectCleanOutput(r.out);
  DestroyWindow(mainWnd);
}

// The updater on its own (its board shown), downloading a patch that trickles in, or installing
// a large one; the X server goes meanwhile.
void RunUpdater(RowRun& r) {
  const bool installing = r.row.kind == Kind::UpdaterInstalling;
  zvtest::SiteOptions s;
  if (installing) s.bigFileBytes = kInstallFileBytes;
  else s.serverArgs = {"--trickle", "/patches/p1.zvp=2000"};
  zvtest::UpdateSite site;
  std::string why;
  ASSERT_TRUE(site.Start(s, &why)) << why;
  const std::string prog = site.prog;
  const std::string ver = Slurp(prog + "/ver.ini");
  // On its own the updater finds the digest library under the name its launcher gives the copy.
  fs::copy_file(prog + "/" + kMd5LibraryName, prog + "/" + kMd5LibraryCopy);
  ProcessPtr updater = StartWith(r.Env(), {prog + "/zorvane_update"}, prog, r.out);
  ASSERT_TRUE(updater);
  const std::string journal = prog + "/" + kInstallJournalName;
  if (installing) {
    // The installation has begun once its journal is there (or it is already over). Looked at
    // often: the installation is short.
    for (uint64_t end = MonotonicMs() + kHangMs;
         !fs::exists(journal) && Slurp(prog + "/ver.ini") == ver && !updater->HasEnded();) {
      ASSERT_LT(MonotonicMs(), end) << Slurp(prog + "/debug.log");
      usleep(1000);
    }
  } else {
    ASSERT_TRUE(WaitFor([&] { return fs::exists(prog + "/patch/p1.zvp") && fs::file_size(prog + "/patch/p1.zvp") > 0; },
                        kHangMs))
        << Slurp(prog + "/debug.log");
  }
  // An installation over before the journal was seen may have let the updater end on its own.
  const bool endedFirst = updater->HasEnded();
  const bool journalAtKill = fs::exists(journal);
  const uint64_t killed = MonotonicMs();
  r.display.Kill();
  ASSERT_EQ(updater->Wait(kHangMs), WaitResult::Signaled);
  const uint64_t ms = MonotonicMs() - killed;
  int code = -1;
  EXPECT_TRUE(updater->ExitCode(&code)) << "a plain exit status, not a signal";
  if (!endedFirst) {
    EXPECT_EQ(code, 1);
  }
  printf("[ %s ] updater ended %llu ms after its display, status %d (journal at the kill: %d, installed: %d)\n",
         r.row.name, static_cast<unsigned long long>(ms), code, journalAtKill, site.Installed());
  const std::string log = Slurp(prog + "/debug.log");
  if (!endedFirst) {
    EXPECT_NE(log.find("display lost"), std::string::npos) << log;
  }
  // An installation cut short is left to its journal, which the next start settles; then the
  // program folder holds one version whole, the new one or the old one untouched.
  if (fs::exists(journal)) {
    SetAppPath(prog);
    EXPECT_NE(RecoverInterruptedInstall(), InstallRecovery::Failed);
  }
  EXPECT_FALSE(fs::exists(journal));
  const bool oldIntact = Slurp(prog + "/ver.ini") == ver && !fs::exists(prog + "/b.bin");
  EXPECT_TRUE(site.Installed() || oldIntact) << log;
  if (!installing) {
    EXPECT_TRUE(oldIntact) << log;
  }
  EXPECT_TRUE(RunningFrom(prog).empty());
  EXPECT_TRUE(Cores(r.dir.Path()).empty() && Cores(prog).empty());
  ExpectCleanOutput(r.out);
}

TEST(DisplayLoss, EveryProgramEndsInOrderWhenItsXServerGoes) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is needed";
  g_layout.quality = pwtest::ControlRectIn(u"btn_qinxi", 800, 550);
  g_layout.video = pwtest::ControlRectIn(u"media", 800, 550);
  const char16_t* options[] = {u"hd_option", u"normal_option", u"ultrafast_option"};
  for (int i = 0; i < 3; ++i) {
    g_layout.options[i] = pwtest::ControlRectIn(options[i], kPopupWidth, kPopupHeight, u"huazhi.xml");
    ASSERT_GT(RectWidth(g_layout.options[i]), 0);
  }
  ASSERT_GT(RectWidth(g_layout.quality), 0);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kParallelRows; ++i)
    workers.emplace_back([&] {
      for (size_t k; (k = next++) < std::size(kRows);) {
        const Row& row = kRows[k];
        // ZV_ROWS=text runs only the rows whose name holds it (for runs by hand).
        if (const char* only = getenv("ZV_ROWS"); only && !strstr(row.name, only)) continue;
        SCOPED_TRACE(row.name);
        RowRun r(row);
        if (std::string why; !r.display.Start(r.dir.File("wm.txt"), &why)) {
          ADD_FAILURE() << "no X server of the row's own: " << why << "\n" << Slurp(r.dir.File("wm.txt"));
          continue;
        }
        switch (row.kind) {
          case Kind::MainWithPlayers:
          case Kind::MainConnectionCut: RunMainWithPlayers(r); break;
          case Kind::Player: RunPlayer(r); break;
          case Kind::UpdaterDownloading:
          case Kind::UpdaterInstalling: RunUpdater(r); break;
        }
      }
    });
  for (auto& w : workers) w.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* program = getenv(kExecVariable)) {
    execv(program, argv + 1);
    return 127;
  }
  // Programs of the rows are sanitised builds: a report ends them with a signal (and a core),
  // never with a status that looks plain.
  zvtest::SetChildSanitizerOptions();
  setenv("ASAN_OPTIONS", (std::string(getenv("ASAN_OPTIONS")) + ":abort_on_error=1:disable_coredump=0").c_str(), 1);
  setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:abort_on_error=1", 1);
  rlimit core{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_CORE, &core);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
