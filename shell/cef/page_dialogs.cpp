#include "shell/cef/page_dialogs.h"

#include <functional>
#include <utility>
#include <vector>

#include "foundation/ui/msg_box.h"
#include "platform/text/codepage.h"
#include "platform/ui/edit_controls.h"
#include "shell/cef/cef_client_handler.h"

namespace {

constexpr const char16_t* kNoSiteTitle = u"此网页";
// The longest answer a prompt takes (UTF-16 units); its default text is cut to it too.
constexpr int kMaxPromptAnswerChars = 2000;

}  // namespace

// The message box, without its modal loop: it answers through onAnswer when it goes (OK with the
// text typed, or Cancel) and deletes itself then. A prompt shows the skin's input row.
class CPageDialogBox : public CMsgBox {
 public:
  using OnAnswer = std::function<void(bool ok, const CDuiString& input)>;

  CPageDialogBox(const browser::JsDialog& dialog, OnAnswer onAnswer)
      : CMsgBox(CDuiString(codepage::Utf8ToUtf16(dialog.message)), DialogTitle(dialog)),
        m_prompt(dialog.type == browser::JsDialog::Type::Prompt),
        m_default(codepage::Utf8ToUtf16(dialog.defaultPrompt)),
        m_onAnswer(std::move(onAnswer)) {
    okOnly = dialog.type == browser::JsDialog::Type::Alert;
  }

  void InitWindow() override {
    CMsgBox::InitWindow();  // texts, OK alone for an alert, the height the message needs, centred
    if (!m_prompt) return;
    CControlUI* row = m_PaintManager.FindControl(u"row_input");
    m_edit = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_input"));
    if (!row || !m_edit) return;
    row->SetVisible(true);
    RECT wr;
    if (ui::GetWindowRect(m_hWnd, &wr))
      ui::MoveWindow(m_hWnd, static_cast<int>(wr.left), static_cast<int>(wr.top), static_cast<int>(RectWidth(wr)),
                     static_cast<int>(RectHeight(wr) + row->GetFixedHeight()));
    m_edit->SetMaxChar(kMaxPromptAnswerChars);
    m_edit->SetText(m_default);
    m_edit->SetSel(0, -1);
    m_PaintManager.SetFocus(m_edit);
    CenterWindow();
  }

  void Notify(TNotifyUI& msg) override {
    // Enter in the edit field answers OK, as it does elsewhere in the box.
    if (msg.sType == u"return" && msg.pSender && msg.pSender == m_edit) {
      Accept();
      return;
    }
    CMsgBox::Notify(msg);
  }

  void OnClick(TNotifyUI& msg) override {
    if (msg.pSender && msg.pSender->GetName() == u"btn_ok") Accept();
    else CMsgBox::OnClick(msg);
  }

  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    // An alert has no Cancel button for Escape to press; Escape closes it all the same.
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE && okOnly) {
      bHandled = TRUE;
      Close(MSGBOX_CANCEL);
      return 0;
    }
    return CMsgBox::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  }

  void OnFinalMessage(HWND) override {
    OnAnswer answer = std::move(m_onAnswer);
    const bool ok = m_ok;
    const CDuiString input = m_input;
    delete this;
    if (answer) answer(ok, input);
  }

  // The page no longer waits: the box goes without an answer.
  void Forget() { m_onAnswer = nullptr; }

 private:
  void Accept() {
    if (m_ok) return;
    m_ok = true;
    if (m_edit) m_input = m_edit->GetText();
    Close(MSGBOX_OK);
  }

  const bool m_prompt;
  const CDuiString m_default;
  OnAnswer m_onAnswer;
  CEditUI* m_edit = nullptr;
  bool m_ok = false;
  CDuiString m_input;
};

CDuiString DialogTitle(const browser::JsDialog& dialog) {
  // The engine's origin of the frame's document (an about:blank frame has its parent's), else the
  // address's; a document without a site (data:) has neither.
  std::string site = OriginOf(dialog.origin);
  if (site.empty()) site = OriginOf(dialog.url);
  for (const char* scheme : {"http://", "https://"})
    if (site.rfind(scheme, 0) == 0) {
      site.erase(0, std::char_traits<char>::length(scheme));
      break;
    }
  return site.empty() ? CDuiString(kNoSiteTitle) : CDuiString(codepage::Utf8ToUtf16(site));
}

PageDialogs::PageDialogs() : m_shown(std::make_shared<std::map<int, Shown>>()) {}

PageDialogs::~PageDialogs() {
  std::vector<HWND> up;
  for (const auto& s : *m_shown) up.push_back(s.second.hwnd);
  for (HWND h : up)
    if (ui::IsNativeWindow(h)) DestroyWindow(h);
}

void PageDialogs::Show(HWND owner, const browser::BrowserPtr& b, const browser::JsDialog& dialog,
                       browser::JsDialogCallbackPtr callback) {
  const int browserId = b->GetIdentifier();
  auto old = m_shown->find(browserId);
  if (old != m_shown->end()) Drop(browserId, old->second.dialogId);
  std::weak_ptr<std::map<int, Shown>> shown = m_shown;
  const int dialogId = dialog.id;
  auto* box = new CPageDialogBox(dialog, [shown, browserId, dialogId, callback](bool ok, const CDuiString& input) {
    if (auto map = shown.lock()) {
      auto it = map->find(browserId);
      if (it != map->end() && it->second.dialogId == dialogId) map->erase(it);
    }
    callback->Continue(ok, codepage::Utf16ToUtf8(input.str()));
  });
  (*m_shown)[browserId] = Shown{dialogId, 0, box};
  owner = ui::IsNativeWindow(owner) ? owner : 0;
  const DWORD exStyle = 0x100 | (owner && ui::IsWindowTopmost(owner) ? WS_EX_TOPMOST : 0);  // 0x100: window edge
  HWND hwnd = box->Create(owner, DialogTitle(dialog).GetData(), 0x10CF0000, exStyle);
  auto it = m_shown->find(browserId);
  if (it == m_shown->end() || it->second.dialogId != dialogId) return;  // its window went at once: it answered
  if (hwnd) {
    it->second.hwnd = hwnd;
    return;
  }
  m_shown->erase(it);
  delete box;  // it never had a window; its callback, dropped unanswered, answers Cancel
}

void PageDialogs::Drop(int browserId, int dialogId) {
  auto it = m_shown->find(browserId);
  if (it == m_shown->end() || it->second.dialogId != dialogId) return;
  Shown s = it->second;
  m_shown->erase(it);
  s.box->Forget();
  if (ui::IsNativeWindow(s.hwnd)) DestroyWindow(s.hwnd);
}

HWND PageDialogs::BoxOf(int browserId) const {
  auto it = m_shown->find(browserId);
  return it == m_shown->end() ? 0 : it->second.hwnd;
}

// ---- the client handler's page dialogs ----

void CCefClientHandler::OnJsDialog(const browser::BrowserPtr& b, const browser::JsDialog& dialog,
                                   const browser::JsDialogCallbackPtr& callback) {
  if (IsDevTools(b)) {
    callback->Continue(false);
    return;
  }
  m_dialogs.Show(ownerWnd, b, dialog, callback);
}

void CCefClientHandler::OnJsDialogClosed(const browser::BrowserPtr& b, int dialogId) {
  m_dialogs.Drop(b->GetIdentifier(), dialogId);
}
