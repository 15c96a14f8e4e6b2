// CImageQtSetWnd: the picture-quality popup (skin "huazhi.xml") that the player's toolbar opens
// right above its quality button. Picking a new level stores it under "key_setimg_qt" of the
// settings table, posts WM_PLAYER_SET_QUALITY (level, 0) to the player window and closes; a click
// outside the popup closes it without a change.
//
//   OpenQualityPopup(playerHwnd, buttonRectOnScreen);   // the popup deletes itself when gone
//
// Threads: UI thread only.
#pragma once
#include "foundation/ui/wnd_shadow.h"
#include "platform/ui/window_impl_base.h"

// Posted by the popup to itself with the picked level in wParam.
constexpr UINT WM_QUALITY_PICKED = 0x500;

// The levels, as stored and as sent to the player window.
constexpr int kQualityAuto = 0, kQualityFastest = 1, kQualityNormal = 2, kQualityHigh = 3;

class CImageQtSetWnd : public WindowImplBase {
 public:
  explicit CImageQtSetWnd(HWND owner) : ownerWnd(owner) {}

  const char16_t* GetWindowClassName() const override { return u"CImageQtSetWnd"; }
  void OnFinalMessage(HWND hWnd) override { delete this; }
  void InitWindow() override;
  CDuiString GetSkinFile() override { return u"huazhi.xml"; }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(TNotifyUI& msg) override;

  HWND ownerWnd = 0;
  CWndShadow shadow;  // never created: the popup has no drop shadow
  COptionUI* optNormal = nullptr;
  COptionUI* optFast = nullptr;
  COptionUI* optHd = nullptr;
  COptionUI* optAuto = nullptr;
  int currentChoice = 0;  // the stored level when the popup opened (out of range: automatic)
  int saveChoice = 1;     // a new level is written to the settings database
};

// The stored level: "key_setimg_qt" read as its leading decimal number ("" and text without one
// give 0).
int ReadStoredQuality();
// Creates the popup owned by `owner`, centred above the button (screen coordinates) and shown with
// the focus; null when the window could not be made.
CImageQtSetWnd* OpenQualityPopup(HWND owner, const RECT& buttonOnScreen);
