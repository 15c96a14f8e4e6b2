// CCEFWebkitUI: the control ("CEFWebkitBrowser" in skins) in which the main web window shows the
// service's pages. Every browser it creates stays in its client handler's list like a tab; the
// control shows the selected one (tabIndex) over its own rectangle, windowless: the page's
// pictures are drawn by the control and the user's input in it goes to the page. UI thread only.
//
//   CCEFWebkitUI* web = new CCEFWebkitUI(mainWnd);       // from the window's CreateControl
//   web->CreateBrowser(startUrl);                         // browser 1; WM_BROWSER_CREATED follows
//   on WM_BROWSER_CREATED: web->SelectBrowser(id);
//   web->LoadURL(url);                                    // into browser 1 (kept until it exists)
//   on closing: web->CloseAllBrowsers();                  // WM_BROWSER_CLOSED when all are gone
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "shell/cef/browser_view.h"
#include "shell/cef/cef_client_handler.h"

class CCEFWebkitUI : public CBrowserViewUI, public BrowserViewHost {
 public:
  explicit CCEFWebkitUI(HWND ownerWnd);
  ~CCEFWebkitUI() override;

  CDuiString GetClass() const override { return u"WKEWebkitUI"; }
  // This control for "WKEWebkit" (exactly), else null.
  void* GetInterface(const CDuiString& name);
  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override { CControlUI::DoEvent(event); }
  // "url" is accepted and has no effect; every other attribute is the base control's.
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;

  // Asks the engine for a new browser on the URL; it joins the list when the engine has made it.
  void CreateBrowser(const CDuiString& url);
  // The browsers the control holds, those still being made included.
  size_t BrowserCount();
  // Loads into browser 1 and selects it; before browser 1 exists the URL is kept and loaded
  // when it comes.
  void LoadURL(const CDuiString& url);
  void SelectBrowser(int browserId);
  void CloseAllBrowsers();
  // Closes one browser; the only browser stays, on "about:blank". When the shown browser goes
  // (closed here or by its page), the one shown before it that is still open is shown again.
  void CloseBrowser(int browserId);
  bool IsClosing() const { return clientHandler->IsClosing(); }
  void RefreshLayout() { SetPos(m_rcItem); }
  void Reload(int browserId);
  CDuiString GetURL(int browserId);
  bool CanGoBack(int browserId);
  bool CanGoForward(int browserId);
  void GoBack(int browserId);
  void GoForward(int browserId);
  browser::BrowserPtr GetBrowser(int browserId);
  int GetTabIndex() const { return tabIndex; }
  void SetTabIndex(int index);

  // BrowserViewHost
  void OnBrowserPaint(const browser::BrowserPtr& b, const browser::PaintFramePtr& frame) override;
  void RunContextMenu(const browser::BrowserPtr& b, const browser::ContextMenuParams& params,
                      const ContextMenuModel& model, std::function<void(int)> onChosen) override;
  void OnBrowserAdded(const browser::BrowserPtr& b) override;
  void OnBrowserGone(const browser::BrowserPtr& b) override;
  bool PutClipboardText(const CDuiString& text) override;
  void OnBrowserCursor(const browser::BrowserPtr& b, browser::CursorType type) override { SetPageCursor(b, type); }
  void OnBrowserTooltip(const browser::BrowserPtr& b, const std::string& text) override { SetPageTooltip(b, text); }

  // Shows a context menu at a point of the window; the toolkit's popup menu by default.
  using MenuPresenter = std::function<void(HWND window, POINT point, const ContextMenuModel& model,
                                           std::function<void(int)> onChosen)>;
  static void SetMenuPresenter(MenuPresenter presenter);

  HWND ownerWnd;
  std::shared_ptr<CCefClientHandler> clientHandler;
  int tabIndex = 0;

 protected:
  // A click on a page that waits for its dialog's answer brings the dialog's box forward.
  bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  CDuiString m_pendingUrl;
  std::set<int> m_creating;  // browsers asked for that have not joined the list yet
  // When each browser was last shown (a count that grows with each change of the shown one).
  std::map<int, uint64_t> m_shownAt;
  uint64_t m_shows = 0;
};
