// MainWebWnd: the signed-in user's main window. Its body is the browser control showing the
// service's pages from the start page of cfg.ini; it runs what the pages ask through the script
// bridge (MainWindowOps), acts on the browser control's notifications and on the messages of the
// player processes, keeps the list of player windows and tiles them, and ends the program when
// its last browser has closed. One per process (g_MainWebWnd); UI thread only.
//
//   MainWebWnd* wnd = new MainWebWnd();                  // sets g_MainWebWnd
//   wnd->Create(0, GetAppTitle(), style, 0);             // builds "mainweb.xml", loads the start page
//   wnd->ShowWindow();
//   ui::RunMessageLoop();                                // until the last browser has closed
//   delete wnd;
//
// The window ignores WM_CLOSE: it closes through its browsers ("btn_close", or the ordered close
// that SIGTERM starts, WM_MAIN_SHUTDOWN); the shutdown (players, the helper's process tree, the
// quit) runs once, however often the close is announced.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "foundation/json_map.h"
#include "foundation/ui/wnd_shadow.h"
#include "platform/proc/process.h"
#include "platform/ui/window_impl_base.h"
#include "shell/cef/main_window_ops.h"
#include "shell/local_services.h"

class CCEFWebkitUI;

// Messages of the main window to itself.
constexpr UINT WM_PLAYER_IDLE_QUERY = 0x803;  // wParam: CDuiString* of this process, lParam: player
constexpr UINT WM_PLAYER_RECONNECT = 0x801;
// The ordered close (SIGTERM, SIGINT): close the browsers, then shut down.
constexpr UINT WM_MAIN_SHUTDOWN = WM_USER + 0x3F0;
// How long the ordered close waits for the engine to report its browsers closed.
constexpr UINT kShutdownWaitMs = 5000;

// The discovery tick runs on this timer of the browser control, the reply poll on this timer of
// "btn_close".
constexpr UINT kDiscoveryTickTimer = 98;
constexpr UINT kReplyPollTimer = 99;

// The most browsers the control holds (the start page's included): a page's window beyond them is
// refused, so that no page can fill the memory with pages the user never sees again.
constexpr size_t kMaxBrowsers = 8;

// The version the pages are told.
constexpr const char16_t* kClientVersion = u"1.0.0.2";

// The executable's folder, without the last separator.
CDuiString GetExeDir();

extern CDuiString g_StartUrl;

class MainWebWnd : public WindowImplBase, public MainWindowOps {
 public:
  // Shows a message box: (title, text, parent) -> 1 OK, 0 cancel, 2 close.
  using MessageBoxFn = std::function<UINT(const CDuiString&, const CDuiString&, HWND)>;

  MainWebWnd();
  ~MainWebWnd() override;

  // WindowImplBase
  const char16_t* GetWindowClassName() const override { return u"CMainWebWnd"; }
  void OnFinalMessage(HWND hWnd) override { WindowImplBase::OnFinalMessage(hWnd); }
  void InitWindow() override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFile() override { return u"mainweb.xml"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }  // the toolkit's skin folder itself
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(TNotifyUI& msg) override;
  CControlUI* CreateControl(const char16_t* pstrClass) override;

  // MainWindowOps: the pages' requests.
  void StartDevice(const CDuiString& json) override;
  void CloseAllPlayers() override;
  void ArrangePlayerWindows(int columns) override;
  bool IsMenuEnabled() const override { return m_bMenu; }
  CDuiString GetStartUrl() const override { return g_StartUrl; }
  // Discovery, web-server helper and routes: see the group at the end of main_web_wnd.cpp.
  bool OpenDiscoverySocket() override;
  void OpenUrl(const CDuiString& url) override;
  void OpenSharedFolder() override;
  void SetToken(const CDuiString& token) override;
  void SearchDevice(const CDuiString& address) override;
  void ReportDevicesToPage() override;
  void AddRoute(const CDuiString& gateway, const CDuiString& destination) override;

  void SetAccountInfo(const CDuiString& json);
  void LoadAccountPage();
  void RunPageScript(const CDuiString& script);
  void EchoToPageConsole(const CDuiString& text);
  void PageDevOffline(int code);
  void PageVersion();
  void SetIdleSeconds(int seconds);
  void SelectBrowser(int browserId);

  // The player windows that registered, oldest first.
  const std::vector<HWND>& PlayerWindows() const { return m_playerWindows; }
  bool ShutdownDone() const { return m_shutdownDone; }
  // Players, the helper's tree, the quit; once. Nothing in it reaches the display, so it also
  // serves the program's end when the display has gone.
  void Shutdown();
  // Posts WM_CLOSE to every registered player: each closes its session (TEARDOWN) and ends. Reaches
  // the players through their sockets, not the display.
  void AskPlayersToClose();
  CCEFWebkitUI* Browser() const { return m_pWebkit; }
  // Replaces the modal message box (tests look at what would be shown).
  void SetMessageBox(MessageBoxFn fn) { m_msgBox = std::move(fn); }

 private:
  void OnSize(WPARAM sizeType);
  void OnTopmostChanged(bool topmost);
  void OpenPopup(const CDuiString& url);
  void RegisterPlayer(HWND player);
  // Accepts a player's message: from this process, or from a player process it started.
  bool FromOwnPlayer() const;
  // Closes the browsers (their close then ends the program).
  void CloseBrowsers();
  void CreateLocalServices();
  void DiscoveryTick(TNotifyUI& msg);
  UINT ShowBox(const CDuiString& text);

  CCEFWebkitUI* m_pWebkit = nullptr;
  CWndShadow m_shadow;
  bool m_bMenu = false;
  int m_nLastSizeType = -1;
  JsonMap m_accountMap;
  std::vector<HWND> m_playerWindows;
  // Discovery, the web-server helper (ended with its tree at shutdown), routes and links.
  std::unique_ptr<LocalServices> m_services;
  CDuiString m_strDiscoveryAddr;
  bool m_shutdownDone = false;
  MessageBoxFn m_msgBox;
};
