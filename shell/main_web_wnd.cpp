/*
 * Implements the program's main web window. On initialisation it reads cfg.ini for the start page,
 * the console-echo flag, the discovery address and the topmost state, then builds LocalServices
 * and opens the first browser. Requests from pages, browsers and player processes arrive in
 * HandleCustomMessage; messages from other processes are accepted only for the player kinds and
 * only from this program's own players. Closing goes through the browsers first: CloseBrowsers
 * asks the engine to close them and arms a fallback timer, and Shutdown, which runs once, closes
 * the players, stops the local services and posts quit.
 */
#include "shell/main_web_wnd.h"

#include <json/json.h>

#include <memory>
#include <string>

#include "foundation/app_context.h"
#include "foundation/encoding.h"
#include "foundation/http_result.h"
#include "foundation/system_info.h"
#include "foundation/ini_file.h"
#include "foundation/text_convert.h"
#include "foundation/ui/msg_box.h"
#include "foundation/window_messages.h"
#include "foundation/write_log.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"
#include "platform/ui/controls.h"
#include "platform/ui/window_placement.h"
#include "shell/cef/browser_messages.h"
#include "shell/cef/cef_webkit_ui.h"
#include "shell/dev_info.h"
#include "shell/page_script.h"
#include "shell/player_arrangement.h"
#include "shell/player_launch.h"

// Set in InitWindow, and used again for reloads and for the account page.
CDuiString g_StartUrl;

namespace {

// The start page when cfg.ini names none: a page of the program's own that says so.
constexpr const char16_t* kBuiltInStartPage =
    u"data:text/html;charset=utf-8,<html><body style='font-family:sans-serif'>"
    u"<p>cfg.ini [info] url is empty.</p></body></html>";

constexpr const char16_t* kTitle = u"温馨提示";

// The default discovery address.
constexpr const char16_t* kBroadcastAddress = u"255.255.255.255";

CDuiString CfgPath() { return GetExeDir() + u"/cfg.ini"; }

std::string Utf8(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }

// For example, ("ZV_DevOffline('", 7, "')") gives "ZV_DevOffline('7')". Decimal digits and a minus
// sign are ASCII, so each char maps directly to a char16_t.
CDuiString Format(const char16_t* prefix, int number, const char16_t* suffix) {
  std::u16string out(prefix);
  for (char c : std::to_string(number)) out += static_cast<char16_t>(c);
  return CDuiString(out + suffix);
}

}  // namespace

CDuiString GetExeDir() { return CDuiString(codepage::Utf8ToUtf16(GetModuleDir())); }

// Registers itself as g_MainWebWnd. The destructor clears that pointer only if it still points to
// this window.
MainWebWnd::MainWebWnd() : m_strDiscoveryAddr(kBroadcastAddress) {
  g_MainWebWnd = this;
  m_msgBox = [](const CDuiString& title, const CDuiString& text, HWND parent) { return ShowMsgBox(title, text, parent); };
}

MainWebWnd::~MainWebWnd() {
  if (g_MainWebWnd == this) g_MainWebWnd = nullptr;
}

UINT MainWebWnd::ShowBox(const CDuiString& text) { return m_msgBox(kTitle, text, m_hWnd); }

// Only the "CEFWebkitBrowser" class is built here, and every other class returns null. The window
// keeps a raw pointer to that control.
CControlUI* MainWebWnd::CreateControl(const char16_t* pstrClass) {
  if (CDuiString(pstrClass).CompareNoCase(u"CEFWebkitBrowser") != 0) return nullptr;
  m_pWebkit = new CCEFWebkitUI(m_hWnd);
  return m_pWebkit;
}

