/*
 * Acts as the engine's client for the control's browsers. It keeps `browsers` as the list of live
 * page browsers and posts the engine's reports to ownerWnd as messages; a text travels as a heap
 * string that the receiver owns. It sends pictures, cursors and tooltips to the view host, or to
 * the developer-tools window that shows that browser, and it filters popups and bridge calls.
 * Developer-tools browsers never join the list: they live in m_devTools windows and are dropped on
 * their close reports. A failed main-frame load schedules a reload through a one-shot timer on a
 * private message window, and the pause doubles with each try.
 */
#include "shell/cef/cef_client_handler.h"

#include <algorithm>
#include <cctype>

#include "foundation/write_log.h"
#include "platform/text/codepage.h"
#include "shell/cef/browser_messages.h"
#include "shell/cef/dev_tools_window.h"
#include "shell/cef/main_window_ops.h"

MainWindowOps* g_MainWebWnd = nullptr;

namespace {

constexpr UINT_PTR kReloadTimer = 1;
constexpr int kErrAborted = -3;

CDuiString Wide(const std::string& utf8) { return CDuiString(codepage::Utf8ToUtf16(utf8)); }

}  // namespace

std::string OriginOf(const std::string& url) {
  size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return std::string();
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::string();
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }
  if (scheme == "file") return "file://";
  size_t hostStart = colon + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  std::string authority = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  size_t at = authority.rfind('@');  // user:password@ is not part of the origin
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority, port;
  size_t portColon = authority.rfind(':');
  // A colon after the last ']' splits off a port. In "[::1]:8080" the last colon follows the
  // bracket, so the port is "8080". In "[::1]" that colon is inside the brackets and nothing is
  // split.
  if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  if (host.empty()) return std::string();
  for (char& c : host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::string SchemeOf(const std::string& url) {
  size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= ' ') ++i;
  std::string scheme;
  for (; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The first character must be a letter; later ones may also be digits, '+', '-' or '.'.
    // Anything else, a blank included, or no colon at all, means there is no scheme. For example,
    // " HT\tTP:x" gives "http" and "1http:x" gives empty.
    if (!letter && (scheme.empty() || !other)) return std::string();
    scheme += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }
  return std::string();
}

CCefClientHandler::CCefClientHandler() = default;

CCefClientHandler::~CCefClientHandler() {
  if (m_timerWnd) DestroyWindow(m_timerWnd);
}

void CCefClientHandler::SetReloadPolicy(int maxReloads, uint32_t firstPauseMs) {
  m_maxReloads = maxReloads;
  m_firstPauseMs = firstPauseMs;
}

bool CCefClientHandler::IsMenuEnabled() { return g_MainWebWnd && g_MainWebWnd->IsMenuEnabled(); }

bool CCefClientHandler::IsDevTools(const browser::BrowserPtr& b) const { return b && b->IsDevTools(); }

void CCefClientHandler::PostText(UINT msg, WPARAM wParam, const std::string& utf8) {
  auto* text = new CDuiString(Wide(utf8));
  // After a successful post the receiver owns the string. When the post fails nobody will free it,
  // so it is deleted here.
  if (!PostMessage(ownerWnd, msg, wParam, reinterpret_cast<LPARAM>(text))) delete text;
}

void CCefClientHandler::OnTitleChange(const browser::BrowserPtr& b, const std::string& title) {
  if (IsDevTools(b)) return;
  PostText(WM_BROWSER_TITLE, static_cast<WPARAM>(b->GetIdentifier()), title);
}

void CCefClientHandler::OnBeforePopup(const browser::BrowserPtr& b, const std::string& targetUrl,
                                      bool userGesture) {
  // A page's script opens nothing by itself, whatever site the page or its frame is of.
  if (!userGesture) {
    LogRefusedPopup(b, targetUrl, "没有用户点击");
    return;
  }
  OpenInNewBrowser(b, targetUrl);
}

// The engine opens no window of its own: the owner opens the address in a browser of the control.
// Only a web page's address (http, https) opens one: no page may put a data: or javascript:
// address into a window of its own, an empty window (about:blank) is one its opener can never
// fill here, and another program's address (mailto:) would show nothing.
void CCefClientHandler::OpenInNewBrowser(const browser::BrowserPtr& opener, const std::string& url) {
  const std::string scheme = SchemeOf(url);
  if (scheme != "http" && scheme != "https") {
    LogRefusedPopup(opener, url, "不是网页地址");
    return;
  }
  PostText(WM_BROWSER_NAVIGATE, 0, url);
}

