#include "shell/cef/dev_tools_window.h"

CControlUI* DevToolsWindow::CreateControl(const char16_t* pstrClass) {
  if (CDuiString(pstrClass) != u"BrowserView") return nullptr;
  m_view = new CBrowserViewUI();
  return m_view;
}

bool DevToolsWindow::Create() {
  // A normal top-level window, placed and sized by the system.
  if (!WindowImplBase::Create(m_owner, u"DevTools", WS_VISIBLE | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0))
    return false;
  ShowWindow(true, true);
  return m_view != nullptr;
}

RECT DevToolsWindow::ViewRect() const { return m_view ? m_view->GetPos() : RECT{}; }

void DevToolsWindow::Expect(int browserId, int inspectedId, CloseAsked onCloseAsked) {
  m_expected = browserId;
  m_inspected = inspectedId;
  m_onCloseAsked = std::move(onCloseAsked);
}

bool DevToolsWindow::Take(const browser::BrowserPtr& b) {
  if (!Expects(b) || !m_view) return false;
  m_view->ShowBrowser(b);
  m_view->SetFocus();
  return true;
}

void DevToolsWindow::TakePicture(const browser::BrowserPtr& b, const browser::PaintFramePtr& frame) {
  if (m_view) m_view->TakePicture(b, frame);
}

void DevToolsWindow::AskClose() {
  ShowWindow(false, false);
  // The window itself goes once its browser has closed.
  if (m_onCloseAsked && m_view && m_view->ShownBrowser()) m_onCloseAsked(m_view->ShownBrowser());
}

void DevToolsWindow::OnClick(TNotifyUI& msg) {
  if (msg.pSender && msg.pSender->GetName() == u"btn_close") AskClose();
}

LRESULT DevToolsWindow::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg == WM_CLOSE) {  // the window manager's close
    bHandled = TRUE;
    AskClose();
  }
  return 0;
}
