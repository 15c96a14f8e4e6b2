#include "shell/startup.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "foundation/app_context.h"
#include "foundation/firewall.h"
#include "foundation/http_request.h"
#include "foundation/settings_db.h"
#include "foundation/ui/msg_box.h"
#include "foundation/ui/wait_wnd.h"
#include "platform/text/codepage.h"
#include "platform/ui/accelerator.h"
#include "platform/ui/paint_manager.h"
#include "foundation/window_messages.h"
#include "foundation/write_log.h"
#include "platform/proc/named_mutex.h"
#include "platform/proc/process.h"
#include "platform/sys/runtime_dir.h"
#include "platform/sys/tick.h"
#include "shell/cef/browser_startup.h"
#include "player/window/render_player.h"
#include "shell/launch_reader.h"
#include "shell/login_wnd.h"
#include "shell/main_web_link.h"
#include "shell/main_web_wnd.h"
#include "shell/player_launch.h"
#include "shell/update_manager.h"
#include "updater/patch_install.h"
#include "foundation/ui/wnd_shadow.h"
#include "foundation/system_info.h"
#include "platform/ui/display_errors.h"
#include "platform/ui/native_window.h"

namespace {

// The Windows process privilege has no counterpart here: a process may always wait on its parent.
bool EnableDebugPrivilege() { return false; }

void ParentWatchThread(ProcessPtr parent) {
  if (parent) parent->Wait(-1);
  // A player whose display went away as well is ending in order already, with its own status.
  if (ui::DisplayLost()) return;
  _Exit(-1);
}

void Shutdown() { CloseAppContextResources(); }

// How long the signed-in client whose display went away waits for its players to end in order
// before it ends those still there. A player that lost the display too ends by itself; one that
// still has it (only the client's own connection was cut) is asked to close. Well within the
// display-lost end's own limit, with the pages' engine ended meanwhile.
constexpr int kPlayersOwnEndMs = 10000;

// The signed-in client without its display: the settings first (nothing ends on the way
// with writes still queued), then the players (asked to close, waited for while the pages'
// engine ends, the rest ended), the helper's tree, then the log.
void EndSignedInForLostDisplay() {
  CloseSettingsDb();
  const uint64_t asked = MonotonicMs();
  auto* wnd = dynamic_cast<MainWebWnd*>(g_MainWebWnd);
  if (wnd) wnd->AskPlayersToClose();
  StopBrowserEngine();
  const uint64_t spent = MonotonicMs() - asked;
  WaitForPlayersToEnd(spent < kPlayersOwnEndMs ? kPlayersOwnEndMs - static_cast<int>(spent) : 0);
  if (wnd) wnd->Shutdown();  // the players left, the helper
  else CloseAllPlayers();
  Shutdown();
}

// An update that a crash or a power cut cut short is finished or undone before the program reads
// its files or starts the updater, and one that the updater is installing now is waited for
// (bounded); the updater's log tells the details. False when the installation still runs after
// the wait: the program must not run on files that may still be swapped under it, and waiting on
// with no window would look like a hang, so the user is told and the program ends (the updater
// starts it again once it has installed). An installation that ends while the box shows lets the
// program go on: the updater, which found it running, starts none.
bool SettleInterruptedInstall() {
  InstallRecovery recovery = RecoverInterruptedInstall(kInstallWaitMs);
  if (recovery == InstallRecovery::Busy) {
    WriteLog("更新仍在安装中");
    ShowMsgBox(u"温馨提示", u"更新正在安装中，请在安装完成后再启动程序。", 0, kMsgBoxOkOnly);
    recovery = RecoverInterruptedInstall();
    if (recovery == InstallRecovery::Busy) return false;
    WriteLog("更新安装已结束");
  }
  switch (recovery) {
    case InstallRecovery::Finished: WriteLog("上次中断的更新已完成安装"); break;
    case InstallRecovery::Undone: WriteLog("上次中断的更新已撤销"); break;
    case InstallRecovery::Failed: WriteLog("上次中断的更新无法恢复"); break;
    case InstallRecovery::Busy:
    case InstallRecovery::Deferred:
    case InstallRecovery::Nothing: break;
  }
  return true;
}

int RunPlayerRole(char** argv, const StartupHooks& hooks) {
  EnableDebugPrivilege();
  HWND mainWnd = static_cast<HWND>(strtol(argv[1], nullptr, 10));
  pid_t parentPid = static_cast<pid_t>(strtol(argv[0], nullptr, 10));
  ProcessPtr parent = Process::Open(parentPid);
  if (!IsWindow(mainWnd)) {
    WriteLog("退出3");
    return 0;
  }
  PlayerLaunch launch{};
  int code = ReadPlayerLaunchMessage(0, parent.get(), kLaunchLimitMs, &launch);
  if (code != 0) {
    PostMessage(mainWnd, WM_PLAYER_LAUNCH_FAILED, static_cast<WPARAM>(code), 0);
    WriteLog("退出%d", code);
    return 0;
  }
  // Without its display the player ends its session (TEARDOWN) and its files.
  ui::SetDisplayLostEnd([] {
    EndPlayerSession();
    Shutdown();
  });
  AppContext* ctx = GetAppContext();
  g_RouteList = CDuiString(launch.routeText);
  ctx->session = launch.block;
  ctx->hMainWnd = mainWnd;
  std::thread(ParentWatchThread, parent).detach();

  WriteLog("启动播放器111112");
  HWND player = CreatePlayerWindow();
  if (!player) {
    // No window can be shown on this display (not even with the software renderer).
    WriteLog("播放器窗口创建失败");
    ShowMsgBox(u"温馨提示", u"无法创建播放器窗口", 0);
    Shutdown();
    return 0;
  }
  WriteLog("启动播放器2");
  PostMessage(mainWnd, WM_PLAYER_REGISTER, static_cast<WPARAM>(player), static_cast<LPARAM>(ctx->session.registerTag));
  if (hooks.onPlayerRegistered) hooks.onPlayerRegistered(player);

  ui::RunMessageLoop(LoadAccelerators(IDR_PLAYER_ACCELERATORS));
  // A loop ended by another quit than the window's own leaves no window, session or thread.
  if (IsWindow(player)) DestroyWindow(player);
  Shutdown();
  return 0;
}

// The login window first: it opens the main web window and closes itself; the loop runs until
// the main window's quit, or the login window's own close.
void RunMainWebWindow(bool firstInstance) {
  // The shadows of the login and main windows; a second call changes nothing.
  CWndShadow::Initialize();
  // The hidden update window starts the updater. A patch ready to install (or the close of a
  // forced update's window) ends the program in order, as the main window's close does, so that
  // the updater can replace its files.
  UpdateManager updates;
  updates.onQuitProgram = [] {
    HWND mainWnd = GetMainWnd();
    if (!mainWnd || !PostMessage(mainWnd, WM_MAIN_SHUTDOWN, 0, 0)) PostQuitMessage(0);
  };
  updates.CreateHidden();
  MainWebLink mainWindow;
  auto* login = new CLoginWnd(firstInstance ? 1 : 0, LoginWndOptions{&mainWindow, true});
  // 0x10CF0000: visible overlapped window; 0x100: window edge. The window deletes itself.
  if (!login->Create(0, u"登录", 0x10CF0000, 0x100, 0, 0, kLoginWidth, kLoginHeight)) {
    WriteLog("登录窗口创建失败");
    return;
  }
  login->ShowWindow(true, true);
  ui::RunMessageLoop();
}

int RunSignedInRole(const StartupHooks& hooks) {
  bool existed = false;
  static std::unique_ptr<NamedMutex> launcherMutex;
  auto mutex = NamedMutex::Create("ZorVaneLuncher", &existed);
  // Only a mutex that already existed tells of another instance; one that cannot be made does not.
  bool firstInstance = !existed;
  if (mutex && firstInstance) launcherMutex = std::move(mutex);
  if (hooks.onSignedIn) hooks.onSignedIn(firstInstance);
  ui::SetDisplayLostEnd(EndSignedInForLostDisplay);
  // The pages' engine serves the signed-in role only: players show no pages.
  if (StartBrowserEngine()) RunMainWebWindow(firstInstance);
  StopBrowserEngine();
  Shutdown();
  return 0;
}

}  // namespace