void CCefClientHandler::LogRefusedPopup(const browser::BrowserPtr& opener, const std::string& targetUrl,
                                        const char* reason) {
  m_refusals.Window(opener, targetUrl, reason);
}

void CCefClientHandler::OnAfterCreated(const browser::BrowserPtr& b) {
  if (IsDevTools(b)) {
    // The developer tools have a window of their own and never join the pages' list.
    for (auto& w : m_devTools)
      if (w->Take(b)) return;
    b->CloseBrowser(true);
    return;
  }
  {
    // The browser joins the list under the lock before the host and the owner hear of it, so both
    // can already find it there.
    std::lock_guard<std::mutex> lock(browsersLock);
    browsers.push_back(b);
  }
  if (m_viewHost) m_viewHost->OnBrowserAdded(b);
  PostMessage(ownerWnd, WM_BROWSER_CREATED, static_cast<WPARAM>(b->GetIdentifier()), 0);
}

// True only for the call that empties the list. A browser not in the list gives false, so DoClose
// and OnBeforeClose for the same browser announce the last close only once between them.
bool CCefClientHandler::Remove(const browser::BrowserPtr& b) {
  bool lastGone = false;
  {
    std::lock_guard<std::mutex> lock(browsersLock);
    auto it = std::find_if(browsers.begin(), browsers.end(), [&](const browser::BrowserPtr& x) { return x == b; });
    if (it == browsers.end()) return false;
    browsers.erase(it);
    lastGone = browsers.empty();
  }
  if (lastGone) isClosing = true;
  return lastGone;
}

bool CCefClientHandler::DoClose(const browser::BrowserPtr& b) {
  if (IsDevTools(b)) {
    ForgetDevTools(b);
    return false;
  }
  // The last browser's close is announced once, here; OnBeforeClose then finds it gone.
  if (Remove(b)) PostMessage(ownerWnd, WM_BROWSER_CLOSED, 0, 0);
  return false;
}

void CCefClientHandler::OnBeforeClose(const browser::BrowserPtr& b) {
  if (IsDevTools(b)) {
    ForgetDevTools(b);
    return;
  }
  m_refusals.Forget(b->GetIdentifier());
  const bool lastGone = Remove(b);
  // The host hears of every page browser that closes, also one that Remove did not find.
  if (m_viewHost) m_viewHost->OnBrowserGone(b);
  if (lastGone) PostMessage(ownerWnd, WM_BROWSER_CLOSED, 0, 0);
}

void CCefClientHandler::OnLoadStart(const browser::BrowserPtr& b, const browser::FrameInfo& frame) {
  if (IsDevTools(b)) return;
  if (frame.isMain) m_refusals.PageLoaded(b->GetIdentifier(), frame.url);
  // The owner gets the main frame's address even when a sub-frame started loading. Only a
  // main-frame start reaches the refusal log.
  PostText(WM_BROWSER_LOAD_START, static_cast<WPARAM>(b->GetIdentifier()), b->GetMainFrameURL());
}

void CCefClientHandler::OnLoadEnd(const browser::BrowserPtr& b, const browser::FrameInfo& frame, int status) {
  if (IsDevTools(b)) return;
  PostText(WM_BROWSER_LOAD_END, static_cast<WPARAM>(b->GetIdentifier()), b->GetMainFrameURL());
  // Sub-frames never drive reloads. A main-frame 404 asks for one, 200 to 399 ends a failing
  // streak, and any other status, such as 500, leaves the count unchanged.
  if (!frame.isMain) return;
  if (status == 404) {
    AskForReload();
  } else if (status >= 200 && status < 400) {
    m_reloadsInARow = 0;
  }
}

void CCefClientHandler::OnLoadError(const browser::BrowserPtr& b, const browser::FrameInfo& frame, int errorCode,
                                    const std::string& errorText, const std::string& failedUrl) {
  if (IsDevTools(b) || errorCode == kErrAborted || !frame.isMain) return;
  AskForReload();
}

