// CCefClientHandler: the client of every browser of the browser control. It keeps the list of
// the control's browsers and turns the engine's reports into messages posted to its owner window
// (browser_messages.h), builds the pages' context menu, copies link addresses, opens the
// developer tools, and hands the pages' bridge calls to the main web window.
//
// Threads. The engine calls it on the UI thread only (browser.h), and the control and the main
// window use it on that thread, so `browsers` has one thread; browsersLock still guards its
// changes for whoever reads it from elsewhere.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/text/dui_string.h"
#include "platform/ui/ui_types.h"
#include "shell/cef/refusal_log.h"
#include "shell/cef/page_dialogs.h"
#include "shell/cef/script_bridge.h"

// Context-menu commands of the program, and the engine's own that the menu offers.
constexpr int kMenuOpenInNewTab = 26700;
constexpr int kMenuCopyLinkAddress = 26701;
constexpr int kMenuShowDevTools = 26702;
constexpr int kMenuReload = 102;
constexpr int kMenuReloadNoCache = 103;
constexpr int kMenuStopLoad = 104;

struct ContextMenuItem {
  int commandId = 0;  // 0: a separator
  CDuiString label;
};
using ContextMenuModel = std::vector<ContextMenuItem>;

// Whoever shows the handler's browsers: the browser control.
class BrowserViewHost {
 public:
  virtual ~BrowserViewHost() = default;
  virtual void OnBrowserPaint(const browser::BrowserPtr& browser, const browser::PaintFramePtr& frame) = 0;
  // Shows the menu where the user asked for it; onChosen gets the chosen command (not called
  // when the menu is dismissed).
  virtual void RunContextMenu(const browser::BrowserPtr& browser, const browser::ContextMenuParams& params,
                              const ContextMenuModel& model, std::function<void(int commandId)> onChosen) = 0;
  // A browser joined the list.
  virtual void OnBrowserAdded(const browser::BrowserPtr& browser) = 0;
  // A browser closed (also one that closed before it could join the list); it has left the list.
  virtual void OnBrowserGone(const browser::BrowserPtr& browser) {}
  // Puts a text on the clipboard; false when the clipboard could not be taken.
  virtual bool PutClipboardText(const CDuiString& text) = 0;

  // The pointer over a page: the shape the page gives it and the tooltip there (browser.h).
  virtual void OnBrowserCursor(const browser::BrowserPtr& browser, browser::CursorType type) {}
  virtual void OnBrowserTooltip(const browser::BrowserPtr& browser, const std::string& text) {}
};

class DevToolsWindow;

class CCefClientHandler : public browser::Client, public std::enable_shared_from_this<CCefClientHandler> {
 public:
  CCefClientHandler();
  ~CCefClientHandler() override;

  HWND ownerWnd = 0;
  std::vector<browser::BrowserPtr> browsers;
  bool isClosing = false;
  std::mutex browsersLock;

  void SetViewHost(BrowserViewHost* host) { m_viewHost = host; }
  // A page that fails to load (or answers 404) makes the owner load the start page again, at
  // most maxReloads times in a row, after a pause that doubles each time.
  void SetReloadPolicy(int maxReloads, uint32_t firstPauseMs);
  int ReloadsAsked() const { return m_reloadsAsked; }
  bool ReloadScheduled() const { return m_reloadScheduled; }

  // browser::Client
  void OnTitleChange(const browser::BrowserPtr& browser, const std::string& title) override;
  // Only a window that the user's click asked for, on a web page's address, opens (as a new browser
  // of the owner's control).
  void OnBeforePopup(const browser::BrowserPtr& browser, const std::string& targetUrl, bool userGesture) override;
  void OnAfterCreated(const browser::BrowserPtr& browser) override;
  bool DoClose(const browser::BrowserPtr& browser) override;
  void OnBeforeClose(const browser::BrowserPtr& browser) override;
  void OnLoadStart(const browser::BrowserPtr& browser, const browser::FrameInfo& frame) override;
  void OnLoadEnd(const browser::BrowserPtr& browser, const browser::FrameInfo& frame, int httpStatusCode) override;
  void OnLoadError(const browser::BrowserPtr& browser, const browser::FrameInfo& frame, int errorCode,
                   const std::string& errorText, const std::string& failedUrl) override;
  void OnContextMenu(const browser::BrowserPtr& browser, const browser::ContextMenuParams& params) override;
  void OnPageCall(const browser::BrowserPtr& browser, const browser::PageCall& call) override;
  void OnPaint(const browser::BrowserPtr& browser, const browser::PaintFramePtr& frame) override;
  // The pointer over a page goes to whoever shows the page (the control, or the developer
  // tools' window).
  void OnCursorChange(const browser::BrowserPtr& browser, browser::CursorType type) override;
  void OnTooltip(const browser::BrowserPtr& browser, const std::string& text) override;

