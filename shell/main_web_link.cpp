/*
 * Keeps the program's single main web window. Opening reuses a live window (loading the account
 * page when account data is given) or creates a new one, then shows it and stores the presence
 * object passed in.
 */
#include "shell/main_web_link.h"

#include "foundation/system_info.h"
#include "foundation/write_log.h"
#include "platform/ui/native_window.h"
#include "shell/cef/browser_messages.h"
#include "shell/main_web_wnd.h"

MainWebLink::MainWebLink() = default;

MainWebLink::~MainWebLink() = default;

// Both the object and its native window must still exist.
bool MainWebLink::HasMainWindow() { return m_wnd && ui::IsNativeWindow(m_wnd->GetHWND()); }

bool MainWebLink::OpenMainWindow(const CDuiString* accountData, std::unique_ptr<NamedMutex> presence) {
  if (HasMainWindow()) {
    if (accountData) {
      m_wnd->SetAccountInfo(*accountData);
      m_wnd->LoadAccountPage();
    }
  } else {
    auto wnd = std::make_unique<MainWebWnd>();
    if (accountData) wnd->SetAccountInfo(*accountData);
    // If creation fails, the new window object and the presence object are both destroyed on
    // return.
    if (!wnd->Create(0, GetAppTitle().GetData(), WS_VISIBLE | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0)) {
      WriteLog("主窗口创建失败");
      return false;
    }
    m_wnd = std::move(wnd);
  }
  m_wnd->ShowWindow(true, true);
  // Every successful open adds a presence object, so the objects of all accounts signed in
  // accumulate here.
  m_presences.push_back(std::move(presence));
  return true;
}

void MainWebLink::LoginClosed() {
  // The message is sent synchronously with wParam 0.
  if (HasMainWindow()) SendMessage(m_wnd->GetHWND(), WM_BROWSER_CLOSED, 0, 0);
}
