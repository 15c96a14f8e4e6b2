#include "foundation/files/file_chooser.h"

#include <algorithm>
#include <filesystem>

#include "platform/text/codepage.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRowHeight = 26;

CDuiString Wide(const std::string& s) { return CDuiString(codepage::Utf8ToUtf16(s)); }
std::string Narrow(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }
CDuiString Shown(const std::string& bytes) { return chooser::ShownName(bytes); }

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// A row of the list. A press selects it through the list (Up and Down do the same), except with
// several files allowed, where it marks or unmarks the file. A double click opens or confirms the
// row. Both reach the window as notifications after the event is over, so the window may refill
// the list (deleting the row) when it acts on them.
class CChooserRowUI : public CListLabelElementUI {
 public:
  explicit CChooserRowUI(bool marks) : m_marks(marks) {}
  void DoEvent(TEventUI& event) override {
    bool press = event.Type == UIEVENT_BUTTONDOWN && m_marks;
    if (press || event.Type == UIEVENT_DBLCLICK) {
      if (m_pManager && IsEnabled())
        m_pManager->SendNotify(this, press ? u"rowmark" : u"rowactivate", GetTag(), 0, true);
      return;
    }
    CListLabelElementUI::DoEvent(event);
  }

 private:
  bool m_marks;
};

}  // namespace

CFileChooserWnd::CFileChooserWnd(Mode mode, std::vector<chooser::Filter> filters, bool allowMulti,
                                 const CDuiString& title)
    : m_mode(mode), m_filters(std::move(filters)), m_multi(allowMulti && mode == Mode::kOpenFile), m_title(title) {}

void CFileChooserWnd::InitWindow() {
  bool folders = m_mode == Mode::kFolder;
  if (CControlUI* c = m_PaintManager.FindControl(u"text_title")) c->SetText(Caption());
  if (CControlUI* c = m_PaintManager.FindControl(u"text_hint")) {
    c->SetText(m_title);
    c->SetVisible(folders && !m_title.IsEmpty());
  }
  if (CControlUI* c = m_PaintManager.FindControl(u"label_name")) c->SetText(folders ? u"文件夹：" : u"文件名：");
  if (CControlUI* c = m_PaintManager.FindControl(u"btn_ok")) c->SetText(folders ? u"确定" : u"打开");
  if (CControlUI* c = m_PaintManager.FindControl(u"row_filter")) c->SetVisible(!folders && !m_filters.empty());
  if (auto* combo = dynamic_cast<CComboUI*>(m_PaintManager.FindControl(u"combo_filter"))) {
    for (const chooser::Filter& f : m_filters) {
      auto* item = new CListLabelElementUI;
      item->SetText(f.description);
      combo->Add(item);
    }
    if (!m_filters.empty()) combo->SelectItem(0, false);
  }
  std::error_code ec;
  fs::path start = fs::current_path(ec);
  if (ec || !Navigate(start.string())) Navigate("/");
  // Typing starts in the name box, as in the system's dialogs.
  if (CControlUI* c = m_PaintManager.FindControl(u"edit_name")) c->SetFocus();
  CenterWindow();
}

const char16_t* CFileChooserWnd::Caption() const { return m_mode == Mode::kFolder ? u"浏览文件夹" : u"打开"; }

const chooser::Filter* CFileChooserWnd::CurrentFilter() const {
  auto* combo = dynamic_cast<CComboUI*>(m_PaintManager.FindControl(u"combo_filter"));
  int index = combo ? combo->GetCurSel() : -1;
  if (index < 0 || index >= static_cast<int>(m_filters.size())) return m_filters.empty() ? nullptr : &m_filters[0];
  return &m_filters[static_cast<size_t>(index)];
}

void CFileChooserWnd::SetStatus(const CDuiString& text) {
  if (CControlUI* c = m_PaintManager.FindControl(u"text_status")) c->SetText(text);
}

bool CFileChooserWnd::Navigate(const std::string& folder) {
  std::vector<chooser::Entry> entries;
  if (!chooser::ListFolder(folder, CurrentFilter(), m_mode == Mode::kFolder, &entries)) {
    SetStatus(u"无法打开该文件夹。");
    return false;
  }
  m_folder = folder;
  m_entries = std::move(entries);
  m_marked.assign(m_entries.size(), false);
  m_picked.clear();
  m_pickedText = u"";
  if (CControlUI* c = m_PaintManager.FindControl(u"edit_path")) c->SetText(Shown(m_folder));
  if (CControlUI* c = m_PaintManager.FindControl(u"edit_name")) c->SetText(u"");
  SetStatus(u"");
  Fill();
  return true;
}

