#include "player/window/render_player.h"

#include <string>

#include "foundation/app_context.h"
#include "foundation/ini_file.h"
#include "foundation/settings_db.h"
#include "foundation/system_info.h"
#include "foundation/text_convert.h"
#include "foundation/ui/msg_box.h"
#include "foundation/window_messages.h"
#include "foundation/write_log.h"
#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "platform/ui/native_window.h"
#include "platform/ui/renderer_choice.h"
#include "platform/ui/window_placement.h"
#include "player/audio/audio_decoder.h"
#include "player/core/zv_api.h"
#include "player/input/player_controls.h"
#include "player/window/frame_handoff.h"
#include "player/window/monitor.h"
#include "player/window/player_messages.h"
#include "player/window/player_state.h"
#include "player/window/player_toolbar.h"
#include "player/window/player_window_size.h"
#include "player/window/quality.h"
#include "player/window/render_thread.h"
#include "player/window/video_view.h"

namespace {

constexpr DWORD kPlayerStyle = 0x10CF0000;  // visible overlapped window with sizing frame
constexpr DWORD kPlayerExStyle = 0x100;
constexpr const char16_t* kBoxTitle = u"温馨提示";
constexpr const char16_t* kConnectTimeoutText = u"连接超时";
constexpr const char16_t* kIdleTimeoutText = u"设备长时间没有操作已断开连接";
constexpr const char16_t* kNoPictureText = u"无法显示设备画面";

const PlayerSessionBlock& Session() { return GetAppContext()->session; }

// Set once the window object belongs to its window (which deletes it at its end).
bool g_playerOwnedByWindow = false;
// The window whose session runs (from InitWindow to its teardown).
CRenderPlayer* g_sessionWindow = nullptr;

void Post(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (HWND h = g_PlayerHwnd.load()) PostMessage(h, msg, wParam, lParam);
}

}  // namespace

CRenderPlayer::CRenderPlayer() : m_handoff(std::make_unique<FrameHandoff>()) {}

// A window object that goes without its teardown still leaves no thread and no session behind.
CRenderPlayer::~CRenderPlayer() { EndSession(); }

void CRenderPlayer::OnFinalMessage(HWND) {
  if (g_playerOwnedByWindow) delete this;
}

CControlUI* CRenderPlayer::CreateControl(const char16_t* pstrClass) {
  if (std::u16string(pstrClass) == u"MediaPlayer") {
    auto* view = new CWndUI;
    view->SetHandoff(m_handoff.get());
    view->SetInputHook([this](UINT msg, WPARAM wParam, LPARAM lParam) { OnMediaMessage(msg, wParam, lParam); });
    return view;
  }
  return nullptr;
}

void CRenderPlayer::InitWindow() {
  g_playerOwnedByWindow = true;
  g_sessionWindow = this;
  const PlayerSessionBlock& s = Session();
  if (s.idleLimit > 0) g_IdleTimeoutMs = static_cast<uint32_t>(s.idleLimit) * 1000u;
  SetIcon(131);
  CWndShadow::Initialize();
  shadow.CreateShadow(m_hWnd);
  shadow.SetSize(2);
  shadow.SetPosition(0, 0);
  SetPlayerWnd(m_hWnd);
  g_PlayerHwnd = m_hWnd;
  g_PortraitWindow = s.orientation != 0 ? 1 : 0;
  g_Rotated = s.orientation != 0 ? 1 : 0;
  g_VideoRect.Set(RECT{});
  g_LastFrameTick = 0;

  devInfo = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl(u"devinfo"));
  btnQuality = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_qinxi"));
  tab = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(u"tab"));
  media = dynamic_cast<CWndUI*>(m_PaintManager.FindControl(u"media"));
  btnRestore = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_restore"));
  btnMax = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_max"));
  if (btnRestore) btnRestore->SetVisible(false);
  // The window takes the shape of the session's orientation, centred.
  ApplyWindowShape(g_PortraitWindow.load() != 0);
  m_toolbar = std::make_unique<PlayerToolbar>(m_PaintManager.GetRoot());
  FitToolbar();

  CDuiString stored = GetDbValue(kSettingsTable, u"key_setimg_qt");
  PostMessage(WM_PLAYER_SET_QUALITY, static_cast<WPARAM>(ParseStoredQuality(stored.str())), 1);

  if (!m_renderThread.Start(m_hWnd, m_handoff.get())) WriteLog("render thread not started");

  const std::u16string name = SessionText(s.deviceName);
  if (devInfo) devInfo->SetText(CDuiString(u"当前设备 : " + name));
  ArmConnectTimeout();
  ui::SetWindowTitle(m_hWnd, name);

  m_controls = std::make_unique<PlayerControls>(m_hWnd, &m_PaintManager, s);
  m_controls->SetLastInputTick(&g_LastInputTick);
  m_controls->Start();

  CIniFile ini(GetAppDir() + u"cfg.ini");
  CDuiString topmost;
  ini.GetString(u"info", u"p_topmost", topmost);
  if (!topmost.IsEmpty())
    if (auto* option = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(u"ck_topmost")))
      option->Selected(topmost == u"1", true);
}

