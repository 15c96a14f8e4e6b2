/*
 * Starts the updater. RunUpdater takes the carried run out of the environment, and a per-module
 * named mutex makes a second copy quit, unless it was started with "reshell". It then finishes any
 * interrupted install and branches on RoleOf. The launcher waits while a worker's mutex exists,
 * copies the program and the MD5 library to their working names and spawns the worker. The worker
 * and standalone roles read co.ini into the globals, build the engine and window, and run the
 * message loop until the board closes.
 */
#include "updater/updater_launch.h"

#include <cmath>
#include <filesystem>

#include "platform/proc/named_mutex.h"
#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "updater/app_path.h"
#include "updater/cls_ini_file.h"
#include "updater/debug_log.h"
#include "updater/patch_install.h"
#include "updater/update_http.h"
#include "updater/update_run.h"
#include "updater/update_utils.h"

namespace fs = std::filesystem;

namespace {

// The worker's presence, per program folder (the topic "LaunchBinFormDDE" with the folder).
std::string WorkerTopic() { return "launch|LaunchBinFormDDE|" + AppPath(); }

// Copies a file whole through a temporary name, so that a program still mapped keeps its old file.
bool CopyWhole(const std::string& from, const std::string& to) {
  std::error_code ec;
  // A leftover temporary from an earlier attempt is removed first, the source's permissions (such
  // as execute bits) are applied before the rename, and a failed rename removes the temporary so
  // no stray file stays.
  std::string work = to + ".tmp";
  fs::remove(work, ec);
  if (!fs::copy_file(from, work, fs::copy_options::overwrite_existing, ec)) return false;
  fs::permissions(work, fs::status(from, ec).permissions(), ec);
  fs::rename(work, to, ec);
  if (ec) fs::remove(work, ec);
  return !ec;
}

bool StartWorker(const std::string& handleDigits) {
  SpawnOptions o;
  o.program = AppFile(kWorkerProgramName);
  o.argv = {o.program, handleDigits};
  o.nullStdin = true;
  std::string error;
  if (Spawn(o, &error)) return true;
  WriteDebugLog("〔launch〕启动 " + o.program + " 失败: " + error);
  return false;
}

}  // namespace

UpdaterRole RoleOf(const std::string& commandLine) {
  // Any text starting with 'h' is a launcher, so "h1234" launches and "1234" is a worker;
  // "reshell" is matched whole before this.
  if (commandLine.empty() || commandLine == "reshell") return UpdaterRole::Standalone;
  return commandLine[0] == 'h' ? UpdaterRole::Launcher : UpdaterRole::Worker;
}

void InitSpInfo(UpdaterGlobals& g) {
  g.spid = 0;
  g.sppath.clear();
  for (uint8_t& b : g.spids) b = 0;
  if (FileExists(AppFile("ini/co.ini"), "co.ini")) {
    Cls_IniFile ini(AppFile("ini/co.ini"));
    // coid is rounded before the range check, so "12.6" gives 13; a value outside 0..2147483647 is
    // logged and leaves spid 0 and spids zero, while sppath keeps what was read.
    double coid = std::nearbyint(LeadingDouble(ini.GetIniKey("co", "coid")));
    g.sppath = ini.GetIniKey("co", "sppath");
    if (coid < 0 || coid > 2147483647.0) {
      WriteDebugLog("InitSpInfo 出错6:溢出");
      return;
    }
    g.spid = static_cast<int32_t>(coid);
  }
  // Least significant byte first: spid 258 gives spids 2 1 0 0.
  for (int i = 0; i < 4; ++i) g.spids[i] = static_cast<uint8_t>((static_cast<uint32_t>(g.spid) >> (8 * i)) & 0xFF);
  WriteDebugLog("spid=" + std::to_string(g.spid) + "  sppath=" + g.sppath + "   mod=0");
  WriteDebugLog("spids()=" + std::to_string(g.spids[0]) + " " + std::to_string(g.spids[1]) + " " +
                std::to_string(g.spids[2]) + " " + std::to_string(g.spids[3]));
}

bool ProbeWorker() {
  bool existed = false;
  // The test is whether the mutex already existed when this call created it; the probe's handle
  // lives only for this call.
  std::unique_ptr<NamedMutex> probe = NamedMutex::Create(WorkerTopic(), &existed);
  return probe && existed;
}