  // Page dialogs: a box over the owner window each, until answered or dropped (page_dialogs.cpp).
  void OnJsDialog(const browser::BrowserPtr& browser, const browser::JsDialog& dialog,
                  const browser::JsDialogCallbackPtr& callback) override;
  void OnJsDialogClosed(const browser::BrowserPtr& browser, int dialogId) override;
  const PageDialogs& Dialogs() const { return m_dialogs; }
  // What a page asks of the desktop: the text it copied goes on the desktop's clipboard, its
  // file field gets the program's file chooser over the owner window (which goes, cancelled, when
  // the page no longer waits for it), and a refused download is logged once for the page.
  void OnClipboardText(const browser::BrowserPtr& browser, const std::string& text) override;
  void OnFileChooser(const browser::BrowserPtr& browser, const browser::FileChooserRequest& request) override;
  void OnFileChooserClosed(const browser::BrowserPtr& browser, int requestId) override;
  void OnDownloadRefused(const browser::BrowserPtr& browser, const std::string& url) override;

  // The menu for a page's request: empty when the context-menu switch is off.
  void OnBeforeContextMenu(const browser::BrowserPtr& browser, const browser::ContextMenuParams& params,
                           ContextMenuModel& model);
  // True when the command was carried out here; false leaves it to the engine (102 to 104).
  bool OnContextMenuCommand(const browser::BrowserPtr& browser, const browser::ContextMenuParams& params,
                            int commandId);
  // The bridge's program side: true for the thirteen names.
  bool OnProcessMessageReceived(const browser::BrowserPtr& browser, const ScriptProcessMessage& message);

  void CloseBrowser(const browser::BrowserPtr& browser, bool force);
  void CloseAllBrowsers();
  bool IsClosing() const { return isClosing; }
  // Opens the page's developer tools in a window of their own.
  void ShowDevTools(const browser::BrowserPtr& browser, POINT point);
  // Closes the developer tools of a page.
  void CloseDevTools(const browser::BrowserPtr& browser);
  // The developer tools' browsers now shown, and the window of one.
  std::vector<browser::BrowserPtr> DevToolsBrowsers() const;
  HWND DevToolsWindowOf(const browser::BrowserPtr& devtools) const;
  // The context-menu switch of the main web window.
  static bool IsMenuEnabled();
  // Logs a window refused to the page of `opener`, once for that page and within the browser's
  // budget of lines (refusal_log.h): a page that keeps asking does not fill the log.
  void LogRefusedPopup(const browser::BrowserPtr& opener, const std::string& targetUrl, const char* reason);
  // The most refusals (windows, bridge calls by calling origin and name) logged for one browser;
  // beyond them a line at most once a minute tells how many were left out.
  static constexpr size_t kMaxRefusedCallsLogged = RefusalLog::kLinesPerBrowser;

 private:
  bool Remove(const browser::BrowserPtr& browser);
  void PostText(UINT msg, WPARAM wParam, const std::string& utf8);
  void AskForReload();
  bool IsDevTools(const browser::BrowserPtr& browser) const;
  void ForgetDevTools(const browser::BrowserPtr& devtools);
  // Opens the address as a new browser of the owner's control when it is a web page's.
  void OpenInNewBrowser(const browser::BrowserPtr& opener, const std::string& url);

  BrowserViewHost* m_viewHost = nullptr;
  CCEFV8HandlerEx m_v8Handler;
  int m_maxReloads = 5;
  uint32_t m_firstPauseMs = 1000;
  int m_reloadsInARow = 0;
  int m_reloadsAsked = 0;
  bool m_reloadScheduled = false;
  HWND m_timerWnd = 0;
  std::vector<std::unique_ptr<DevToolsWindow>> m_devTools;
  RefusalLog m_refusals;
  PageDialogs m_dialogs;
  // The file chooser that is up, for a page's request.
  struct Chooser {
    bool up = false;
    int browserId = 0, requestId = 0;
    HWND window = 0;
  } m_chooser;
};

// The origin ("scheme://host[:port]", default ports left out) of a URL, as the engine reports a
// page's; empty for a text that is not an absolute URL.
std::string OriginOf(const std::string& url);
// The scheme of a URL in lower case, read as a browser reads an address (blanks and control
// characters before it skipped, tabs and line ends in it dropped); empty when there is none.
std::string SchemeOf(const std::string& url);