void CRenderPlayer::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click") OnClick(msg);
  else if (msg.sType == u"selectchanged") OnSelectChanged(msg);
}

void CRenderPlayer::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  // The window's own buttons; the device's toolbar is handled with the player's input.
  if (name == u"btn_close") Close(IDOK);
  else if (name == u"btn_max") SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == u"btn_min") SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == u"btn_restore") PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  else if (name == u"btn_orient") ToggleOrientation();
  else if (m_controls) m_controls->OnClick(msg);
}

void CRenderPlayer::OnSelectChanged(TNotifyUI& msg) {
  if (m_controls) m_controls->OnSelectChanged(msg);
}

void CRenderPlayer::OnMediaMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m_controls) return;
  VideoGeometry geometry;
  geometry.rect = g_VideoRect.Get();
  geometry.rotated = g_Rotated.load() != 0;
  m_controls->OnVideoMouse(msg, wParam, lParam, geometry);
}

bool CRenderPlayer::OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m_controls) return false;
  if (msg == WM_COMMAND) {
    if ((wParam & 0xFFFF) != ID_ACCEL_PASTE) return false;
    m_controls->OnPaste();
    return true;
  }
  return m_controls->OnKeyMessage(msg, wParam, lParam);
}

bool CRenderPlayer::OnCopyData(WPARAM, LPARAM lParam) {
  return m_controls && m_controls->OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
}

void CRenderPlayer::StartSession() {
  if (coreContext) return;
  coreContext = zv_init(&CRenderPlayer::OnCoreEvent);
  if (!coreContext) return;
  const PlayerSessionBlock& s = Session();
  // The credentials go to the core only; they are never written to the log.
  zv_setoption("user", DuiStringToString(CDuiString(SessionText(s.user))).c_str());
  zv_setoption("pass", DuiStringToString(CDuiString(SessionText(s.password))).c_str());
  zv_setoption("control_over_tcp", "0");
  zv_setoption("rtsp_over_tcp", "1");
  zv_setoptInt("live_check_timer", 5);
  zv_setoptInt("port_ctrl", s.controlPort);
  zv_setoptInt("auth", 1);
  SetPlayArg();
  char url[512];
  snprintf(url, sizeof url, "rtsp://%s:%d/desktop", DuiStringToString(CDuiString(SessionText(s.host))).c_str(),
           s.rtspPort);
  const std::vector<sockaddr_in>* routes = GetRouteAddresses();
  void* routeList = const_cast<std::vector<sockaddr_in>*>(routes);
  zv_start(url, routes ? &routeList : nullptr);
}

