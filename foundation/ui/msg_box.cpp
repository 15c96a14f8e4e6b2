#include "foundation/ui/msg_box.h"

#include <algorithm>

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
  if (okOnly)
    if (CControlUI* cancel = m_PaintManager.FindControl(u"btn_cancel")) cancel->SetVisible(false);
  FitMessage();
  CenterWindow();
}

void CMsgBox::FitMessage() {
  RECT wr;
  if (!messageLabel || !ui::GetWindowRect(m_hWnd, &wr)) return;
  // The message's line breaks at the label's width; the label is as wide as the box.
  RECT pad = messageLabel->GetTextPadding();
  ui::FontSpec font = m_PaintManager.GetFont(messageLabel->GetFont());
  long width = RectWidth(wr) - 2 - pad.left - pad.right;
  RECT work = ui::GetWorkArea();
  long most = std::min<long>(kMsgBoxMaxHeight, RectHeight(work) * 2 / 3);
  // Lines past what the tallest box shows change nothing: they are not broken.
  long lineH = std::max(1, ui::LineHeight(font));
  size_t enough = static_cast<size_t>(std::max(1L, most / lineH + 1));
  long lines = static_cast<long>(ui::WrapLines(message.str(), font, static_cast<int>(width), enough).size());
  long needed = lines * lineH + pad.top + pad.bottom;
  long room = RectHeight(wr) - kMsgBoxChromeHeight;
  if (needed <= room) return;
  // Taller by what the text needs, up to a bound; beyond it the text ends with "…".
  long height = std::min(most, RectHeight(wr) + needed - room);
  if (height > RectHeight(wr))
    ui::MoveWindow(m_hWnd, static_cast<int>(wr.left), static_cast<int>(wr.top), static_cast<int>(RectWidth(wr)),
                   static_cast<int>(height));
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

UINT ShowMsgBox(const CDuiString& title, const CDuiString& message, HWND parent, unsigned style) {
  HWND owner = ui::IsNativeWindow(parent) ? parent : 0;
  if (owner && ui::IsIconic(owner)) owner = ui::GetForegroundWindow();
  if (owner && ui::IsIconic(owner)) owner = 0;  // never hide the box behind a minimised window
  CMsgBox* box = new CMsgBox(message, title);
  box->okOnly = (style & kMsgBoxOkOnly) != 0;
  UINT result = MSGBOX_CLOSE;
  UINT exStyle = 0x100 | ((style & kMsgBoxTopmost) ? WS_EX_TOPMOST : 0);  // 0x100: window edge
  if (box->Create(owner, title.GetData(), 0x10CF0000, exStyle)) result = box->ShowModal();
  delete box;
  return result;
}
