#include "shell/update_manager.h"

#include <filesystem>

#include "foundation/app_context.h"
#include "foundation/system_info.h"
#include "foundation/window_messages.h"
#include "foundation/write_log.h"
#include "platform/text/codepage.h"

namespace {

constexpr char kUpdaterProgram[] = "zorvane_update";
constexpr char kUpdaterWorker[] = "zorvane_update.bin";

std::string Canonical(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

}  // namespace

UpdateManager::UpdateManager() = default;

// The program's end takes the window with it: an updater still waiting on it is told.
UpdateManager::~UpdateManager() { Decline(); }

std::string UpdateManager::ProgramDir() const {
  CDuiString dir = GetAppDir();
  if (dir.IsEmpty()) return GetModuleDir() + "/";
  std::string d = codepage::Utf16ToUtf8(dir.str());
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

HWND UpdateManager::CreateHidden() { return Create(0, u"更新", 0x00CF0000, 0); }

void UpdateManager::InitWindow() {
  std::string path = ProgramDir() + kUpdaterProgram;
  SpawnOptions o;
  o.program = path;
  o.argv = {path, "h" + std::to_string(m_hWnd)};
  o.nullStdin = true;
  std::string error;
  m_updater = Spawn(o, &error);
  if (!m_updater) WriteLog("启动更新失败");
  m_pLog = dynamic_cast<CRichEditUI*>(m_PaintManager.FindControl(u"log"));
  m_pProgress = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl(u"progbar"));
  m_pOk = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_ok"));
  m_pCancel = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_cancel"));
  if (m_pProgress) {
    m_pProgress->SetMinValue(0);
    m_pProgress->SetMaxValue(100);
    m_pProgress->SetValue(1);
  }
  if (m_pLog) m_pLog->SetEnabled(false);
}

bool UpdateManager::FromOurUpdater(LPARAM updaterWnd, bool namesWindow) {
  if (!IsMessageFromOtherProcess()) return true;
  DWORD pid = GetMessageSenderProcessId();
  if (m_updaterPid == 0) {
    // The updater that this program started runs from this program's folder (the launcher
    // started its working copy there).
    std::string exe = Canonical(ProcessExecutablePath(static_cast<pid_t>(pid)));
    std::string dir = ProgramDir();
    if (exe.empty() ||
        (exe != Canonical(dir + kUpdaterProgram) && exe != Canonical(dir + kUpdaterWorker))) {
      WriteLog("忽略进程%u的更新消息", static_cast<unsigned>(pid));
      return false;
    }
  } else if (pid != m_updaterPid) {
    WriteLog("忽略进程%u的更新消息", static_cast<unsigned>(pid));
    return false;
  }
  // The window the answers go to must be the updater's own.
  if (namesWindow && GetWindowProcessId(static_cast<HWND>(updaterWnd)) != pid) {
    WriteLog("忽略进程%u的更新消息", static_cast<unsigned>(pid));
    return false;
  }
  m_updaterPid = pid;
  return true;
}

bool UpdateManager::SendToUpdater(WPARAM wParam) {
  m_bAnswered = true;
  HWND target = GetAppContext()->hUpdaterWnd ? GetAppContext()->hUpdaterWnd : m_hUpdaterWnd;
  LRESULT r = 0;
  // The updater may hang or be gone: the program does not wait on it for long.
  if (!target || !SendMessageTimeout(target, WM_UPDATE_STATUS, wParam, 0, kUpdaterSendTimeoutMs, &r)) {
    WriteLog("更新程序没有应答");
    return false;
  }
  return true;
}

void UpdateManager::Decline() {
  if (m_bDeclined || m_bQuitting || m_bUpdaterEnded || m_kind == kUpdateKindForced) return;
  if (!m_hUpdaterWnd && !GetAppContext()->hUpdaterWnd) return;
  if (m_bAnswered && !m_bGoAhead) return;
  m_bDeclined = true;
  SendToUpdater(kUpdaterQuit);
}

void UpdateManager::WatchUpdater() {
  if (m_updaterProcess || m_bUpdaterEnded || !m_updaterPid) return;
  m_updaterProcess = Process::Open(static_cast<pid_t>(m_updaterPid));
  if (!m_updaterProcess) {
    OnUpdaterEnded();
    return;
  }
  SetTimer(m_hWnd, kUpdaterWatchTimerId, kUpdaterWatchMs);
}

void UpdateManager::OnUpdaterEnded() {
  KillTimer(m_hWnd, kUpdaterWatchTimerId);
  // Once the patch is ready the updater installs after this program has ended.
  if (m_bQuitting || m_bUpdaterEnded) return;
  m_bUpdaterEnded = true;
  WriteLog("更新程序已结束, 更新窗口关闭");
  // A bar left where it stopped, or full after a failed check, would read as an update under
  // way; the updater has told the user what went wrong in its own box.
  if (ui::IsWindowVisible(m_hWnd)) Close(1);
}

void UpdateManager::QuitProgram() {
  if (m_bQuitting) return;
  m_bQuitting = true;
  if (onQuitProgram)
    onQuitProgram();
  else
    PostQuitMessage(0);
}

void UpdateManager::ShowUpdateInfo(int kind) {
  m_kind = kind;
  if (kind == kUpdateKindForced) {
    // The updater installs without asking: nothing to confirm or cancel.
    if (m_pCancel) m_pCancel->SetVisible(false);
    if (m_pOk) m_pOk->SetEnabled(false);
  }
  std::string version = codepage::Utf16ToCp936(GetLocalVersion().str());
  std::string text = UpdateInfoText(ProgramDir() + "ini/updateinfo.xml", version);
  if (m_pLog) m_pLog->SetText(CDuiString(codepage::Cp936ToUtf16(text)));
  CenterWindow();
  ShowWindow(true, true);
  m_PaintManager.Paint();
  ui::SetWindowTopmost(m_hWnd, true);
  WatchUpdater();
  if (!m_bShadowMade) {
    m_bShadowMade = true;
    m_shadow.CreateShadow(m_hWnd);
    m_shadow.SetSize(2);
    m_shadow.SetPosition(0, 0);
  }
}

void UpdateManager::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close" || name == u"btn_cancel") {
    Close(1);
  } else if (name == u"btn_ok") {
    if (m_bAnswered) return;
    if (m_pOk) m_pOk->SetEnabled(false);
    if (m_pCancel) m_pCancel->SetEnabled(false);
    m_bGoAhead = true;
    SendToUpdater(kUpdaterGoAhead);
  }
}

