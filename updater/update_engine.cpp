#include "updater/update_engine.h"

#include <algorithm>
#include <cmath>

#include "platform/proc/process.h"
#include "platform/sys/internet_state.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "updater/app_path.h"
#include "updater/cls_check_proc.h"
#include "updater/debug_log.h"
#include "updater/patch_install.h"
#include "updater/update_utils.h"
#include "updater/version_text.h"

namespace {

constexpr UINT_PTR kTimerId = 1;

const char* StatusText(int state) {
  switch (state) {
    case 1: return "正在获取版本信息, 请耐心等待！";
    case 2: return "正在获取更新补丁包信息, 请耐心等待！";
    case 3: return "正在下载更新补丁包, 请耐心等待！";
    case 4: return "正在验证更新补丁包, 请耐心等待！";
    case 5: return "正在安装更新补丁包, 请耐心等待！";
    case 6: return "正在获取服务器信息, 请耐心等待！";
    case 7: return "正在验证服务器列表文件, 请耐心等待！";
    case 8: return "请点击 开始游戏 进入游戏！";
    default: return "";
  }
}

bool HostIsLoopback(const std::string& hostPort) {
  std::string host = hostPort.substr(0, hostPort.find(':'));
  return host == "localhost" || host.compare(0, 4, "127.") == 0;
}

}  // namespace

// What the installer needs, on the engine's windows.
class UpdateEngine::InstallHost : public PatchInstallHost {
 public:
  explicit InstallHost(UpdateEngine& e) : e_(e) {}
  void SetProgress(float fraction) override { e_.SetProgressValue(e_.g_.Standalone() ? e_.BoardSelector() : 2, fraction); }
  void ShowStatus(const std::string& text) override {
    if (e_.board_) e_.board_->SetVersionText(text);
  }
  void ShowMessage(const std::string& text, const std::string& title) override {
    if (e_.board_) e_.board_->ShowMessage(text, title);
  }
  void HideWindows() override {
    if (e_.board_) e_.board_->Hide();
  }
  void QuitEngine() override {
    e_.selfUpdated_ = true;
    e_.ChangeProcType(10);
  }

 private:
  UpdateEngine& e_;
};

UpdateEngine::UpdateEngine(UpdaterGlobals& globals, const UpdateConfig& config)
    : g_(globals), config_(config), raceWatch_(config.raceIdleMs) {
  std::string host = config_.updateHost;
  internetConnected = [host] { return HostIsLoopback(host) || InternetGetConnectedState(); };
  AsyncSocket::SetConnectTimeoutMs(config_.connectTimeoutMs);
}

UpdateEngine::~UpdateEngine() {
  ReleaseDownloadData();
  for (auto& s : wsk_) s.reset();
  ClosePatchFile();
  if (panel_) DestroyWindow(panel_);
}

void UpdateEngine::Load() {
  if (panel_) return;
  panel_ = CreateMessageWindow([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_TIMER) Tick();
    return 0;
  });
  g_.InstallNow = false;
  if (!g_.Standalone() && g_.MainPid) mainProcess_ = Process::Open(static_cast<pid_t>(g_.MainPid));
  if (!g_.Standalone()) SetProgressValue(BoardSelector(), 0);
  if (board_) {
    board_->SetNetText("");
    board_->SetVersionText("");
  }
}

void UpdateEngine::InitDownloadData() {
  SetTimer(panel_, kTimerId, kEngineTickMs);
  timerOn_ = true;
  for (int& b : channelBase_) b = 0;
  procType_ = 0;
  ClearErrorHost();
  urlCount_ = 0;
  binary_ = BinaryReply();
  serverVersion_ = std::string(10, ' ');
  InitServerList();
  for (int i = 1; i <= kSocketCount; ++i) {
    if (wsk_[i]) continue;
    wsk_[i] = std::make_unique<AsyncSocket>();
    AsyncSocket::Events& ev = wsk_[i]->events;
    ev.onConnect = [this, i] { wsk_Connect(i); };
    ev.onDataArrival = [this, i](long n) { wsk_DataArrival(i, n); };
    ev.onError = [this, i](int number, const std::string& d) { wsk_Error(i, number, d); };
    ev.onClose = [this, i] { wsk_Close(i); };
  }
}