// The owner loads the start page again after a pause; a page that keeps failing is given up
// after a few tries, until a page loads again.
void CCefClientHandler::AskForReload() {
  // With the defaults (5 tries, 1000 ms) the pauses are 1000, 2000, 4000, 8000 and 16000 ms. The
  // sixth failure finds the count at 5, logs once and moves it to 6. Later failures log nothing
  // until a good main-frame load resets the count to 0.
  if (m_reloadsInARow >= m_maxReloads) {
    if (m_reloadsInARow == m_maxReloads) WriteLog("页面加载失败，已重试%d次，不再重试", m_maxReloads);
    m_reloadsInARow = m_maxReloads + 1;
    return;
  }
  uint32_t pause = m_firstPauseMs << std::min(m_reloadsInARow, 16);
  ++m_reloadsInARow;
  if (!m_timerWnd) {
    // The message window is created once and reused; its lambda captures this, and the destructor
    // destroys the window.
    m_timerWnd = CreateMessageWindow([this](HWND h, UINT msg, WPARAM id, LPARAM) -> LRESULT {
      if (msg == WM_TIMER && id == kReloadTimer) {
        KillTimer(h, kReloadTimer);
        m_reloadScheduled = false;
        ++m_reloadsAsked;
        PostMessage(ownerWnd, WM_BROWSER_RELOAD, 0, 0);
      }
      return 0;
    });
  }
  m_reloadScheduled = true;
  // The timer is killed on its first tick, so each request gives one reload message. Setting the
  // same id again before the tick restarts it with the new pause, so at most one reload is
  // pending.
  SetTimer(m_timerWnd, kReloadTimer, pause);
}

void CCefClientHandler::OnBeforeContextMenu(const browser::BrowserPtr&, const browser::ContextMenuParams& params,
                                            ContextMenuModel& model) {
  model.clear();  // none of the engine's standard entries
  // With the menu switch off, or with no main web window, the model stays empty and OnContextMenu
  // shows nothing. When both flags are set the link menu wins, and other kinds get no entries.
  if (!IsMenuEnabled()) return;
  if (params.typeFlags & browser::CM_TYPEFLAG_LINK) {
    model = {{kMenuOpenInNewTab, u"在新标签页中打开(&T)"}, {0, CDuiString()}, {kMenuCopyLinkAddress, u"复制链接地址(&C)"}};
  } else if (params.typeFlags & browser::CM_TYPEFLAG_PAGE) {
    model = {{0, CDuiString()},        {kMenuReload, u"刷新"}, {kMenuReloadNoCache, u"强制刷新"},
             {kMenuStopLoad, u"停止加载"}, {0, CDuiString()},   {kMenuShowDevTools, u"开发者工具"}};
  }
}

bool CCefClientHandler::OnContextMenuCommand(const browser::BrowserPtr& b, const browser::ContextMenuParams& params,
                                             int commandId) {
  switch (commandId) {
    case kMenuOpenInNewTab:
      // Goes through the same address check as a popup, so only http and https links open.
      OpenInNewBrowser(b, params.linkUrl);
      return false;
    case kMenuCopyLinkAddress:
      // An empty link leaves the clipboard emptied.
      if (m_viewHost) m_viewHost->PutClipboardText(Wide(params.unfilteredLinkUrl));
      return false;
    case kMenuShowDevTools:
      ShowDevTools(b, POINT{0, 0});
      // True keeps the caller from acting. The other cases return false, which lets commands 102
      // to 104 fall through to the browser calls in OnContextMenu's callback.
      return true;
    default:
      return false;
  }
}

void CCefClientHandler::OnContextMenu(const browser::BrowserPtr& b, const browser::ContextMenuParams& params) {
  if (IsDevTools(b) || !m_viewHost) return;
  ContextMenuModel model;
  OnBeforeContextMenu(b, params, model);
  if (model.empty()) return;
  // The callback may run after the handler is gone; the weak pointer makes it do nothing then. b
  // and params are captured by value.
  std::weak_ptr<CCefClientHandler> weak = weak_from_this();
  m_viewHost->RunContextMenu(b, params, model, [weak, b, params](int commandId) {
    auto self = weak.lock();
    if (!self || self->OnContextMenuCommand(b, params, commandId)) return;
    // What the handler leaves is the engine's own.
    if (commandId == kMenuReload) b->Reload();
    else if (commandId == kMenuReloadNoCache) b->ReloadIgnoreCache();
    else if (commandId == kMenuStopLoad) b->StopLoad();
  });
}

