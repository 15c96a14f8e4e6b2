#include "foundation/ui/msg_box.h"

CMsgBox::CMsgBox(const CDuiString& message_, const CDuiString& title_) : message(message_), title(title_) {}

CMsgBox::~CMsgBox() = default;

void CMsgBox::InitWindow() {
  shadow.CreateShadow(m_hWnd);
  shadow.SetSize(2);
  shadow.SetPosition(0, 0);
  messageLabel = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl(u"text_msg"));
  titleLabel = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl(u"text_title"));
  if (messageLabel) messageLabel->SetText(message);
  if (titleLabel) titleLabel->SetText(title);
  CenterWindow();
}

void CMsgBox::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close") Close(MSGBOX_CLOSE);
  else if (name == u"btn_ok") Close(MSGBOX_OK);
  else if (name == u"btn_cancel") Close(MSGBOX_CANCEL);
}

LRESULT CMsgBox::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  // A double click on the caption does not maximise the box.
  bHandled = uMsg == WM_NCLBUTTONDBLCLK ? TRUE : FALSE;
  return 0;
}

UINT ShowMsgBox(const CDuiString& title, const CDuiString& message, HWND parent) {
  HWND owner = ui::IsNativeWindow(parent) ? parent : 0;
  if (owner && ui::IsIconic(owner)) owner = ui::GetForegroundWindow();
  if (owner && ui::IsIconic(owner)) owner = 0;  // never hide the box behind a minimised window
  CMsgBox* box = new CMsgBox(message, title);
  UINT result = MSGBOX_CLOSE;
  if (box->Create(owner, title.GetData(), 0x10CF0000, 0x100)) result = box->ShowModal();
  delete box;
  return result;
}
