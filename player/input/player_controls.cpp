/*
 * Routes the player window's messages to the input parts and the device requests. Mouse messages
 * go to PointerInput, and keys go through KeyInput's decisions to command messages, the text queue
 * or a clipboard request. Toolbar clicks become device keys, a screenshot, arranging, the quality
 * popup or menu requests. PointerInput and TextInput are built from m_sender, which is declared
 * before them so it is initialised first. Requests run in the background and return as
 * WM_COPYDATA, which OnCopyData dispatches by kind.
 */
#include "player/input/player_controls.h"

#include "foundation/app_context.h"
#include "foundation/http_request.h"
#include "foundation/ini_file.h"
#include "foundation/ui/msg_box.h"
#include "foundation/window_messages.h"
#include "foundation/write_log.h"
#include "platform/text/codepage.h"
#include "platform/ui/accelerator.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "player/core/zv_api.h"
#include "player/input/device_exchange.h"
#include "player/input/quality_popup.h"

namespace {

// Shown once per player process.
bool g_SnapNoticeShown = false;

// Posted only to m_noticeWnd, one message per queued notice.
constexpr UINT WM_SHOW_NOTICE = WM_USER + 0x150;

std::string Utf8(const std::u16string& s) { return codepage::Utf16ToUtf8(s); }

}  // namespace

PlayerControls::PlayerControls(HWND window, CPaintManagerUI* manager, const PlayerSessionBlock& session)
    : PlayerControls(window, manager, session, nullptr) {}

PlayerControls::PlayerControls(HWND window, CPaintManagerUI* manager, const PlayerSessionBlock& session,
                               InputSender::Sink sink)
    : m_window(window),
      m_manager(manager),
      m_session(session),
      m_sender(sink ? InputSender(std::move(sink)) : InputSender()),
      m_pointer(m_sender),
      m_text(m_sender) {
  // The session texts are converted to UTF-8 once here, so menu URLs are later built without
  // reading the session block again.
  m_menuSession.localIp = Utf8(SessionText(session.localAddr));
  m_menuSession.hostIp = Utf8(SessionText(session.hostAddr));
  m_menuSession.indexText = Utf8(SessionText(session.idx));
  m_menuSession.rtspPort = session.rtspPort;
  m_noticeWnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    // Each message shows the oldest queued text, so boxes appear in the order Notice was called.
    if (msg == WM_SHOW_NOTICE && !m_notices.empty()) {
      std::u16string text = m_notices.front();
      m_notices.pop_front();
      ShowMsgBox(kNoticeTitle, CDuiString(text), m_window);
    }
    return 0;
  });
}

PlayerControls::~PlayerControls() {
  // The text thread is stopped before the members it sends through are destroyed.
  Stop();
  // The window is destroyed in the body, before m_notices, which its callback reads, is destroyed
  // with the members.
  if (m_noticeWnd) DestroyWindow(m_noticeWnd);  // notices not yet shown go with it
}

bool PlayerControls::Start() { return m_text.Start(); }
void PlayerControls::Stop() { m_text.Stop(); }

void PlayerControls::Notice(const char16_t* text) {
  m_notices.push_back(text);
  // When posting fails the text is removed again, so every queued text has a message on its way.
  if (!m_noticeWnd || !PostMessage(m_noticeWnd, WM_SHOW_NOTICE, 0, 0)) m_notices.pop_back();
}

void PlayerControls::OnVideoMouse(UINT msg, WPARAM wParam, LPARAM lParam, const VideoGeometry& geometry) {
  m_pointer.HandleMouseMessage(msg, wParam, lParam, geometry);
}

bool PlayerControls::OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const int vk = static_cast<int>(wParam);
  KeyDecision d;
  if (msg == WM_KEYDOWN) {
    d = m_keys.OnKeyDown(vk, zv_tick());
  } else if (msg == WM_KEYUP) {
    // On key up the asynchronous state is read, so a chord counts while Ctrl is still held, even
    // after 500 ms.
    d = m_keys.OnKeyUp(vk, zv_tick(), (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0);
  } else if (msg == WM_CHAR) {
    const char16_t unit = static_cast<char16_t>(wParam);
    // WM_CHAR always returns false, so the window still passes the character on.
    if (KeyInput::IsTextUnit(unit, (GetKeyState(VK_CONTROL) & 0x8000) != 0)) m_text.Append(&unit, 1);
    return false;
  } else {
    return false;
  }
  // A command is sent before any clipboard request is started.
  if (d.sendCommand) m_pointer.SendCommandKey(d.commandClass, d.commandCode);
  if (d.request != ClipboardRequest::None) RequestClipboard(d.request == ClipboardRequest::Cut);
  return d.handled;
}

void PlayerControls::OnPaste() {
  std::u16string text;
  if (!ui::GetClipboardText(&text) || text.empty()) return;
  // A text as long as the queue's capacity or longer is refused whole, not cut down.
  if (text.size() >= static_cast<size_t>(kTextQueueCapacity)) {
    ShowMsgBox(kNoticeTitle, kPasteTooLong, m_window);
    return;
  }
  m_text.Append(text.data(), static_cast<int>(text.size()));
}

void PlayerControls::RequestClipboard(bool cut) {
  // The answer returns as WM_COPYDATA of the copy or cut kind, with tag 0.
  HttpGetAsyncEx(m_window, cut ? HTTP_KIND_CLIPBOARD_CUT : HTTP_KIND_CLIPBOARD_COPY, 0, 0,
                 ClipboardRequestUrl(CDuiString(SessionText(m_session.host)), m_session.rtspPort, cut),
                 StringPairList(), false);
}

