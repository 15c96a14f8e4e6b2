// CLoginWnd: the sign-in window of the signed-in role (skin "loadwnd.xml", saved-account rows
// from "cb_item.xml").
//
//   CLoginWnd* login = new CLoginWnd(firstInstance, {&mainLink});
//   login->Create(0, u"登录", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 435, 345);
//   login->ShowWindow(true, true);   // deletes itself once its window is gone
//
// In a normal start its initialisation opens the main web window on the start page (the pages
// sign in themselves) and closes the login window with code 5, which keeps the program running.
// Opened with openMainWindowAtStart false it stays: the user signs in here with an account and
// password, and a verification code when the service asks for one; a successful sign-in opens
// the main web window with the account and closes this window with code 5. Closing it any other
// way ends the program's loop.
//
// The account's presence on this machine is the named object "ZvClient_<account>", held by the
// process that signed it in; a second process refuses that account ("该账号已经登录").
// Threads: UI thread only; request answers arrive as WM_COPYDATA sent from the request pool.
#pragma once
#include <string>

#include "foundation/ui/wnd_shadow.h"
#include "platform/ui/window_impl_base.h"
#include "shell/main_window_link.h"

constexpr UINT WM_LOGIN_DELETE_ACCOUNT = 0x500;  // wParam: index of the row in "cb_account"
constexpr UINT WM_LOGIN_SUBMIT = 0x501;
constexpr UINT_PTR kCountdownTimer = 256;
constexpr int kCountdownSeconds = 30;
// The window's code for a close that leaves the program running.
constexpr UINT kCloseKeepsRunning = 5;
constexpr int kLoginWidth = 435, kLoginHeight = 345, kLoginHeightWithCode = 380;

struct LoginWndOptions {
  MainWindowLink* mainWindow = nullptr;  // not owned; null: no main window can be opened
  // False keeps the window open after its initialisation (the window's own sign-in path).
  bool openMainWindowAtStart = true;
};

// The name of the named object that marks an account as signed in, and of the one that the
// start-up's main window holds before any account has signed in (which no account name gives).
std::string AccountPresenceName(const CDuiString& account);
std::string StartPresenceName();

class CLoginWnd : public WindowImplBase {
 public:
  explicit CLoginWnd(int ownsLauncherMutex, LoginWndOptions options = {});
  ~CLoginWnd() override;

  const char16_t* GetWindowClassName() const override { return u"CLoginWnd"; }
  void OnFinalMessage(HWND hWnd) override;
  void InitWindow() override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFile() override { return u"loadwnd.xml"; }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(TNotifyUI& msg) override;

  void Login();
  void RequestVerifyCode();
  void OnLoginReply(const CDuiString& text);
  void OnVerifyCodeReply(const CDuiString& text);
  void StopCountdown();
  void AddAccountItem(const CDuiString& name);
  bool OnAccountItemNotify(TNotifyUI& msg);

  int countdown = 0;
  CDuiString verifyKey;
  CDuiString verifyCode;
  CEditUI* userEdit = nullptr;
  CEditUI* passwordEdit = nullptr;
  CEditUI* codeEdit = nullptr;
  CButtonUI* getCodeButton = nullptr;
  CButtonUI* closeButton = nullptr;
  CButtonUI* forgetButton = nullptr;
  COptionUI* autoLoginOption = nullptr;
  COptionUI* savePasswordOption = nullptr;
  CComboUI* accountCombo = nullptr;
  std::string itemMarkup;  // "cb_item.xml", read for the first row and kept for the others
  CVerticalLayoutUI* codeLayout = nullptr;
  int ownsLauncherMutex = 0;
  CWndShadow shadow;

 private:
  void OpenMainWindowAtStart();
  void DeleteAccountItem(int index, LPARAM item);
  LoginWndOptions m_options;
  // The account and password of the sign-in that was sent last: its answer is theirs.
  CDuiString m_sentAccount, m_sentPassword;
};