void UpdateEngine::ContinueRun(const UpdateRun& run) {
  mainToldToQuit_ = run.mainQuit;
  installedVersions_ = run.installed;
  std::string versions;
  for (uint32_t v : run.installed) versions += " " + VersionText(v);
  WriteDebugLog(std::string("继续自我更新前的这次更新: 主程序已退出=") + (run.mainQuit ? "1" : "0") +
                ", 已安装:" + versions);
}

void UpdateEngine::StartDownload() {
  WriteDebugLog(std::string(18, '@') + "开始更新");
  // Each check is a round of its own: a failure reports a failed update only when its round found
  // a patch.
  updateFound_ = false;
  for (int& b : channelBase_) b = 0;
  ClearErrorHost();
  urlCount_ = 0;
  binary_ = BinaryReply();
  localVersion_ = ReadLocalVersion();
  GetFileAddress();
  ChangeProcType(1);
}

void UpdateEngine::ReleaseDownloadData() {
  if (panel_) KillTimer(panel_, kTimerId);
  timerOn_ = false;
  winnerIndex_ = -1;
  raceActive_ = false;
  for (int i = 1; i <= kSocketCount; ++i)
    if (wsk_[i]) wsk_[i]->Close();
  for (int& b : channelBase_) b = 0;
}

void UpdateEngine::ChangeProcType(int newProcType) {
  WriteDebugLog("Process Change, New type = " + std::to_string(newProcType));
  if (ended_) return;
  if (newProcType == 9) {
    retryCount_ += 1;
    if (procType_ == 1) savedProcType_ = 1;
    else if (procType_ == 2) savedProcType_ = 2;
    else if (procType_ >= 3 && procType_ <= 5) savedProcType_ = 3;
    else if (procType_ == 6 || procType_ == 7) savedProcType_ = 6;
  } else if (procType_ == 9 && newProcType == savedProcType_) {
    // A retry returns to its state: that state's servers move past the ones just tried.
    switch (newProcType) {
      case 1: channelBase_[0] = (channelBase_[0] + channelCount_ / 2) % 10; break;
      case 2: channelBase_[1] = (channelBase_[1] + channelCount_) % 10; break;
      case 3:
        if (urlCount_ > 0) channelBase_[2] = (channelBase_[2] + channelCount_) % urlCount_;
        break;
      case 6: channelBase_[3] = (channelBase_[3] + channelCount_ / 2) % 10; break;
    }
  } else if (procType_ == 1 && newProcType == 2) {
    retryCount_ = 0;
    channelBase_[1] = channelBase_[0];
    ClearErrorHost();
  } else if (procType_ == 2 && newProcType == 3) {
    retryCount_ = 0;
    channelBase_[2] = 0;
    ClearErrorHost();
  } else if (procType_ == 2 && newProcType == 6) {
    retryCount_ = 0;
    channelBase_[3] = channelBase_[0];
    ClearErrorHost();
  }
  procType_ = newProcType;
  actionPending_ = true;
  raceActive_ = false;
}

void UpdateEngine::Tick() {
  if (ended_) return;
  if (actionPending_) {
    actionPending_ = false;
    checkTicks_ = 0;
    UpdateFrameInfo();
    if (!ended_) RunAction();
  }
  if (ended_) return;
  // A race that has gone quiet, or slowed to a trickle, for too long is retried like a failed one.
  if (raceActive_ && raceWatch_.Idle(MonotonicMs())) {
    WriteDebugLog("wsk 连接超时, 重试");
    raceActive_ = false;
    CloseAll();
    ChangeProcType(9);
  }
  checkTicks_ += 1;
  bool afterSilence = checkTicks_ > kCheckTicks;
  if (afterSilence) checkTicks_ = 0;
  if (!g_.Standalone()) WatchMainProgram(afterSilence);
}

