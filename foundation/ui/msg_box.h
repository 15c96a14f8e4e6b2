// CMsgBox and ShowMsgBox: the program's modal message box (skin "msgbox.xml": "text_title",
// "text_msg", "btn_ok", "btn_cancel", "btn_close").
#pragma once
#include "foundation/ui/wnd_shadow.h"
#include "platform/ui/window_impl_base.h"

// Results of the box.
constexpr UINT MSGBOX_CANCEL = 0;
constexpr UINT MSGBOX_OK = 1;
constexpr UINT MSGBOX_CLOSE = 2;
// The most height a box takes for a long message (and at most 2/3 of the work area).
constexpr long kMsgBoxMaxHeight = 560;
// Height of the box without its message: title bar, button row and border of "msgbox.xml".
constexpr long kMsgBoxChromeHeight = 34 + 52 + 2;

class CMsgBox : public WindowImplBase {
 public:
  CMsgBox(const CDuiString& message, const CDuiString& title);
  ~CMsgBox() override;

  const char16_t* GetWindowClassName() const override { return u"CMsgBox"; }
  void OnFinalMessage(HWND hWnd) override {}
  void InitWindow() override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFile() override { return u"msgbox.xml"; }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // Grows the box for a message that its skin's size cannot hold, up to kMsgBoxMaxHeight.
  void FitMessage();

  CDuiString message;
  CDuiString title;
  bool okOnly = false;  // "btn_cancel" hidden: the box only tells
  CLabelUI* titleLabel = nullptr;
  CLabelUI* messageLabel = nullptr;
  CWndShadow shadow;
};

// How a box shows: kMsgBoxTopmost above always-on-top windows too (those of other programs, which
// cannot own it); kMsgBoxOkOnly with its OK button alone.
constexpr unsigned kMsgBoxTopmost = 1u;
constexpr unsigned kMsgBoxOkOnly = 2u;

// Shows a box over parent and returns when it is closed: 1 "btn_ok", 0 "btn_cancel", 2
// "btn_close" or any other close. UI thread only (elsewhere it shows nothing and returns 2). A
// parent that is not a window of this process does not own the box.
UINT ShowMsgBox(const CDuiString& title, const CDuiString& message, HWND parent, unsigned style = 0);