bool CopyAndStartWorker(const std::string& handleDigits) {
  // The worker copy is checked on disk after copying; a missing MD5 library stops the start, but a
  // failed copy of it is only logged and the worker is started anyway.
  if (!CopyWhole(AppFile(kUpdaterProgramName), AppFile(kWorkerProgramName)) ||
      !FileExists(AppFile(kWorkerProgramName), kWorkerProgramName))
    return false;
  if (!FileExists(AppFile(kMd5LibraryName), kMd5LibraryName)) return false;
  if (!CopyWhole(AppFile(kMd5LibraryName), AppFile(kMd5LibraryCopy)))
    WriteDebugLog(std::string("〔launch〕复制 ") + kMd5LibraryCopy + " 失败");
  bool started = StartWorker(handleDigits);
  // One first try and up to kWorkerStartTries (100) more, 100 ms apart with messages handled,
  // about 10 s at most.
  for (int tries = 0; !started && tries < kWorkerStartTries; ++tries) {
    Sleep(100);
    PumpMessages();
    started = StartWorker(handleDigits);
  }
  return started;
}

std::string ManualDownloadAddress(const UpdateConfig& config, int32_t spid, const std::string& localVersion) {
  return config.webHost + "/download/getpatch.php?gameid=1&spid=" + std::to_string(spid) + "&ver=" + localVersion;
}

int RunUpdater(const std::vector<std::string>& args, const WindowFactory& makeWindow) {
  // The run that a self-update hands over, taken out of the environment in every role, so that
  // no program started from here inherits it; only the updater it was meant for goes on with it.
  UpdateRun carried;
  std::string carriedProblem;
  CarriedRun carriedRun = TakeUpdateRun(&carried, &carriedProblem);
  UpdaterGlobals g;
  std::string text;
  // Arguments after the program are joined by single blanks, so {"prog", "h12", "x"} gives "h12
  // x".
  for (size_t i = 1; i < args.size(); ++i) text += (i > 1 ? " " : "") + args[i];
  WriteDebugLog(std::string(47, '='));
  WriteDebugLog("命令行参数为" + text);
  WriteDebugLog(std::string(47, '='));
  g.CommandLine = text;
  bool reshell = text == "reshell";

  bool running = false;
  std::unique_ptr<NamedMutex> instance = NamedMutex::Create("zorvane_update|" + GetModulePath(), &running);
  // Another updater of this module path holds the mutex; only a "reshell" start goes on despite
  // it, since the self-update's installer starts the new updater that way.
  if (running) {
    WriteDebugLog("launch已运行,本次退出");
    if (text != "reshell") return 0;
  }
  // Clearing the text makes "reshell" standalone for both Standalone() and RoleOf.
  if (reshell) g.CommandLine.clear();
  // An installation that a crash cut short is finished or undone before anything reads the folder
  // (left for later while the main program, which uses these files, runs).
  RecoverInterruptedInstall();

  std::unique_ptr<NamedMutex> workerMark;
  UpdaterRole role = RoleOf(g.CommandLine);
  if (role == UpdaterRole::Worker) {
    // This mark is held for the worker's whole run, so ProbeWorker in a later launcher sees it.
    workerMark = NamedMutex::Create(WorkerTopic(), nullptr);
    // The window handle is the leading digits of the command line ("5243010 x" gives 5243010), and
    // its process is noted now, so that later answers can be matched to it.
    g.MainWnd = static_cast<HWND>(LeadingDouble(g.CommandLine.substr(0, g.CommandLine.find_first_not_of("0123456789"))));
    g.MainPid = GetWindowProcessId(g.MainWnd);
    WriteDebugLog("hwnd:" + std::to_string(g.MainWnd));
  }
  if (role == UpdaterRole::Launcher) {
    g.CommandLine.erase(0, 1);
    // Waits up to 51 rounds of 100 ms, about 5 s, for a running worker to end; if one still runs,
    // this launcher ends without starting another.
    for (int round = 0; round < kWorkerProbeRounds && ProbeWorker(); ++round) {
      Sleep(100);
      PumpMessages();
    }
    if (ProbeWorker()) {
      WriteDebugLog("〔launch）正在运行");
      return 0;
    }
    WriteDebugLog(CopyAndStartWorker(g.CommandLine) ? "〔launch〕启动成功" : "〔launch〕启动失败");
    return 0;
  }

  InitSpInfo(g);
  UpdateEngine engine(g, ReadUpdateConfig());
  std::unique_ptr<UpdaterWindow> board = makeWindow(engine, g);
  engine.SetWindow(board.get());
  engine.Load();
  if (reshell && carriedRun == CarriedRun::Taken) engine.ContinueRun(carried);
  if (carriedRun == CarriedRun::Refused)
    WriteDebugLog(std::string(kUpdateRunVariable) + " 无效, 忽略: " + carriedProblem);
  // Only a standalone run shows the board; a worker reports to the main program's window while its
  // own board stays hidden.
  if (g.Standalone())
    board->Show();
  else
    board->Hide();
  engine.InitDownloadData();
  engine.StartDownload();
  board->RunMessageLoop();
  // Download data is released only after the message loop has ended through CloseAll.
  engine.ReleaseDownloadData();
  return 0;
}
