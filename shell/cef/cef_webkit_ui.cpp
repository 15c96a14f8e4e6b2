#include "shell/cef/cef_webkit_ui.h"

#include <algorithm>

#include "platform/text/codepage.h"
#include "platform/ui/native_window.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/popup_menu.h"

namespace {

CCEFWebkitUI::MenuPresenter& Presenter() {
  static CCEFWebkitUI::MenuPresenter presenter;
  return presenter;
}

std::string Narrow(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }

// The toolkit's popup menu at a point of the window. It runs a loop of its own, after which the
// control may be gone: nothing of it is used then.
void ShowPopupMenu(HWND window, POINT point, const ContextMenuModel& model, std::function<void(int)> onChosen) {
  std::vector<ui::MenuItem> items;
  for (const ContextMenuItem& m : model)
    items.push_back(m.commandId ? ui::MenuItem{static_cast<UINT>(m.commandId), m.label.str()} : ui::MenuItem::Separator());
  POINT at = ui::ClientToScreen(window, point);
  UINT chosen = ui::TrackPopupMenu(window, items, static_cast<int>(at.x), static_cast<int>(at.y));
  if (chosen) onChosen(static_cast<int>(chosen));
}

}  // namespace

void CCEFWebkitUI::SetMenuPresenter(MenuPresenter presenter) { Presenter() = std::move(presenter); }

CCEFWebkitUI::CCEFWebkitUI(HWND owner) : ownerWnd(owner), clientHandler(std::make_shared<CCefClientHandler>()) {
  clientHandler->ownerWnd = owner;
  clientHandler->SetViewHost(this);
}

CCEFWebkitUI::~CCEFWebkitUI() { clientHandler->SetViewHost(nullptr); }

void* CCEFWebkitUI::GetInterface(const CDuiString& name) { return name == u"WKEWebkit" ? this : nullptr; }

void CCEFWebkitUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"url") return;
  CBrowserViewUI::SetAttribute(name, value);
}

void CCEFWebkitUI::SetPos(RECT rc) {
  browser::BrowserPtr selected;
  {
    std::lock_guard<std::mutex> lock(clientHandler->browsersLock);
    if (tabIndex >= 0 && tabIndex < static_cast<int>(clientHandler->browsers.size()))
      selected = clientHandler->browsers[static_cast<size_t>(tabIndex)];
  }
  if (selected && selected != ShownBrowser()) m_shownAt[selected->GetIdentifier()] = ++m_shows;
  ShowBrowser(selected);
  CBrowserViewUI::SetPos(rc);
}

void CCEFWebkitUI::CreateBrowser(const CDuiString& url) {
  const int id = browser::CreateBrowser(clientHandler, std::max(1L, RectWidth(m_rcItem)),
                                        std::max(1L, RectHeight(m_rcItem)), Narrow(url));
  if (id) m_creating.insert(id);
}

size_t CCEFWebkitUI::BrowserCount() {
  std::lock_guard<std::mutex> lock(clientHandler->browsersLock);
  return clientHandler->browsers.size() + m_creating.size();
}

// The browsers lie one above the other: when one goes, the others stay where they are. So the
// shown page stays shown, and when it is the one that went, the page shown before it comes back
// (drawn anew, taking the user's input). Called once the browser has left the list.
void CCEFWebkitUI::OnBrowserGone(const browser::BrowserPtr& b) {
  m_creating.erase(b->GetIdentifier());
  m_shownAt.erase(b->GetIdentifier());
  const browser::BrowserPtr shown = b == ShownBrowser() ? nullptr : ShownBrowser();
  {
    std::lock_guard<std::mutex> lock(clientHandler->browsersLock);
    const auto& list = clientHandler->browsers;
    uint64_t newest = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      auto at = m_shownAt.find(list[i]->GetIdentifier());
      const uint64_t shownAt = at == m_shownAt.end() ? 0 : at->second;
      if (shown ? list[i] == shown : i == 0 || shownAt > newest) {
        tabIndex = static_cast<int>(i);
        newest = shownAt;
      }
    }
  }
  SetPos(m_rcItem);
}

browser::BrowserPtr CCEFWebkitUI::GetBrowser(int browserId) {
  std::lock_guard<std::mutex> lock(clientHandler->browsersLock);
  for (auto& b : clientHandler->browsers)
    if (b->GetIdentifier() == browserId) return b;
  return nullptr;
}

