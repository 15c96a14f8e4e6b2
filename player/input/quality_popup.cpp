/*
 * Runs the picture-quality popup. InitWindow reads the stored level and selects its option. A
 * newly selected option posts WM_QUALITY_PICKED to the popup itself, and HandleCustomMessage
 * forwards a changed level to the owner, stores it and closes. The popup holds the mouse capture
 * from OpenQualityPopup on, so a press outside its client area also arrives here and closes it
 * without a change.
 */
#include "player/input/quality_popup.h"

#include <cstdlib>
#include <string>

#include "foundation/settings_db.h"
#include "foundation/window_messages.h"
#include "platform/text/codepage.h"
#include "platform/ui/input.h"

namespace {

constexpr const char16_t* kQualityKey = u"key_setimg_qt";
constexpr DWORD kPopupStyle = 0x90880000;  // popup, visible, border, system menu
constexpr DWORD kPopupExStyle = 0x100;

// Maps an option's control name to its level; any other name, the automatic option included, gives
// kQualityAuto.
int ChoiceOfOption(const CDuiString& name) {
  if (name == u"hd_option") return kQualityHigh;
  if (name == u"normal_option") return kQualityNormal;
  if (name == u"ultrafast_option") return kQualityFastest;
  return kQualityAuto;
}

}  // namespace

int ReadStoredQuality() {
  std::string text = codepage::Utf16ToUtf8(GetDbValue(kSettingsTable, kQualityKey).str());
  if (text.empty()) text = "0";
  // strtol stops at the first non-digit, so "2x" gives 2 and text without a leading number gives
  // 0.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

void CImageQtSetWnd::InitWindow() {
  int stored = ReadStoredQuality();
  optNormal = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(u"normal_option"));
  optFast = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(u"ultrafast_option"));
  optHd = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(u"hd_option"));
  optAuto = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(u"auto_option"));
  // A level that the popup never writes counts as automatic, so opening the popup does not
  // reconnect the session.
  currentChoice = stored >= kQualityAuto && stored <= kQualityHigh ? stored : kQualityAuto;
  // A control that FindControl did not find leaves its pointer null, and the check below then
  // selects nothing.
  COptionUI* option = currentChoice == kQualityFastest  ? optFast
                      : currentChoice == kQualityNormal ? optNormal
                      : currentChoice == kQualityHigh   ? optHd
                                                        : optAuto;
  if (option) option->Selected(true);
}

void CImageQtSetWnd::Notify(TNotifyUI& msg) {
  WindowImplBase::Notify(msg);
  if (msg.sType == u"selectchanged" && msg.pSender) {
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    if (option && !option->IsSelected()) return;  // the option that lost the selection
    // The level is posted rather than acted on here, so HandleCustomMessage handles it once this
    // notification has returned.
    PostMessage(WM_QUALITY_PICKED, static_cast<WPARAM>(ChoiceOfOption(msg.pSender->GetName())), 0);
  }
}

LRESULT CImageQtSetWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  switch (uMsg) {
    case WM_QUALITY_PICKED: {
      int choice = static_cast<int>(wParam);
      // Picking the level already stored sends nothing and leaves the popup open.
      if (choice != currentChoice) {
        ::PostMessage(ownerWnd, WM_PLAYER_SET_QUALITY, static_cast<WPARAM>(choice), 0);
        if (saveChoice) SetDbValue(kSettingsTable, kQualityKey, CDuiString(codepage::Utf8ToUtf16(std::to_string(choice))));
        Close(0);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // The position comes as signed halves of lParam in client coordinates, so a press left of or
      // above the popup gives negative values that fall outside the client rectangle.
      POINT pt{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
      RECT client;
      ui::GetClientRect(m_hWnd, &client);
      if (!PtInRect(client, pt)) {
        bHandled = TRUE;
        ui::ReleaseCapture();
        Close(1);
      }
      return 0;
    }
    default:
      break;
  }
  // A click outside the popup reaches it too, as long as it holds the capture.
  if (uMsg != WM_PAINT && uMsg != WM_MOUSEMOVE && uMsg != WM_CLOSE && uMsg != WM_DESTROY && uMsg != WM_NCDESTROY &&
      ui::IsWindowVisible(m_hWnd) && ui::GetCapture() != m_hWnd) {
    ui::SetCapture(m_hWnd);
  }
  return 0;
}

CImageQtSetWnd* OpenQualityPopup(HWND owner, const RECT& button) {
  auto* popup = new CImageQtSetWnd(owner);
  // Made hidden, placed, then shown: a window that is hidden again at once makes the window
  // manager take its frame away while the window is being placed.
  if (!popup->Create(owner, u"画质设置", kPopupStyle & ~WS_VISIBLE, kPopupExStyle)) {
    delete popup;
    return nullptr;
  }
  HWND hwnd = popup->GetHWND();
  RECT client;
  ui::GetClientRect(hwnd, &client);
  const long w = RectWidth(client), h = RectHeight(client);
  // Centred on the button and resting on its top: with a button spanning x 100 to 220 at top 700
  // and an 80 by 150 popup, x = 100 + (120 - 80) / 2 = 120 and y = 700 - 150 = 550.
  const long x = button.left + (RectWidth(button) - w) / 2;
  const long y = button.top - h;
  ui::MoveWindow(hwnd, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
  popup->ShowWindow(true, true);
  ui::SetForegroundWindow(hwnd);
  // The capture makes presses outside the popup reach HandleCustomMessage, which closes it.
  ui::SetCapture(hwnd);
  return popup;
}