// No worker waits on a main program or an update window that has gone: the process that started
// it is looked at every tick (cheap); its window, and the folder's main program when that process
// is not known, at the check after socket silence.
void UpdateEngine::WatchMainProgram(bool afterSilence) {
  if (ended_ || installing_ || procType_ == 10) return;
  bool ended = mainProcess_ ? mainProcess_->HasEnded() : afterSilence && !MainProgramRuns();
  bool windowGone = !ended && afterSilence && !IsWindow(g_.MainWnd);
  if (!ended && !windowGone) return;
  if (mainToldToQuit_) {
    // It goes as it was told to, for the patch: the run goes on without it, every further patch
    // installs without asking, and state 8 starts it again. The patch that waits here for the
    // install request installs as the request would have had it (the installer waits, bounded,
    // for the program's end); a later one installs through its own step.
    if (procType_ == 5 && !actionPending_) {
      WriteDebugLog(ended ? "主程序已退出, 开始安装" : "更新窗口已关闭, 开始安装");
      g_.MainAnswered = true;
      InstallPatchFile();
    }
    return;
  }
  // A forced update installs without the main program; anything else ends here, a downloaded
  // part kept for the next run.
  if (g_.MainAnswered && Forced()) return;
  if (ended)
    WriteDebugLog(std::string("checkproc.ExistprocEx：") + kMainProgramName + " ,不存在，自动关闭。");
  else
    WriteDebugLog("更新窗口已不存在，自动关闭。");
  ChangeProcType(10);
}

bool UpdateEngine::PostToMain(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (PostMessage(g_.MainWnd, msg, wParam, lParam)) return true;
  WriteDebugLog("更新窗口已不存在，自动关闭。");
  return false;
}

void UpdateEngine::RunAction() {
  switch (procType_) {
    case 1:
    case 2:
    case 6: BeginRace(procType_); break;
    case 3:
      redirects_ = 0;
      BeginDownloadPatchexe();
      break;
    case 4: VerifyPatch(); break;
    case 5: InstallStep(); break;
    case 7: VerifyServerXml(); break;
    case 8: GameIsReady(); break;
    case 9: ReTryDownload(); break;
    default: break;
  }
}

void UpdateEngine::UpdateFrameInfo() {
  WriteDebugLog("UpdateFrameInfo");
  std::string status = StatusText(procType_);
  switch (procType_) {
    case 1:
      if (!g_.Standalone()) SetProgressValue(BoardSelector(), 0);
      break;
    case 2:
      if (board_) board_->SetNetText("");
      break;
    case 8:
      if (board_) {
        board_->SetNetText("");
        board_->EnableStart();
      }
      WriteDebugLog("shell game");
      shellApp();
      return;
    case 10:
      WriteDebugLog("kill me");
      EndUpdater("state 10");
      return;
  }
  std::string version = "服务器版本：" + serverVersion_ + " 本地版本：" + localVersion_;
  WriteDebugLog(status + version);
  if (board_) board_->SetVersionText(version);
}

bool UpdateEngine::Forced() const {
  return !lowestVersion_.empty() && isValidIP(lowestVersion_) && CompareVersion(lowestVersion_, localVersion_) == 1;
}

int UpdateEngine::BoardSelector() const { return board_ ? static_cast<int>(board_->Handle()) : 0; }

void UpdateEngine::InstallStep() {
  WriteDebugLog("PROC_INSTALL_PATCH_EXE");
  if (g_.Standalone()) {
    KillTimer(panel_, kTimerId);
    InstallPatchFile();
    if (!ended_) SetTimer(panel_, kTimerId, kEngineTickMs);
    return;
  }
  if (g_.InstallNow) {
    WriteDebugLog("PROC_INSTALL_PATCH_EXE InstallPatchFile");
    InstallPatchFile();
  } else if (Forced()) {
    // The main program must end before its files are replaced: it is told, as for an accepted
    // update, and the installer waits for it.
    PostMessage(g_.MainWnd, BE_UPDATE_FINISH, 0, 0);
    mainToldToQuit_ = true;
    g_.InstallNow = true;
    WriteDebugLog("PROC_INSTALL_PATCH_EXE force");
    InstallPatchFile();
  } else {
    // A window that has gone cannot pass the word on: the verified patch waits for the next run.
    if (!PostToMain(BE_UPDATE_FINISH, 0, 0)) {
      ChangeProcType(10);
      return;
    }
    mainToldToQuit_ = true;
    if (lowestVersion_.empty())
      WriteDebugLog("PROC_INSTALL_PATCH_EXE PostMessage BE_UPDATE_FINISH");
    else
      WriteDebugLog("PROC_INSTALL_PATCH_EXE PostMessage for has lower_version=" + lowestVersion_);
    g_.InstallNow = true;
  }
}

