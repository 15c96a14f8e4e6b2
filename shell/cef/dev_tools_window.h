// The developer tools of a page: a top-level window titled "DevTools" whose body shows the
// developer tools' own browser. The client handler makes one per request and ends it when that
// browser has closed. UI thread only.
#pragma once
#include <functional>

#include "platform/browser/browser.h"
#include "platform/ui/window_impl_base.h"
#include "shell/cef/browser_view.h"

class DevToolsWindow : public WindowImplBase {
 public:
  using CloseAsked = std::function<void(const browser::BrowserPtr& devtools)>;

  explicit DevToolsWindow(HWND owner) : m_owner(owner) {}
  const char16_t* GetWindowClassName() const override { return u"DevTools"; }
  CDuiString GetSkinFile() override { return u"devtools.xml"; }
  CControlUI* CreateControl(const char16_t* pstrClass) override;
  void OnClick(TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // Creates and shows the window; false when it could not be made.
  bool Create();
  // Where the developer tools' page goes, in window coordinates.
  RECT ViewRect() const;
  // The browser of this identifier (the tools of page inspectedId) is the window's; closing the
  // window calls onCloseAsked.
  void Expect(int browserId, int inspectedId, CloseAsked onCloseAsked);
  bool Inspects(const browser::BrowserPtr& page) const { return page && page->GetIdentifier() == m_inspected; }
  browser::BrowserPtr ShownBrowser() const { return m_view ? m_view->ShownBrowser() : nullptr; }
  bool Expects(const browser::BrowserPtr& b) const { return b && b->GetIdentifier() == m_expected; }
  // Starts showing the expected browser; false for any other.
  bool Take(const browser::BrowserPtr& b);
  bool Shows(const browser::BrowserPtr& b) const { return b && m_view && m_view->ShownBrowser() == b; }
  void TakePicture(const browser::BrowserPtr& b, const browser::PaintFramePtr& frame);
  // The control that shows the tools (non-null once Shows is true).
  CBrowserViewUI* View() const { return m_view; }

 private:
  void AskClose();
  HWND m_owner;
  CBrowserViewUI* m_view = nullptr;
  int m_expected = 0, m_inspected = 0;
  CloseAsked m_onCloseAsked;
};