void CCEFWebkitUI::LoadURL(const CDuiString& url) {
  if (browser::BrowserPtr first = GetBrowser(1)) first->LoadURL(Narrow(url));
  else m_pendingUrl = url;
  SelectBrowser(1);
}

void CCEFWebkitUI::OnBrowserAdded(const browser::BrowserPtr& b) {
  m_creating.erase(b->GetIdentifier());
  if (b->GetIdentifier() != 1 || m_pendingUrl.IsEmpty()) return;
  b->LoadURL(Narrow(m_pendingUrl));
  m_pendingUrl.Empty();
}

void CCEFWebkitUI::SelectBrowser(int browserId) {
  {
    std::lock_guard<std::mutex> lock(clientHandler->browsersLock);
    for (size_t i = 0; i < clientHandler->browsers.size(); ++i)
      if (clientHandler->browsers[i]->GetIdentifier() == browserId) tabIndex = static_cast<int>(i);
  }
  SetPos(m_rcItem);
}

void CCEFWebkitUI::SetTabIndex(int index) {
  tabIndex = index;
  SetPos(m_rcItem);
}

void CCEFWebkitUI::CloseAllBrowsers() { clientHandler->CloseAllBrowsers(); }

void CCEFWebkitUI::CloseBrowser(int browserId) {
  browser::BrowserPtr target;
  size_t index = 0, count = 0;
  {
    std::lock_guard<std::mutex> lock(clientHandler->browsersLock);
    count = clientHandler->browsers.size();
    for (size_t i = 0; i < count && !target; ++i)
      if (clientHandler->browsers[i]->GetIdentifier() == browserId) {
        target = clientHandler->browsers[i];
        index = i;
      }
  }
  if (target && count == 1) {
    target->LoadURL("about:blank");  // the only browser stays
  } else if (target) {
    tabIndex = static_cast<int>(index);
    clientHandler->CloseBrowser(target, true);
  }
  SetPos(m_rcItem);
}

void CCEFWebkitUI::Reload(int browserId) {
  if (browser::BrowserPtr b = GetBrowser(browserId)) b->Reload();
}

CDuiString CCEFWebkitUI::GetURL(int browserId) {
  browser::BrowserPtr b = GetBrowser(browserId);
  return b ? CDuiString(codepage::Utf8ToUtf16(b->GetMainFrameURL())) : CDuiString();
}

bool CCEFWebkitUI::CanGoBack(int browserId) {
  browser::BrowserPtr b = GetBrowser(browserId);
  return b && b->CanGoBack();
}

bool CCEFWebkitUI::CanGoForward(int browserId) {
  browser::BrowserPtr b = GetBrowser(browserId);
  return b && b->CanGoForward();
}

void CCEFWebkitUI::GoBack(int browserId) {
  if (browser::BrowserPtr b = GetBrowser(browserId); b && b->CanGoBack()) b->GoBack();
}

void CCEFWebkitUI::GoForward(int browserId) {
  if (browser::BrowserPtr b = GetBrowser(browserId); b && b->CanGoForward()) b->GoForward();
}

void CCEFWebkitUI::OnBrowserPaint(const browser::BrowserPtr& b, const browser::PaintFramePtr& frame) {
  TakePicture(b, frame);
}

void CCEFWebkitUI::RunContextMenu(const browser::BrowserPtr& b, const browser::ContextMenuParams& params,
                                  const ContextMenuModel& model, std::function<void(int)> onChosen) {
  if (b != ShownBrowser() || !m_pManager) return;
  POINT at{m_rcItem.left + params.x, m_rcItem.top + params.y};
  if (Presenter()) Presenter()(m_pManager->GetPaintWindow(), at, model, std::move(onChosen));
  else ShowPopupMenu(m_pManager->GetPaintWindow(), at, model, std::move(onChosen));
}

bool CCEFWebkitUI::PutClipboardText(const CDuiString& text) { return ui::SetClipboardText(text.str()); }

bool CCEFWebkitUI::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A page that waits for its dialog's answer takes no input (the engine drops it): a click on it
  // brings the box forward, with the keyboard, as a modal box of the window would be.
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN) {
    browser::BrowserPtr shown = ShownBrowser();
    HWND box = shown ? clientHandler->Dialogs().BoxOf(shown->GetIdentifier()) : 0;
    POINT at{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    if (box && PtInRect(m_rcItem, at)) {
      ui::SetForegroundWindow(box);
      return true;
    }
  }
  return CBrowserViewUI::OnWindowMessage(msg, wParam, lParam);
}