void CCefClientHandler::OnPageCall(const browser::BrowserPtr& b, const browser::PageCall& call) {
  if (IsDevTools(b)) return;
  // Only the start page's own origin may drive the program; the engine, not the page, names it.
  std::string trusted = g_MainWebWnd ? OriginOf(codepage::Utf16ToUtf8(g_MainWebWnd->GetStartUrl().str())) : std::string();
  if (trusted.empty() || call.origin != trusted) {
    m_refusals.Call(b, call);
    return;
  }
  std::optional<ScriptProcessMessage> message;
  int retval = 0;
  // A name the bridge does not run, or one that produces no message, ends here with nothing
  // dispatched.
  if (!m_v8Handler.Execute(call.name, call.args, &message, &retval) || !message) return;
  OnProcessMessageReceived(b, *message);
}

bool CCefClientHandler::OnProcessMessageReceived(const browser::BrowserPtr&, const ScriptProcessMessage& message) {
  return DispatchScriptMessage(message, g_MainWebWnd);
}

void CCefClientHandler::OnPaint(const browser::BrowserPtr& b, const browser::PaintFramePtr& frame) {
  if (IsDevTools(b)) {
    for (auto& w : m_devTools)
      if (w->Shows(b)) w->TakePicture(b, frame);
    return;
  }
  if (m_viewHost) m_viewHost->OnBrowserPaint(b, frame);
}

void CCefClientHandler::OnCursorChange(const browser::BrowserPtr& b, browser::CursorType type) {
  if (IsDevTools(b)) {
    for (auto& w : m_devTools)
      if (w->Shows(b)) w->View()->SetPageCursor(b, type);
    return;
  }
  if (m_viewHost) m_viewHost->OnBrowserCursor(b, type);
}

void CCefClientHandler::OnTooltip(const browser::BrowserPtr& b, const std::string& text) {
  if (IsDevTools(b)) {
    for (auto& w : m_devTools)
      if (w->Shows(b)) w->View()->SetPageTooltip(b, text);
    return;
  }
  if (m_viewHost) m_viewHost->OnBrowserTooltip(b, text);
}

void CCefClientHandler::CloseBrowser(const browser::BrowserPtr& b, bool force) {
  // Every call of the handler comes on the UI thread, where the control runs too.
  PostMessage(ownerWnd, WM_BROWSER_CLOSING, static_cast<WPARAM>(b->GetIdentifier()), 0);
  b->CloseBrowser(force);
}

void CCefClientHandler::CloseAllBrowsers() {
  std::vector<browser::BrowserPtr> all;
  {
    std::lock_guard<std::mutex> lock(browsersLock);
    all = browsers;
  }
  // Closes from a copy taken under the lock, because closing may call back into DoClose or
  // OnBeforeClose, which erase from `browsers` under the same lock.
  for (auto& b : all) b->CloseBrowser(true);
}

void CCefClientHandler::ShowDevTools(const browser::BrowserPtr& b, POINT) {
  if (!b || IsDevTools(b)) return;
  auto window = std::make_unique<DevToolsWindow>(ownerWnd);
  // On any failure here the unique_ptr drops the window. The tools' size is kept at least 1 by 1.
  if (!window->Create()) return;
  RECT rc = window->ViewRect();
  int id = b->ShowDevTools(shared_from_this(), std::max(1L, RectWidth(rc)), std::max(1L, RectHeight(rc)));
  if (!id) return;
  window->Expect(id, b->GetIdentifier(), [](const browser::BrowserPtr& devtools) { devtools->CloseBrowser(true); });
  m_devTools.push_back(std::move(window));
}

void CCefClientHandler::CloseDevTools(const browser::BrowserPtr& b) {
  for (auto& w : m_devTools)
    if (w->Inspects(b) && w->ShownBrowser()) w->ShownBrowser()->CloseBrowser(true);
}

std::vector<browser::BrowserPtr> CCefClientHandler::DevToolsBrowsers() const {
  std::vector<browser::BrowserPtr> out;
  for (const auto& w : m_devTools)
    if (w->ShownBrowser()) out.push_back(w->ShownBrowser());
  return out;
}

HWND CCefClientHandler::DevToolsWindowOf(const browser::BrowserPtr& devtools) const {
  for (const auto& w : m_devTools)
    if (w->Shows(devtools)) return w->GetHWND();
  return 0;
}

void CCefClientHandler::ForgetDevTools(const browser::BrowserPtr& devtools) {
  // Called from the engine's report, never from inside the window's own handling.
  for (auto it = m_devTools.begin(); it != m_devTools.end(); ++it)
    if ((*it)->Shows(devtools) || (*it)->Expects(devtools)) {
      // Only the first matching window is erased, and returning at once keeps the erased iterator
      // from being used.
      m_devTools.erase(it);
      return;
    }
}
