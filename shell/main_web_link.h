// The program's main web window as the login window opens it: made on first use and kept, with
// the presence objects it holds, until the start-up's loop has ended. UI thread only.
#pragma once
#include <memory>
#include <vector>

#include "shell/main_window_link.h"

class MainWebWnd;

class MainWebLink : public MainWindowLink {
 public:
  MainWebLink();
  ~MainWebLink() override;
  bool HasMainWindow() override;
  bool OpenMainWindow(const CDuiString* accountData, std::unique_ptr<NamedMutex> presence) override;
  void LoginClosed() override;
  MainWebWnd* Window() const { return m_wnd.get(); }

 private:
  std::unique_ptr<MainWebWnd> m_wnd;
  std::vector<std::unique_ptr<NamedMutex>> m_presences;
};