void MainWebWnd::InitWindow() {
  SetIcon(131);
  CenterWindow();
  m_shadow.CreateShadow(m_hWnd);
  m_shadow.SetSize(16);
  m_shadow.SetPosition(0, 5);
  m_shadow.color = (4 << 16) | (5 << 8) | 23;  // red 23, green 5, blue 4 (0x00BBGGRR)
  m_shadow.SetDarkness(70);
  m_shadow.SetSharpness(50);
  SetMainWnd(m_hWnd);
  // SIGTERM and SIGINT close the window in order, as its close button does.
  ui::SetMainWindow(m_hWnd, WM_MAIN_SHUTDOWN);

  CIniFile ini(CfgPath());
  CDuiString url, menu, ip, topmost;
  ini.GetString(u"info", u"url", url);
  ini.GetString(u"info", u"menu", menu);
  ini.GetString(u"info", u"ip", ip);
  // An empty url opens the built-in page that says so.
  g_StartUrl = url.IsEmpty() ? CDuiString(kBuiltInStartPage) : url;
  m_bMenu = menu == u"1";
  m_strDiscoveryAddr = ip.IsEmpty() ? CDuiString(kBroadcastAddress) : ip;
  // The services exist before the first browser is created, so anything the first page calls finds
  // them.
  CreateLocalServices();
  if (m_pWebkit) m_pWebkit->CreateBrowser(g_StartUrl);
  ini.GetString(u"info", u"m_topmost", topmost);
  // The topmost state is applied only when cfg.ini has the key.
  if (!topmost.IsEmpty())
    if (auto* option = static_cast<COptionUI*>(m_PaintManager.FindControl(u"ck_topmost")))
      option->Selected(topmost == u"1", true);
}

void MainWebWnd::Notify(TNotifyUI& msg) {
  // Every timer notification goes to DiscoveryTick, which matches it by sender and id. The base
  // handler runs after it.
  if (msg.sType == u"timer") {
    DiscoveryTick(msg);
  } else if (msg.sType == u"selectchanged" && msg.pSender && msg.pSender->GetName() == u"ck_topmost") {
    OnTopmostChanged(static_cast<COptionUI*>(msg.pSender)->IsSelected());
  }
  WindowImplBase::Notify(msg);
}

void MainWebWnd::OnTopmostChanged(bool topmost) {
  // The window keeps its position and size. The new state is written to cfg.ini on every change.
  ui::SetWindowPos(m_hWnd, topmost ? ui::HWND_TOPMOST : ui::HWND_NOTOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  if (CControlUI* option = m_PaintManager.FindControl(u"ck_topmost")) option->SetToolTip(topmost ? u"取消置顶" : u"置顶");
  CIniFile(CfgPath()).WriteString(u"info", u"m_topmost", topmost ? u"1" : u"0");
}

void MainWebWnd::OnClick(TNotifyUI& msg) {
  CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  // The close button closes the browsers, not the window itself.
  if (name == u"btn_close") CloseBrowsers();
  else if (name == u"btn_min") PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == u"btn_max") SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == u"btn_restore") SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  WindowImplBase::OnClick(msg);
}

void MainWebWnd::CloseBrowsers() {
  // This does nothing when the control is already gone or the engine is already closing, so
  // repeated clicks do not close the browsers twice.
  if (!m_pWebkit || m_pWebkit->clientHandler->IsClosing()) return;
  m_pWebkit->CloseAllBrowsers();
  // The control stays in the layout until the window goes; from here on it is not used.
  m_pWebkit = nullptr;
  // An engine that never reports its browsers closed does not keep the program alive.
  if (!m_shutdownDone) SetTimer(m_hWnd, WM_MAIN_SHUTDOWN, kShutdownWaitMs);
}

// A window that a page asked for (the user clicked for it) opens as a new browser of the control,
// up to the bound.
void MainWebWnd::OpenPopup(const CDuiString& url) {
  if (!m_pWebkit) return;
  // Beyond kMaxBrowsers the popup is refused and only logged.
  if (m_pWebkit->BrowserCount() >= kMaxBrowsers) {
    // Only the page shown takes the user's clicks, so it is the one that asked.
    m_pWebkit->clientHandler->LogRefusedPopup(m_pWebkit->ShownBrowser(), Utf8(url), "浏览器数已达上限");
    return;
  }
  m_pWebkit->CreateBrowser(url);
}