int CRenderPlayer::OnCoreEvent(int event, const void* data, int size) {
  switch (event) {
    case ZV_EVENT_VIDEO_FORMAT:
      if (data && size >= static_cast<int>(sizeof(ZvVideoFormatEvent))) {
        const auto* f = static_cast<const ZvVideoFormatEvent*>(data);
        PushSdlUserEvent(kRenderPictureSize, f->width, f->height);
      }
      return 0;
    case ZV_EVENT_VIDEO_FRAME:
      g_LastFrameTick = MonotonicMs();
      PushSdlUserEvent(kRenderPicture, 0, 0);
      return 0;
    case ZV_EVENT_AUDIO_OPEN:
      if (!data || size != static_cast<int>(sizeof(ZvAudioOpenEvent))) return -1;
      return AudioDecoderOpen(*static_cast<const ZvAudioOpenEvent*>(data));
    case ZV_EVENT_AUDIO_CLOSE:
      AudioDecoderClose();
      return 0;
    case ZV_EVENT_VIDEO_CLOSE:
      // The core frees the pipe when this returns: every buffer must be back by then.
      PushSdlUserEvent(kRenderVideoClosed, 0, 0);
      while (IsRenderThreadRunning())
        if (g_VideoClosedEvent.Wait(100)) break;
      return 0;
    case ZV_EVENT_CTRL_STATUS:
    case ZV_EVENT_RTSP_STATUS:
      if (data && size == static_cast<int>(sizeof(ZvStatusEvent))) {
        const auto* st = static_cast<const ZvStatusEvent*>(data);
        Post(event == ZV_EVENT_CTRL_STATUS ? WM_PLAYER_CTRL_STATUS : WM_PLAYER_RTSP_STATUS,
             static_cast<WPARAM>(st->state), static_cast<LPARAM>(st->detail));
      }
      return 0;
    case ZV_EVENT_COMMAND:
      if (data && size == static_cast<int>(sizeof(ZvCommandEvent))) {
        const auto* c = static_cast<const ZvCommandEvent*>(data);
        if (c->value1 == 1) Post(WM_PLAYER_DEVICE_COMMAND, static_cast<WPARAM>(c->value2), 0);
      }
      return 0;
    default:
      return 0;
  }
}

void CRenderPlayer::SetPlayArg() {
  if (!coreContext) return;
  zv_setoption("playarg", PlayArgForLevel(g_ImageLevel.load()).c_str());
}

void CRenderPlayer::ReconnectSession() {
  zv_reconnect();
  ArmConnectTimeout();
}

void CRenderPlayer::ArmConnectTimeout() {
  SetTimer(m_hWnd, kConnectTimer, kConnectTimeoutMs);
  m_connect = Connect::kAwaitingSize;
}

SIZE CRenderPlayer::VideoChrome() {
  RECT client{};
  CControlUI* root = m_PaintManager.GetRoot();
  if (!tab || !root || !ui::GetClientRect(m_hWnd, &client)) return SIZE{};
  // The layout of the present size: a paint may not have laid it out yet.
  root->SetPos(client);
  const RECT area = tab->GetPos();
  return SIZE{RectWidth(client) - RectWidth(area), RectHeight(client) - RectHeight(area)};
}

PlayerShape CRenderPlayer::Shape(bool portrait) {
  const SIZE chrome = VideoChrome();
  // A window that is not maximised turns the picture exactly when it is the portrait window.
  if (m_picture.cx > 0 && m_picture.cy > 0)
    return PlayerShape{chrome, portrait ? SIZE{m_picture.cy, m_picture.cx} : m_picture};
  // Before the first picture: the proportions of the window the player gives itself.
  return PlayerShape{chrome, portrait ? SIZE{kPortraitWindowWidth - chrome.cx, kPortraitWindowMaxHeight - chrome.cy}
                                      : SIZE{kLandscapeWindowWidth - chrome.cx, kLandscapeWindowHeight - chrome.cy}};
}

RECT CRenderPlayer::OwnRect(bool portrait) {
  const PlayerShape shape = Shape(portrait);
  if (m_cell) return PlaceInCell(*m_cell, shape, SIZE{kPlayerMinWidth, kPlayerMinHeight});
  return OwnPlayerWindowRect(portrait, shape, ui::GetScreenRect(), ui::GetWorkArea());
}

void CRenderPlayer::ApplyWindowShape(bool portrait) {
  const RECT r = OwnRect(portrait);
  ui::MoveWindow(m_hWnd, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(RectWidth(r)),
                 static_cast<int>(RectHeight(r)));
  if (!ui::GetWindowRect(m_hWnd, &m_ownRect)) m_ownRect = RECT{};
}

void CRenderPlayer::TakeCell(const RECT& cell) {
  m_cell = cell;
  const RECT r = OwnRect(g_PortraitWindow.load() != 0);
  const int x = static_cast<int>(r.left), y = static_cast<int>(r.top);
  const int w = static_cast<int>(RectWidth(r)), h = static_cast<int>(RectHeight(r));
  // Topmost and back: the window comes on top of every other window.
  ui::SetWindowPos(m_hWnd, ui::HWND_TOPMOST, x, y, w, h, ui::SWP_SHOWWINDOW);
  ui::SetWindowPos(m_hWnd, ui::HWND_NOTOPMOST, x, y, w, h, ui::SWP_SHOWWINDOW);
  if (!ui::GetWindowRect(m_hWnd, &m_ownRect)) m_ownRect = RECT{};
}