void CFileChooserWnd::Fill() {
  auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(u"list_files"));
  if (!list) return;
  // The keys stay with the list when its rows go (a folder opened from the keyboard).
  CControlUI* focus = m_PaintManager.GetFocus();
  bool keys = !focus || focus == list || focus->GetParent() == list;
  list->RemoveAll();
  for (size_t i = 0; i < m_entries.size(); ++i) {
    auto* row = new CChooserRowUI(m_multi);
    // Folders carry a trailing "/", as file managers show them in plain lists.
    row->SetText(Shown(m_entries[i].name + (m_entries[i].folder ? "/" : "")));
    row->SetFixedHeight(kRowHeight);
    row->SetTextPadding(RECT{8, 0, 8, 0});
    row->SetTag(i);
    list->Add(row);
  }
  if (keys) list->SetFocus();
}

void CFileChooserWnd::UpdateNameFromSelection() {
  auto* name = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_name"));
  auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(u"list_files"));
  if (!name || !list) return;
  if (m_multi) {
    m_picked.clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
      if (m_marked[i]) m_picked.push_back(i);
    // The names, quoted when there are several; when the box cannot hold them, how many.
    const size_t room = name->GetMaxChar() > 0 ? static_cast<size_t>(name->GetMaxChar()) : SIZE_MAX;
    std::u16string text;
    for (size_t i : m_picked) {
      std::u16string one = Shown(m_entries[i].name).str();
      text += m_picked.size() == 1 ? one : (text.empty() ? u"\"" : u" \"") + one + u"\"";
      if (text.size() > room) break;
    }
    if (text.size() > room) text = codepage::Utf8ToUtf16("已选择 " + std::to_string(m_picked.size()) + " 个文件");
    m_pickedText = CDuiString(text);
    name->SetText(m_pickedText);
    return;
  }
  int index = list->GetCurSel();
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return;
  const chooser::Entry& entry = m_entries[static_cast<size_t>(index)];
  if (m_mode == Mode::kOpenFile && entry.folder) return;  // a folder row leaves the name box as it was
  m_picked = {static_cast<size_t>(index)};
  m_pickedText = Shown(m_mode == Mode::kFolder ? chooser::EntryPath(m_folder, entry) : entry.name);
  name->SetText(m_pickedText);
}

void CFileChooserWnd::OnRowMarked(int index) {
  auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(u"list_files"));
  if (!list || index < 0 || index >= static_cast<int>(m_entries.size())) return;
  SetStatus(u"");
  if (m_entries[static_cast<size_t>(index)].folder) return;  // folders open by a double click
  m_marked[static_cast<size_t>(index)] = !m_marked[static_cast<size_t>(index)];
  if (auto* row = dynamic_cast<CListLabelElementUI*>(list->GetItemAt(index)))
    row->SetSelected(m_marked[static_cast<size_t>(index)]);
  UpdateNameFromSelection();
}

void CFileChooserWnd::OnRowActivated(int index) {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return;
  const chooser::Entry& entry = m_entries[static_cast<size_t>(index)];
  if (entry.folder) {
    Navigate(chooser::EntryPath(m_folder, entry));
    return;
  }
  if (m_multi) {
    // The double click's first click marked or unmarked it; the marked files are the choice.
    m_marked[static_cast<size_t>(index)] = true;
    UpdateNameFromSelection();
    Confirm();
    return;
  }
  Finish({chooser::EntryPath(m_folder, entry)});
}