int CountRoleWords(int argc, const char* const* argv) {
  if (argc == 2 && strcmp(argv[1], kLaunchMarker) == 0) return 1;
  return argc;
}

int ZorvaneMain(int argc, char** argv, const StartupHooks& hooks) {
  AddFirewallRules();
  // Skins are found in the folder "skin" beside the executable.
  CPaintManagerUI::SetResourcePath(CDuiString(codepage::Utf8ToUtf16(GetModuleDir() + "/skin")));
  // Requests that ask for it show the wait window while they run.
  SetHttpWaitWindowHandlers(CreateWaitWnd, CloseWaitWnd);
  InitAppContext();
  ui::SetDisplayLog([](const char* text) { WriteLog("%s", text); });
  if (std::string why = RuntimeDirProblem(); !why.empty())
    WriteLog("%s", codepage::Utf16ToCp936(codepage::Utf8ToUtf16(why)).c_str());
  // Messages whose parameters point into this process are never taken from another one.
  RegisterInProcessMessages();
  int count = CountRoleWords(argc, argv);
  WriteLog("启动参数个数:%d", count);
  if (count == 1) {
    if (!SettleInterruptedInstall()) {
      Shutdown();
      return 0;
    }
    return RunSignedInRole(hooks);
  }
  if (count >= 2) return RunPlayerRole(argv, hooks);
  return 0;
}