void PlayerControls::RequestScreenshot() {
  // The session's snapshot address is used as the whole URL.
  HttpGetAsyncEx(m_window, HTTP_KIND_PLAYER_SNAPSHOT, 0, 0, CDuiString(SessionText(m_session.snapAddr)),
                 StringPairList(), false);
}

bool PlayerControls::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return false;
  const CDuiString name = msg.pSender->GetName();
  uint32_t code = 0;
  // Device-key buttons are tried first; their names are those listed for DeviceKeyOfButton.
  if (DeviceKeyOfButton(name.str(), &code)) {
    m_pointer.SendCommandKey(kDeviceKeyClass, code);
  } else if (name == u"btn_snap") {
    RequestScreenshot();
  } else if (name == u"btn_arrange") {
    PostMessage(GetMainWnd(), WM_ARRANGE_PLAYERS, 0, 0);
  } else if (name == u"btn_more") {
    ToggleMoreMenu();
  } else if (name == u"btn_qinxi") {
    RECT r = msg.pSender->GetPos();
    // The button's client rectangle is moved to screen coordinates and keeps its size, so the
    // popup can be placed at the button.
    POINT topLeft = ui::ClientToScreen(m_window, POINT{r.left, r.top});
    RECT onScreen{topLeft.x, topLeft.y, topLeft.x + RectWidth(r), topLeft.y + RectHeight(r)};
    OpenQualityPopup(m_window, onScreen);
  } else if (name == u"btn_close" || name == u"btn_max" || name == u"btn_min" || name == u"btn_restore" ||
             name == u"btn_orient") {
    // Returning false lets the window handle these buttons itself.
    return false;  // the window's own
  } else {
    // Any other control whose user data holds a definition counts as a menu item; without one the
    // click is not handled here.
    std::string definition = DecodeMenuDefinition(msg.pSender->GetUserData());
    if (definition.empty()) return false;
    StartMenuEvent(m_window, definition, m_menuSession);  // its answer is no state answer
  }
  return true;
}

bool PlayerControls::OnSelectChanged(TNotifyUI& msg) {
  if (!msg.pSender || msg.pSender->GetName() != u"ck_topmost") return false;
  // A sender that is not an option control is treated as not selected, so the window stops being
  // topmost.
  auto* option = dynamic_cast<COptionUI*>(msg.pSender);
  const bool top = option && option->IsSelected();
  ui::SetWindowTopmost(m_window, top);
  msg.pSender->SetToolTip(top ? u"取消置顶" : u"置顶");
  // The setting is written on every change.
  CIniFile ini(g_AppDir + u"cfg.ini");
  ini.WriteString(u"info", u"p_topmost", top ? u"1" : u"0");
  return true;
}

void PlayerControls::ToggleMoreMenu() {
  // The flag is toggled before resizing, so a 400-pixel window becomes 440 wide on opening and 400
  // again on closing.
  m_moreMenuOpen = !m_moreMenuOpen;
  RECT r;
  if (ui::GetWindowRect(m_window, &r)) {
    const long width = RectWidth(r) + (m_moreMenuOpen ? kMoreMenuWidth : -kMoreMenuWidth);
    ui::MoveWindow(m_window, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(width),
                   static_cast<int>(RectHeight(r)));
  }
  if (m_manager) {
    if (CControlUI* menu = m_manager->FindControl(u"menu_more")) menu->SetVisible(m_moreMenuOpen);
    // States are queried again on every toggle, closing included.
    QueryMenuStates(m_window, dynamic_cast<CContainerUI*>(m_manager->FindControl(u"list_btn")), m_menuSession);
  }
}

bool PlayerControls::OnCopyData(const COPYDATASTRUCT* cds) {
  HttpResult result;
  // An unreadable payload returns false, so the window can pass the message on.
  if (!GetCopyDataPayload(cds, result)) return false;
  switch (result.kind) {
    case HTTP_KIND_PLAYER_SNAPSHOT: {
      std::string path;
      ScreenshotResult saved =
          SaveScreenshot(GetImageDir(), SessionText(m_session.deviceId), zv_tick(), result.data, &path);
      if (saved != ScreenshotResult::Saved) {
        // Failures are only logged, with the reason and the byte count; no box is shown.
        WriteLog("screenshot not saved: %s (%zu bytes)",
                 saved == ScreenshotResult::Empty      ? "no answer"
                 : saved == ScreenshotResult::TooLarge ? "answer too large"
                 : saved == ScreenshotResult::NotPng   ? "not a PNG picture"
                                                       : "the file cannot be written",
                 result.data.size());
        return true;
      }
      // The notice follows only the first successful save in the process.
      if (!g_SnapNoticeShown) {
        g_SnapNoticeShown = true;
        Notice(kScreenshotSaved);
      }
      return true;
    }
    case HTTP_KIND_CLIPBOARD_COPY:
    case HTTP_KIND_CLIPBOARD_CUT: {
      std::u16string text;
      ClipboardAnswer answer = ParseClipboardAnswer(result.data, &text);
      if (answer == ClipboardAnswer::Text) {
        ui::SetClipboardText(text);
      } else if (answer != ClipboardAnswer::Empty) {
        WriteLog("device clipboard answer not used (%zu bytes)", result.data.size());
      }
      return true;
    }
    case HTTP_KIND_PLAYER_MENU:
      // The tag carries the item index; a click's kMenuClickTag becomes -1 as an int, and
      // ApplyMenuStateAnswer rejects it.
      if (m_manager)
        ApplyMenuStateAnswer(dynamic_cast<CContainerUI*>(m_manager->FindControl(u"list_btn")),
                             static_cast<int>(result.tag), result.data);
      return true;
    default:
      return false;
  }
}
