// What the browser part of the shell asks of the main web window: the operations the pages'
// script bridge runs, the context-menu switch and the start page. The main web window implements
// this and sets g_MainWebWnd while it exists. Everything here is called on the UI thread.
#pragma once
#include "platform/text/dui_string.h"

class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;
  virtual void StartDevice(const CDuiString& json) = 0;
  virtual bool OpenDiscoverySocket() = 0;
  virtual void CloseAllPlayers() = 0;
  virtual void ArrangePlayerWindows(int columns) = 0;
  virtual void OpenUrl(const CDuiString& url) = 0;
  virtual void OpenSharedFolder() = 0;
  virtual void SetToken(const CDuiString& token) = 0;
  virtual void SearchDevice(const CDuiString& address) = 0;
  virtual void ReportDevicesToPage() = 0;
  virtual void AddRoute(const CDuiString& gateway, const CDuiString& destination) = 0;
  // cfg.ini [info] "menu" is exactly "1": the pages get their context menu.
  virtual bool IsMenuEnabled() const = 0;
  // The start page: only pages of its origin may use the bridge.
  virtual CDuiString GetStartUrl() const = 0;
};

// The process's one main web window; null while there is none (then the bridge does nothing).
extern MainWindowOps* g_MainWebWnd;
