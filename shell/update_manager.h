// UpdateManager: the main program's side of the updater. Made hidden at start-up, it starts
// "zorvane_update h<its handle>" and then follows the updater's messages:
//   WM_UPDATE_STATUS 0        -> asks the updater to quit (WM_USER+1, 2); the window stays hidden
//   WM_UPDATE_STATUS 1        -> shows the update texts of "ini/updateinfo.xml" with confirm and
//                                cancel; confirm sends the go-ahead (WM_USER+1, 1), cancel or close
//                                sends the quit request, also after the go-ahead (the updater
//                                stops and keeps what it downloaded for the next run)
//   WM_UPDATE_FORCED          -> shows the texts without cancel (kind 3): the updater installs
//                                without asking, and closing the window quits the program
//   WM_UPDATE_*_PROGRESS      -> the bar shows the percent
//   BE_UPDATE_FINISH          -> posts the install request (WM_USER+2) and quits the program
// Once shown, the window watches the updater's process: when the updater ends without the patch
// ready (it failed and said so in its own box, or it crashed), the window closes and the program
// runs on.
// Only the updater that this program started is listened to: a message of another process counts
// only when that process runs the updater of this program's folder, and once one has spoken, only
// that one.
//
//   UpdateManager* um = new UpdateManager();       // outlives its window
//   um->onQuitProgram = [] { ...shutdown...; };    // default: PostQuitMessage(0)
//   um->CreateHidden();                             // starts the updater
//
// Threads: the UI thread only.
#pragma once
#include <functional>
#include <string>

#include "foundation/ui/wnd_shadow.h"
#include "platform/proc/process.h"
#include "platform/ui/window_impl_base.h"
#include "shell/update_info.h"

// How long the main program waits for the updater to take a synchronous message.
constexpr UINT kUpdaterSendTimeoutMs = 5000;
constexpr WPARAM kUpdaterGoAhead = 1;
constexpr WPARAM kUpdaterQuit = 2;
constexpr int kUpdateKindUpToDate = 0;
constexpr int kUpdateKindAvailable = 1;
constexpr int kUpdateKindForced = 3;
// How often the shown window looks whether the updater has ended.
constexpr UINT_PTR kUpdaterWatchTimerId = 1;
constexpr UINT kUpdaterWatchMs = 200;

class UpdateManager : public WindowImplBase {
 public:
  UpdateManager();
  ~UpdateManager() override;

  const char16_t* GetWindowClassName() const override { return u"UpdateManager"; }
  void OnFinalMessage(HWND hWnd) override {}
  void InitWindow() override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFile() override { return u"update.xml"; }
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // Makes the window, hidden; its initialisation starts the updater. 0 on failure.
  HWND CreateHidden();
  void ShowUpdateInfo(int kind);

  // Ends the program once the updater may replace its files (and when a forced update's window
  // is closed). Default: PostQuitMessage(0).
  std::function<void()> onQuitProgram;

  HWND UpdaterWindow() const { return m_hUpdaterWnd; }
  int Kind() const { return m_kind; }
  bool UpdaterStarted() const { return m_updater != nullptr; }

 private:
  // True when the message being handled may come from the updater.
  bool FromOurUpdater(LPARAM updaterWnd, bool namesWindow);
  bool SendToUpdater(WPARAM wParam);
  // The window or the program goes while the updater waits on the user or downloads: it is told
  // to quit. Nothing is said once it was told to quit, has ended, the patch is ready, or for a
  // forced update (which goes on by itself).
  void Decline();
  void WatchUpdater();
  void OnUpdaterEnded();
  void QuitProgram();
  std::string ProgramDir() const;

  HWND m_hUpdaterWnd = 0;
  CWndShadow m_shadow;
  CRichEditUI* m_pLog = nullptr;
  CButtonUI* m_pOk = nullptr;
  CButtonUI* m_pCancel = nullptr;
  CProgressUI* m_pProgress = nullptr;
  int m_kind = 0;
  bool m_bShadowMade = false;
  bool m_bAnswered = false;  // the updater was told to go or to quit
  bool m_bGoAhead = false;   // ... to go
  bool m_bDeclined = false;  // ... to quit, as the window or the program went
  bool m_bQuitting = false;  // the patch is ready: the program ends for its installation
  bool m_bUpdaterEnded = false;
  DWORD m_updaterPid = 0;
  ProcessPtr m_updater;         // the launcher this window started
  ProcessPtr m_updaterProcess;  // the working copy that speaks to the window, once watched
};