void MainWebWnd::OnSize(WPARAM sizeType) {
  int type = static_cast<int>(sizeType);
  // The max and restore buttons swap only when the size type changes to maximized or restored. A
  // minimize is recorded, so a later restore applies the swap again.
  if (type != m_nLastSizeType && (sizeType == SIZE_MAXIMIZED || sizeType == SIZE_RESTORED) && m_PaintManager.GetRoot()) {
    CControlUI* max = m_PaintManager.FindControl(u"btn_max");
    CControlUI* restore = m_PaintManager.FindControl(u"btn_restore");
    if (max) max->SetVisible(sizeType == SIZE_RESTORED);
    if (restore) restore->SetVisible(sizeType == SIZE_MAXIMIZED);
  }
  m_nLastSizeType = type;
}

bool MainWebWnd::FromOwnPlayer() const {
  // A message from this process itself, or from the process id of a registered player.
  return !IsMessageFromOtherProcess() || IsPlayerProcessId(static_cast<pid_t>(GetMessageSenderProcessId()));
}

LRESULT MainWebWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  switch (uMsg) {
    case WM_CLOSE:
      // WM_CLOSE is swallowed here.
      bHandled = TRUE;  // the window closes through its browsers only
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_SIZE:
      OnSize(wParam);
      break;
    case WM_MAIN_SHUTDOWN:
      // Only this process may ask. The first request closes the browsers, and a request that comes
      // after that shuts down directly.
      if (IsMessageFromOtherProcess()) break;
      if (m_pWebkit && !m_pWebkit->clientHandler->IsClosing()) CloseBrowsers();
      else Shutdown();
      break;
    case WM_TIMER:
      if (wParam == WM_MAIN_SHUTDOWN) {
        KillTimer(m_hWnd, WM_MAIN_SHUTDOWN);
        Shutdown();
      }
      break;
    case WM_BROWSER_LOAD_START:
    case WM_BROWSER_LOAD_END:
    case WM_BROWSER_TITLE:
      TakeBrowserText(lParam);
      break;
    case WM_BROWSER_NAVIGATE:
      if (auto url = TakeBrowserText(lParam)) OpenPopup(*url);
      break;
    case WM_BROWSER_CREATED:
      if (m_pWebkit) m_pWebkit->SelectBrowser(static_cast<int>(wParam));
      break;
    case WM_BROWSER_CLOSED:
      if (IsMessageFromOtherProcess()) break;
      // wParam 5 only minimizes the window, and any other value closes everything.
      if (wParam == 5) {
        ui::ShowWindow(m_hWnd, SW_MINIMIZE);
        break;
      }
      CloseBrowsers();
      Shutdown();
      break;
    case WM_BROWSER_RELOAD:
      if (m_pWebkit) m_pWebkit->LoadURL(g_StartUrl);
      break;
    case WM_PLAYER_LAUNCH_FAILED:
      if (!FromOwnPlayer()) break;
      WriteLog("启动失败错误码:%d", static_cast<int>(wParam));
      // 4 is kLaunchTimedOut from the launch reader. Any other code, including 6 from StartDevice,
      // counts as a plain failure.
      ShowBox(wParam == 4 ? u"启动超时" : u"启动失败");
      break;
    case WM_DEVICE_BUSY:
      if (!FromOwnPlayer()) break;
      // The message is posted again with lParam 1, so a player that sent it gets its answer before
      // the box appears.
      if (lParam == 0) {
        // A sending player gets its answer at once; the box comes from the posted copy.
        PostMessage(WM_DEVICE_BUSY, wParam, 1);
      } else {
        ShowBox(u"服务端繁忙,请稍候再试");
        PageDevOffline(static_cast<int>(wParam));
      }
      break;
    case WM_PLAYER_REGISTER:
      if (!FromOwnPlayer()) break;
      RegisterPlayer(static_cast<HWND>(wParam));
      break;
    case WM_PLAYER_IDLE_QUERY: {
      if (IsMessageFromOtherProcess()) break;
      // wParam carries a heap string that becomes owned here and is freed when the case ends.
      // Messages from other processes are rejected before it is taken.
      std::unique_ptr<CDuiString> name(reinterpret_cast<CDuiString*>(wParam));
      HWND player = static_cast<HWND>(lParam);
      std::u16string text = u"设备" + (name ? name->str() : std::u16string()) + u"长时间没有操作已断开连接,是否重新连接？";
      // OK asks the player to reconnect, and any other answer closes it.
      if (ShowBox(CDuiString(text)) == MSGBOX_OK) ::PostMessage(player, WM_PLAYER_RECONNECT, 0, 0);
      else ::PostMessage(player, WM_CLOSE, 0, 0);
      break;
    }
    case WM_ARRANGE_PLAYERS:
      if (!FromOwnPlayer()) break;
      ArrangePlayerWindows(0);
      break;
    case WM_COPYDATA: {
      HttpResult result;
      // GetCopyDataPayload takes a record only from this process.
      if (wParam != 100 && GetCopyDataPayload(reinterpret_cast<const COPYDATASTRUCT*>(lParam), result))
        ShowBox(CDuiString(u"设备" + result.text.str() + u"长时间没有操作已断开连接"));
      break;
    }
    default:
      break;
  }
  return 0;
}