bool CRenderPlayer::HasOwnRect() const {
  RECT now{};
  return !ui::IsZoomed(m_hWnd) && !ui::IsIconic(m_hWnd) && ui::GetWindowRect(m_hWnd, &now) &&
         now.left == m_ownRect.left && now.top == m_ownRect.top && now.right == m_ownRect.right &&
         now.bottom == m_ownRect.bottom;
}

void CRenderPlayer::ToggleOrientation() {
  if (!ui::IsZoomed(m_hWnd)) {
    const bool portrait = g_PortraitWindow.load() == 0;
    m_cell.reset();  // the turned window takes the player's own size, not its old cell
    ApplyWindowShape(portrait);
    g_PortraitWindow = portrait ? 1 : 0;
  }
  g_Rotated = g_Rotated.load() ? 0 : 1;
  if (media) media->Invalidate();
}

void CRenderPlayer::NotifyDeviceBusy(int code) {
  ::SendMessage(GetAppContext()->hMainWnd, WM_DEVICE_BUSY, static_cast<WPARAM>(code), 0);
  Close(static_cast<UINT>(code));
}

void CRenderPlayer::OnQuality(int choice, bool rememberOnly) {
  const QualityLevel q = QualityForChoice(choice);
  g_ImageLevel = q.level;
  if (m_toolbar) m_toolbar->SetLabel(u"btn_qinxi", q.text);
  SetPlayArg();
  if (rememberOnly) return;
  ReconnectSession();
  ::PostMessage(GetAppContext()->hMainWnd, WM_PLAYER_SET_QUALITY, static_cast<WPARAM>(choice), 0);
}

void CRenderPlayer::FitToolbar() {
  RECT client;
  if (m_toolbar && ui::GetClientRect(m_hWnd, &client)) m_toolbar->Fit(RectWidth(client));
}

void CRenderPlayer::OnPictureSize(int width, int height) {
  // A window where the player put itself (or "arrange" put it) follows the picture's proportions;
  // one that the user moved, sized or maximised keeps its size. The smallest size stays the
  // skin's (kPlayerMinWidth x kPlayerMinHeight) whatever the picture's: tiled players must be
  // able to take it.
  const bool follow = HasOwnRect() && (width != m_picture.cx || height != m_picture.cy);
  m_picture = SIZE{width, height};
  if (follow) ApplyWindowShape(g_PortraitWindow.load() != 0);
  if (media && media->PreparePicture(width, height)) return;
  // Without a texture no picture can be shown: the thread ends and the user is told.
  m_renderThread.Stop();
  HWND self = m_hWnd;
  ShowMsgBox(kBoxTitle, kNoPictureText, self);
}

void CRenderPlayer::OnVideoReady() {
  if (tab) tab->SelectItem(1);
  connectedTick = MonotonicMs();
  // Pictures that arrive from now on belong to the session that sized the picture (those of a
  // session that a reconnect ended came before its close).
  if (m_connect == Connect::kAwaitingSize) m_connect = Connect::kAwaitingPicture;
  m_monitor.Start(m_hWnd);
}

void CRenderPlayer::OnPictureArrived() {
  if (m_connect != Connect::kAwaitingPicture) return;
  m_connect = Connect::kUp;
  KillTimer(m_hWnd, kConnectTimer);
}

void CRenderPlayer::OnVideoStopped() {
  // Seconds the picture was shown.
  const uint64_t seconds = connectedTick ? (MonotonicMs() - connectedTick) / 1000 : 0;
  SendUsageStat(u"ctrl_len", CDuiString(codepage::Utf8ToUtf16(std::to_string(seconds))));
  // A session ended for good leaves no "connecting" page behind its box.
  if (tab && !m_closing) tab->SelectItem(0);
  if (media) media->ReleasePicture();
}

void CRenderPlayer::ShowBoxAndClose(const char16_t* text) {
  if (m_closing) return;
  m_closing = true;
  HWND self = m_hWnd;
  ShowMsgBox(kBoxTitle, text, self);
  // The window may have gone while the box was up (the object stays until this handler returns).
  if (ui::IsNativeWindow(self)) ::PostMessage(self, WM_CLOSE, 0, 0);
}

void CRenderPlayer::OnIdleTimeout() {
  if (m_closing) return;
  WriteLog("空闲超时 %s", DuiStringToString(CDuiString(SessionText(Session().deviceId))).c_str());
  // The box tells the user the device has been disconnected: it is, before the box shows, so an
  // unattended player holds neither the device nor the network while nobody answers.
  KillTimer(m_hWnd, kConnectTimer);
  EndSession();
  ShowBoxAndClose(kIdleTimeoutText);
}

