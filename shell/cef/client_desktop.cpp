// The client handler's part in what pages do with the desktop: the clipboard, file choosers and
// downloads.
#include "foundation/files/file_chooser.h"
#include "platform/text/codepage.h"
#include "shell/cef/cef_client_handler.h"

namespace {

// The chooser lists every file; what a field accepts is the page's to check.
const char16_t kAnyFile[] = u"所有文件(*.*)\0*.*\0";

}  // namespace

void CCefClientHandler::OnClipboardText(const browser::BrowserPtr&, const std::string& text) {
  if (m_viewHost) m_viewHost->PutClipboardText(CDuiString(codepage::Utf8ToUtf16(text)));
}

void CCefClientHandler::OnFileChooser(const browser::BrowserPtr& b, const browser::FileChooserRequest& request) {
  // One chooser at a time; a field that asks while one is up gets nothing.
  if (IsDevTools(b) || m_chooser.up) return;
  auto self = shared_from_this();  // the chooser runs a loop of its own, the control may go meanwhile
  m_chooser = Chooser{true, b->GetIdentifier(), request.id, 0};
  std::vector<CDuiString> files;
  bool chosen = ShowOpenFileDialog(ownerWnd, kAnyFile, files, request.multiple, &m_chooser.window);
  m_chooser = Chooser{};
  std::vector<std::string> paths;
  if (chosen)
    for (const CDuiString& f : files) paths.push_back(codepage::Utf16ToUtf8(f.str()));
  b->SetChooserFiles(request.id, paths);
}

void CCefClientHandler::OnFileChooserClosed(const browser::BrowserPtr& b, int requestId) {
  // Its loop ends as if cancelled.
  if (m_chooser.up && m_chooser.window && m_chooser.browserId == b->GetIdentifier() && m_chooser.requestId == requestId)
    PostMessage(m_chooser.window, WM_CLOSE, 0, 0);
}

void CCefClientHandler::OnDownloadRefused(const browser::BrowserPtr& b, const std::string& url) {
  if (!IsDevTools(b)) m_refusals.Download(b, url);
}