void MainWebWnd::Shutdown() {
  // Shutdown runs once, whether it is reached from a message, the fallback timer or a closed
  // browser.
  if (m_shutdownDone) return;
  m_shutdownDone = true;
  KillTimer(m_hWnd, WM_MAIN_SHUTDOWN);
  WriteLog("主窗口关闭");
  ::CloseAllPlayers();
  if (m_services) m_services->Shutdown();  // the helper and whatever it started
  PostQuitMessage(0);
}

void MainWebWnd::AskPlayersToClose() {
  for (HWND player : m_playerWindows) ::PostMessage(player, WM_CLOSE, 0, 0);
}

void MainWebWnd::RegisterPlayer(HWND player) {
  // The new player is appended, windows that no longer exist are dropped, and each living player
  // and the new one learn of each other. For example, with [A, dead B], registering C tells A
  // about C, keeps [A, C], and then tells C about A.
  m_playerWindows.push_back(player);
  std::vector<HWND> kept;
  for (HWND h : m_playerWindows) {
    if (!IsWindow(h)) continue;
    if (h != player) ::PostMessage(h, WM_PLAYER_REGISTER, static_cast<WPARAM>(player), 0);
    kept.push_back(h);
  }
  m_playerWindows = kept;
  for (HWND h : m_playerWindows)
    if (h != player) ::PostMessage(player, WM_PLAYER_REGISTER, static_cast<WPARAM>(h), 0);
}

void MainWebWnd::StartDevice(const CDuiString& json) {
  JsonMap map;
  Json::Value root;
  std::string error;
  // A text that is no JSON object is an error like an empty one.
  if (!GetJsonMap(json, map, true) || !ReadJson(DuiStringToString(json), root, &error) || !root.isObject()) {
    ShowBox(u"获取数据错误");
    return;
  }
  CDuiString code = map[u"code"];
  // The service sends the code as a text or as a number (whose text ends with a line feed).
  if (code != u"200" && code != u"200\n") return;
  CDevInfo device(map[u"data"]);
  // At most one player runs per device id.
  if (IsPlayerRunning(device.m_strId)) return;
  ProcessPtr player = device.LaunchPlayerProcess();
  if (!player) {
    // Code 6 is posted from this process, so FromOwnPlayer accepts it.
    PostMessage(WM_PLAYER_LAUNCH_FAILED, 6, 0);
    return;
  }
  RecordPlayerProcess(device.m_strId, player);
}

void MainWebWnd::CloseAllPlayers() { ::CloseAllPlayers(); }

void MainWebWnd::ArrangePlayerWindows(int columns) { TilePlayerWindows(m_playerWindows, columns); }

void MainWebWnd::SetAccountInfo(const CDuiString& json) {
  m_accountMap.clear();
  // The whole account map is replaced.
  GetJsonMap(json, m_accountMap, false);
}

void MainWebWnd::LoadAccountPage() {
  if (!m_pWebkit) return;
  auto param = [this](const char16_t* name) {
    // Each value is URL-encoded as UTF-8. A missing key reads as an empty value, and operator[]
    // inserts it into the map.
    return CDuiString(codepage::Utf8ToUtf16(UrlEncode(Utf8(m_accountMap[name]))));
  };
  m_pWebkit->LoadURL(g_StartUrl + u"?id=" + param(u"id") + u"&token=" + param(u"token") + u"&nick=" + param(u"nick"));
}