void CRenderPlayer::EndSession() {
  if (m_controls) m_controls->Stop();  // the text thread
  if (coreContext) {
    // The core first: once it has stopped, none of its callbacks reaches this window.
    zv_stop();
    zv_deinit(coreContext);
    coreContext = nullptr;
  }
  m_renderThread.Stop();
  m_monitor.Stop();
  if (g_sessionWindow == this) g_sessionWindow = nullptr;
}

void CRenderPlayer::Teardown() {
  KillTimer(m_hWnd, kConnectTimer);
  EndSession();
  if (media) {
    WriteLog("%s", media->StatsSummary(PicturesReceived()).c_str());
    media->ReleasePicture();
  }
  g_PlayerHwnd = 0;
  PostQuitMessage(0);
}

LRESULT CRenderPlayer::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  switch (uMsg) {
    case WM_PLAYER_RENDERER_READY:
      StartSession();
      break;
    case WM_PLAYER_PICTURE_SIZE:
      OnPictureSize(static_cast<int>(wParam), static_cast<int>(lParam));
      break;
    case WM_PLAYER_VIDEO_READY:
      OnVideoReady();
      break;
    case WM_PLAYER_PICTURE_READY:
      if (media) media->UploadPicture();
      OnPictureArrived();
      break;
    case WM_PLAYER_NOTICE:
      if (media) media->Invalidate();
      break;
    case WM_PLAYER_VIDEO_STOPPED:
      OnVideoStopped();
      break;
    case WM_PLAYER_SET_QUALITY:
      OnQuality(static_cast<int>(wParam), lParam != 0);
      break;
    case WM_PLAYER_IDLE_TIMEOUT:
      OnIdleTimeout();
      break;
    case WM_PLAYER_RESEND_PLAYARG:
      SetPlayArg();
      ReconnectSession();
      break;
    case WM_PLAYER_ARRANGE: {
      RECT cell{};
      if (UnpackCell(wParam, lParam, &cell) && !ui::IsZoomed(m_hWnd)) TakeCell(cell);
      break;
    }
    case WM_PLAYER_RTSP_STATUS:
    case WM_PLAYER_CTRL_STATUS:
    case WM_PLAYER_DEVICE_COMMAND:
      // The window's shape follows the session block and the toolbar only, never the device's
      // reports.
      break;
    case WM_TIMER:
      if (wParam == kConnectTimer) {
        KillTimer(m_hWnd, kConnectTimer);
        WriteLog("连接超时 %s", DuiStringToString(CDuiString(SessionText(Session().deviceId))).c_str());
        ShowBoxAndClose(kConnectTimeoutText);
        bHandled = TRUE;
      }
      break;
    case WM_SIZE:
      FitToolbar();
      if (btnRestore && btnMax && wParam != SIZE_MINIMIZED) {
        const bool maximized = wParam == SIZE_MAXIMIZED;
        btnRestore->SetVisible(maximized);
        btnMax->SetVisible(!maximized);
      }
      break;
    case WM_PASTE:
      ShowMsgBox(u"", u"", m_hWnd);
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_COMMAND:
      if (OnKeyMessage(uMsg, wParam, lParam)) bHandled = TRUE;
      break;
    case WM_COPYDATA:
      if (OnCopyData(wParam, lParam)) bHandled = TRUE;
      break;
    case WM_DESTROY:
      Teardown();
      break;
    default:
      break;
  }
  return 0;
}

void EndPlayerSession() {
  if (g_sessionWindow) g_sessionWindow->EndSession();
}

HWND CreatePlayerWindow() {
  const std::u16string name = SessionText(GetAppContext()->session.deviceName);
  // Before the first window: where OpenGL would draw on the processor, SDL's software renderer
  // shows the pictures at a fraction of the cost.
  ui::PreferSoftwareRendererWithoutGpu();
  auto* player = new CRenderPlayer();
  HWND hwnd = player->Create(0, name.c_str(), kPlayerStyle, kPlayerExStyle, 0, 0, kLandscapeWindowWidth,
                             kLandscapeWindowHeight);
  if (!hwnd) {
    if (!g_playerOwnedByWindow) delete player;
    return 0;
  }
  player->ShowWindow(true, true);
  return hwnd;
}