void UpdateEngine::InstallPatchFile() {
  // The installer handles window messages while it waits; a second request meanwhile is the same one.
  if (installing_) return;
  struct Flag {
    bool& f;
    ~Flag() { f = false; }
  } flag{installing_ = true};
  InstallHost host(*this);
  PatchInstallOptions options;
  options.mainProgramChecks = mainProgramChecks;
  std::string version, refusal;
  options.acceptsVersion = [this, &version, &refusal](const std::string& v) {
    version = v;
    refusal = VersionRefusal(v);
    return refusal.empty();
  };
  // The new updater goes on with this run, the version being installed counted in.
  options.restartEnvironment = [this](const std::string& v) {
    UpdateRun run{mainToldToQuit_, installedVersions_};
    if (!InstalledThisRun(get_long(v))) run.installed.push_back(get_long(v));
    return std::vector<std::string>{UpdateRunEntry(run)};
  };
  ClosePatchFile();
  InstallResult r = Init_f(PatchPath(), host, options);
  switch (r) {
    case InstallResult::Installed:
      NoteInstalled(version);
      WriteDebugLog("安装完毕");
      StartDownload();
      break;
    case InstallResult::SelfUpdated:
      NoteInstalled(version);
      WriteDebugLog("安装完毕");
      break;
    case InstallResult::NotNewer:
      WriteDebugLog(refusal + ", 不安装");
      DeleteFileRetry(PatchPath());
      UpToDate();
      break;
    case InstallResult::MainProgramRunning:
    case InstallResult::FileInUse:
      EndUpdater("installation stopped");
      break;
    case InstallResult::Refused:
    case InstallResult::Failed:
      // ver.ini still names the old version: the same patch would be found again at once, so
      // this counts as a failed attempt of the download.
      WriteDebugLog("安装失败");
      DeleteFileRetry(PatchPath());
      ChangeProcType(9);
      break;
  }
}

// Why a patch's [version] is not installed, "" when it is. Only what would install for ever is
// refused; a version below the installed one (a rollback that the server directs) installs.
std::string UpdateEngine::VersionRefusal(const std::string& version) const {
  if (!isValidIP(version)) return "更新包没有有效的版本号: " + version;
  std::string installed = ReadLocalVersion();
  if (CompareVersion(version, installed) == 2) return "更新包版本 " + version + " 与本地版本 " + installed + " 相同";
  if (InstalledThisRun(get_long(version))) return "更新包版本 " + version + " 本次已经安装过";
  return "";
}

bool UpdateEngine::InstalledThisRun(uint32_t version) const {
  return std::find(installedVersions_.begin(), installedVersions_.end(), version) != installedVersions_.end();
}

void UpdateEngine::NoteInstalled(const std::string& version) {
  if (!InstalledThisRun(get_long(version))) installedVersions_.push_back(get_long(version));
}

bool UpdateEngine::OnMainProgramMessage(UINT msg, WPARAM wParam) {
  if (msg != WM_MAIN_ANSWER && msg != WM_MAIN_INSTALL) return false;
  if (IsMessageFromOtherProcess() && GetMessageSenderProcessId() != g_.MainPid) {
    WriteDebugLog("忽略来自进程 " + std::to_string(GetMessageSenderProcessId()) + " 的消息");
    return true;
  }
  if (ended_) return true;
  if (msg == WM_MAIN_ANSWER) {
    WriteDebugLog("需要更新。。。。。wParam=" + std::to_string(wParam));
    if (wParam == kAnswerQuit) {
      // A ready patch declined (the window closed as it was reported): the main program stays,
      // so nothing starts it again.
      if (procType_ == 5) mainToldToQuit_ = false;
      ChangeProcType(10);
    } else if (procType_ == 2 && updateFound_) {
      ChangeProcType(3);
      if (Forced()) {
        WriteDebugLog("强制更新。。。。。");
        if (board_) {
          board_->Show();
          board_->ShowLabels();
        }
      }
    } else {
      WriteDebugLog("没有等待下载的更新包, 忽略");
    }
    g_.MainAnswered = true;
    return true;
  }
  WriteDebugLog("需要安装。。。。。");
  g_.MainAnswered = true;
  if (procType_ != 5) {
    WriteDebugLog("没有等待安装的更新包, 忽略");
    return true;
  }
  if (board_) {
    board_->Show();
    board_->ShowLabels();
  }
  InstallPatchFile();
  return true;
}