void CFileChooserWnd::Confirm() {
  CControlUI* nameBox = m_PaintManager.FindControl(u"edit_name");
  CDuiString text = nameBox ? nameBox->GetText() : CDuiString();
  // The rows picked in the list, while the box shows what picking them wrote.
  if (!m_picked.empty() && text == m_pickedText) {
    std::vector<std::string> paths;
    for (size_t i : m_picked) paths.push_back(chooser::EntryPath(m_folder, m_entries[i]));
    Finish(std::move(paths));
    return;
  }
  std::string typed = Narrow(text);
  if (m_mode == Mode::kFolder) {
    std::string folder = typed.empty() ? m_folder : chooser::Resolve(m_folder, typed);
    if (!IsFolder(folder)) {
      SetStatus(u"找不到该文件夹。");
      return;
    }
    Finish({folder});
    return;
  }
  std::vector<std::string> names = chooser::SplitNames(typed);
  if (names.empty()) {
    SetStatus(u"请选择文件。");
    return;
  }
  // One name that is a folder opens it, as in the system's dialogs.
  if (names.size() == 1 && IsFolder(chooser::Resolve(m_folder, names[0]))) {
    Navigate(chooser::Resolve(m_folder, names[0]));
    return;
  }
  if (names.size() > 1 && !m_multi) {
    SetStatus(u"只能选择一个文件。");
    return;
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(chooser::Resolve(m_folder, name));
  Finish(std::move(paths));
}

void CFileChooserWnd::Finish(std::vector<std::string> paths) {
  for (const std::string& path : paths) {
    CDuiString name = Shown(fs::path(path).filename().string());
    // Gone since the listing, a link that leads nowhere: there is nothing to read.
    if (m_mode == Mode::kFolder ? !IsFolder(path) : !IsFile(path)) {
      SetStatus(name + (m_mode == Mode::kFolder ? u"：文件夹不存在。" : u"：文件不存在。"));
      return;
    }
    // What is chosen goes on as text; bytes of another code page would name another file.
    if (!chooser::IsText(path)) {
      SetStatus(name + u"：路径含有无法识别的字符，不能选择。");
      return;
    }
  }
  m_chosen = std::move(paths);
  Close(IDOK);
}

void CFileChooserWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == u"rowmark") {
    OnRowMarked(static_cast<int>(msg.wParam));
  } else if (msg.sType == u"rowactivate") {
    OnRowActivated(static_cast<int>(msg.wParam));
  } else if (msg.sType == u"itemselect" && msg.pSender && msg.pSender->GetName() == u"list_files") {
    SetStatus(u"");
    UpdateNameFromSelection();
  } else if (msg.sType == u"itemselect" && msg.pSender && msg.pSender->GetName() == u"combo_filter") {
    Navigate(m_folder);  // the same folder under the other filter
  } else if (msg.sType == u"return" && msg.pSender) {
    if (msg.pSender->GetName() == u"edit_path") {
      // The path as shown is the folder's own, whatever bytes it holds.
      CDuiString text = msg.pSender->GetText();
      std::string folder = text == Shown(m_folder) ? m_folder : chooser::Resolve(m_folder, Narrow(text));
      if (!IsFolder(folder)) SetStatus(u"找不到该文件夹。");
      else Navigate(folder);
    } else if (msg.pSender->GetName() == u"edit_name") {
      Confirm();
    }
  } else {
    WindowImplBase::Notify(msg);
  }
}

void CFileChooserWnd::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close" || name == u"btn_cancel") Close(IDCANCEL);
  else if (name == u"btn_ok") Confirm();
  else if (name == u"btn_up") Navigate(fs::path(m_folder).parent_path().string());
}

LRESULT CFileChooserWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Escape and Enter elsewhere are the skin's cancel and default buttons; the list takes Up and
  // Down itself. Here: the keys of the list when it (or one of its rows) has the focus.
  bHandled = FALSE;
  if (uMsg != WM_KEYDOWN || (wParam != VK_RETURN && wParam != VK_UP && wParam != VK_DOWN)) return 0;
  auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(u"list_files"));
  CControlUI* focus = m_PaintManager.GetFocus();
  if (!list || !focus || (focus != list && focus->GetParent() != list)) return 0;
  if (m_multi) {
    // The marks are the choice: no moving selection over them; Enter is "打开"'s.
    bHandled = wParam != VK_RETURN;
  } else if (wParam == VK_RETURN && list->GetCurSel() >= 0) {
    bHandled = TRUE;
    OnRowActivated(list->GetCurSel());
  }
  return 0;
}

namespace {

// The dialog's owner: a visible window of this process, or none.
HWND OwnerFor(HWND owner) {
  if (!ui::IsNativeWindow(owner) || ui::IsIconic(owner)) return 0;
  return owner;
}

// Creation fails off the UI thread and without a display: the dialog then ends as cancelled.
bool RunChooser(CFileChooserWnd& wnd, HWND owner, std::vector<std::string>* chosen, HWND* shown = nullptr) {
  // Sizable, without a maximise box: the caption's double click leaves it as it is.
  if (!wnd.Create(OwnerFor(owner), wnd.Caption(), WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, 0)) return false;
  if (shown) *shown = wnd.GetHWND();
  const UINT result = wnd.ShowModal();
  if (shown) *shown = 0;
  if (result != IDOK) return false;
  *chosen = wnd.Chosen();
  return !chosen->empty();
}

}  // namespace

bool ShowOpenFileDialog(HWND owner, const char16_t* filter, std::vector<CDuiString>& files, bool allowMulti,
                        HWND* shown) {
  CFileChooserWnd wnd(CFileChooserWnd::Mode::kOpenFile, chooser::ParseFilters(filter), allowMulti, u"");
  std::vector<std::string> chosen;
  if (!RunChooser(wnd, owner, &chosen, shown)) return false;
  for (const std::string& path : chosen) files.push_back(Wide(path));
  return true;
}

bool BrowseForFolder(HWND owner, CDuiString& folder, const CDuiString& title) {
  CFileChooserWnd wnd(CFileChooserWnd::Mode::kFolder, {}, false, title);
  std::vector<std::string> chosen;
  if (!RunChooser(wnd, owner, &chosen)) return false;
  folder = Wide(chosen[0]);
  return true;
}