void MainWebWnd::RunPageScript(const CDuiString& script) {
  if (!m_pWebkit) return;
  // Scripts go only to browser id 1, the first browser the control created.
  if (browser::BrowserPtr first = m_pWebkit->GetBrowser(1)) first->ExecuteJavaScript(Utf8(script));
}

void MainWebWnd::EchoToPageConsole(const CDuiString& text) {
  // Echo to the page console happens only when cfg.ini's menu flag is "1".
  if (m_bMenu) RunPageScript(PageCall(u"console.log", text) + u";");
}

void MainWebWnd::PageDevOffline(int code) { RunPageScript(Format(u"ZV_DevOffline('", code, u"')")); }

void MainWebWnd::PageVersion() { RunPageScript(PageCall(u"ZV_Version", kClientVersion)); }

void MainWebWnd::SetIdleSeconds(int seconds) { GetAppContext()->session.idleLimit = seconds; }

void MainWebWnd::SelectBrowser(int browserId) {
  if (m_pWebkit) m_pWebkit->SelectBrowser(browserId);
}

// ---------------------------------------------------------------------------------------------
// Discovery of devices on the local network, the web-server helper, the shared folder, URLs and
// routes: LocalServices carries these out. The periodic tick runs on the browser control's timer
// (armed when the discovery socket opens), the reply poll on the close button's.

void MainWebWnd::CreateLocalServices() {
  LocalServicesHost host;
  host.runPageScript = [this](const CDuiString& script) { RunPageScript(script); };
  host.echoToPageConsole = [this](const CDuiString& text) { EchoToPageConsole(text); };
  // The tick timer is not armed when the browser control is gone.
  host.startTick = [this](int ms) {
    if (m_pWebkit) m_PaintManager.SetTimer(m_pWebkit, kDiscoveryTickTimer, static_cast<UINT>(ms));
  };
  host.startReplyPoll = [this](int ms) {
    if (CControlUI* close = m_PaintManager.FindControl(u"btn_close"))
      m_PaintManager.SetTimer(close, kReplyPollTimer, static_cast<UINT>(ms));
  };
  LocalServicesSettings settings;
  settings.programDir = GetModuleDir();
  settings.discoveryAddress = Utf8(m_strDiscoveryAddr);
  settings.localIp = GetLocalIp();
  settings.tickMs = ReadTickPeriod(CfgPath());
  settings.mainProcessId = GetCurrentProcessId();
  m_services = std::make_unique<LocalServices>(std::move(host), std::move(settings));
}

bool MainWebWnd::OpenDiscoverySocket() { return m_services && m_services->OpenDiscoverySocket(); }

void MainWebWnd::SetToken(const CDuiString& token) {
  if (m_services) m_services->SetToken(token);
  PageVersion();
}

void MainWebWnd::SearchDevice(const CDuiString& address) {
  if (m_services) m_services->SearchDevice(address);
}

void MainWebWnd::ReportDevicesToPage() {
  if (m_services) m_services->ReportDevicesToPage();
}

void MainWebWnd::OpenUrl(const CDuiString& url) {
  if (m_services) m_services->OpenUrl(url);
}

void MainWebWnd::OpenSharedFolder() {
  if (m_services) m_services->OpenSharedFolder();
}

void MainWebWnd::AddRoute(const CDuiString& gateway, const CDuiString& destination) {
  if (m_services) m_services->AddRoute(gateway, destination);
}

void MainWebWnd::DiscoveryTick(TNotifyUI& msg) {
  // After shutdown no timer reaches the services, and a tick counts only when both its sender and
  // its id match.
  if (!m_services || !msg.pSender || m_shutdownDone) return;
  if (msg.pSender == m_pWebkit && msg.wParam == kDiscoveryTickTimer)
    m_services->OnTick();
  else if (msg.pSender->GetName() == u"btn_close" && msg.wParam == kReplyPollTimer)
    m_services->OnReplyPoll();
}