void UpdateEngine::SetProgressValue(int selector, double fraction) {
  double clamped = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  if (g_.MainWnd) {
    // The main program's bar moves by whole percents: a post is made only when the number changes.
    int which = selector == 1 ? 0 : 1;
    int percent = static_cast<int>(std::nearbyint(clamped * 100));
    if (percent != lastPercent_[which]) {
      lastPercent_[which] = percent;
      PostMessage(g_.MainWnd, which == 0 ? WM_UPDATE_DOWNLOAD_PROGRESS : WM_UPDATE_INSTALL_PROGRESS,
                  static_cast<WPARAM>(percent), 0);
    }
  }
  if (board_ && board_->IsVisible()) board_->SetBarFraction(static_cast<float>(clamped));
}

void UpdateEngine::ReTryDownload() {
  bool online = internetConnected();
  if (!online) {
    WriteDebugLog("ReTryDownload 没有网络连接");
  } else if (retryCount_ < kRetryLimit) {
    ChangeProcType(savedProcType_);
    WriteDebugLog("重试下载, 当前下载类型：" + std::to_string(savedProcType_) + " 次数：" + std::to_string(retryCount_));
    return;
  } else if (updateFound_) {
    if (board_) board_->ShowMessage("多次尝试更新失败,请到官网下载最新安装包", ProgramTitle());
    // The main program may have gone while the box showed, which ended the updater.
    if (!ended_) OpenUrl(panel_, config_.homePage);
  }
  if (!updateFound_ && !installedVersions_.empty()) {
    // The check after an installation failed before it found a patch: the run ends as when no
    // further update is offered (the program starts); the next start asks again.
    WriteDebugLog("安装后的检查失败, 没有发现新的更新包, 启动程序");
    if (!ended_) StartMainProgram();
  }
  EndUpdater(online ? "retries used up" : "offline");
}

void UpdateEngine::UpToDate() {
  patchUrls_.assign(1, "");
  WriteDebugLog("验证成功, 可以启动游戏了");
  if (g_.Standalone()) {
    ChangeProcType(8);
    return;
  }
  bool installed = g_.InstallNow;
  g_.InstallNow = false;
  LPARAM board = board_ ? board_->Handle() : 0;
  if (installed) {
    // The main program quit for the patches (its window went with it): state 8 starts it again.
    ChangeProcType(8);
    PostMessage(g_.MainWnd, WM_UPDATE_STATUS, 0, board);
    return;
  }
  // Nobody is left to answer "up to date" when the window has gone.
  if (!ended_ && !PostToMain(WM_UPDATE_STATUS, 0, board)) ChangeProcType(10);
}

void UpdateEngine::GameIsReady() {
  // Only reached after shellApp has ended the updater; the network tool is never started here.
}

void UpdateEngine::shellApp() {
  EndUpdater(StartMainProgram() ? "main program started" : "main program runs");
}

bool UpdateEngine::MainProgramRuns() const {
  return cls_CheckProc().ExistprocEx(kMainProgramName, AppFile(kMainProgramName));
}

bool UpdateEngine::StartMainProgram() {
  if (mainStarted_) return false;
  mainStarted_ = true;
  // One main program per folder: one that the user started while the patches installed (it
  // waited for them) is the one that runs on.
  if (MainProgramRuns()) {
    WriteDebugLog(std::string(kMainProgramName) + " 已在运行, 不再启动");
    return false;
  }
  SpawnOptions o;
  o.program = AppFile(kMainProgramName);
  o.argv = {o.program, kLaunchMarker};
  o.nullStdin = true;
  o.newProcessGroup = true;
  std::string error;
  if (Spawn(o, &error)) return true;
  WriteDebugLog("shellApp 错误号2:" + error);
  return false;
}

void UpdateEngine::EndForLostDisplay() {
  WriteDebugLog(installing_ ? "updater ends: display lost, the installation is left to its journal"
                            : "updater ends: display lost");
  if (installing_) return;
  ReleaseDownloadData();
  ClosePatchFile();
}

void UpdateEngine::EndUpdater(const std::string& why) {
  if (ended_) return;
  WriteDebugLog("updater ends: " + why);
  ReleaseDownloadData();
  ClosePatchFile();
  ended_ = true;
  // Once the main program was asked to quit, the user must not be left without it.
  if (mainToldToQuit_ && !selfUpdated_) StartMainProgram();
  if (board_) board_->CloseAll();
}