LRESULT UpdateManager::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if ((wParam & 0xFFF0) == SC_CLOSE && m_kind == kUpdateKindForced) QuitProgram();
  return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

LRESULT UpdateManager::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  switch (uMsg) {
    case WM_CLOSE:
      // Closed because the updater ended: there is nobody to tell, and the program runs on.
      if (m_bUpdaterEnded) break;
      if (m_kind == kUpdateKindForced)
        QuitProgram();
      else
        Decline();  // the offer declined, or the update stopped after the go-ahead
      break;
    case WM_DESTROY:
      Decline();
      break;
    case WM_TIMER:
      if (wParam == kUpdaterWatchTimerId && m_updaterProcess && m_updaterProcess->HasEnded()) OnUpdaterEnded();
      break;
    case WM_NCLBUTTONDBLCLK:
      bHandled = TRUE;
      break;
    case WM_UPDATE_STATUS:
      if (!FromOurUpdater(lParam, true)) break;
      m_hUpdaterWnd = static_cast<HWND>(lParam);
      GetAppContext()->hUpdaterWnd = m_hUpdaterWnd;
      if (wParam == kUpdateKindUpToDate)
        SendToUpdater(kUpdaterQuit);
      else
        ShowUpdateInfo(static_cast<int>(wParam));
      break;
    case WM_UPDATE_FORCED:
      if (!FromOurUpdater(0, false)) break;
      m_bAnswered = true;  // the updater goes on by itself
      ShowUpdateInfo(kUpdateKindForced);
      break;
    case BE_UPDATE_FINISH:
      if (!FromOurUpdater(0, false) || m_bDeclined) break;
      WriteLog("update finish");
      if (m_hUpdaterWnd) ::PostMessage(m_hUpdaterWnd, BE_UPDATE_FINISH, 0, 0);
      QuitProgram();
      break;
    case WM_UPDATE_DOWNLOAD_PROGRESS:
    case WM_UPDATE_INSTALL_PROGRESS:
      if (!FromOurUpdater(0, false)) break;
      if (m_pProgress) m_pProgress->SetValue(static_cast<int>(wParam));
      break;
    default:
      break;
  }
  return 0;
}
