// The open-file dialog and the folder chooser: one skinned modal window of the toolkit (skin
// "filechooser.xml") in two modes. It shows a folder (path box, "上一级" for the parent, the
// entries: folders first), a name box and, for files, the filter combo.
//
// Files: a click selects a file (with several allowed, a click adds or removes it), a double
// click on a file confirms it, on a folder opens it; "打开" (and Enter) confirms the name box,
// which may also name a folder to open or a path of its own. The files picked in the list are
// chosen as they were listed (their own bytes, whatever their names hold) while the name box
// shows what picking them wrote there (their names, or how many they are when the names do not
// fit it); a name typed into it is read as a name or a list of quoted names. Only existing
// files are accepted, and only paths that are text (UTF-8): a name in another code page shows
// with U+FFFD in place of its bytes and is refused when chosen, with a note in the window.
// Folders: a click selects a folder, a double click opens it; "确定" confirms the path in the
// name box, or the shown folder when nothing is selected. In the list Up and Down move the
// selection and Enter opens or confirms the selected row; the list takes the keys when it is
// filled while they were in it. Escape, "取消", the close button and the window manager's close
// cancel.
//
//   std::vector<CDuiString> files;
//   if (ShowOpenFileDialog(owner, u"Audio\0*.mp3;*.wav\0All\0*.*\0", files, true)) play(files);
//   CDuiString folder;
//   if (BrowseForFolder(owner, folder, u"Where shall the pictures go?")) save(folder);
//
// UI thread only; the dialogs run a modal loop on it (elsewhere they show nothing and return
// false). A first folder is the process's current folder.
#pragma once
#include <string>
#include <vector>

#include "foundation/files/chooser_model.h"
#include "platform/ui/window_impl_base.h"

class CFileChooserWnd : public WindowImplBase {
 public:
  enum class Mode { kOpenFile, kFolder };

  CFileChooserWnd(Mode mode, std::vector<chooser::Filter> filters, bool allowMulti, const CDuiString& title);

  const char16_t* GetWindowClassName() const override { return u"CFileChooserWnd"; }
  CDuiString GetSkinFile() override { return u"filechooser.xml"; }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // Shows the folder; false (and a note in the window) when it cannot be read.
  bool Navigate(const std::string& folder);
  const std::string& Folder() const { return m_folder; }
  // The title of the window and of its caption: "打开" or "浏览文件夹".
  const char16_t* Caption() const;
  // The full paths confirmed with IDOK.
  const std::vector<std::string>& Chosen() const { return m_chosen; }

 private:
  void Fill();
  void OnRowMarked(int index);
  void OnRowActivated(int index);
  void UpdateNameFromSelection();
  void Confirm();
  // Ends the dialog with the paths when each of them exists and is text, else says why not.
  void Finish(std::vector<std::string> paths);
  void SetStatus(const CDuiString& text);
  const chooser::Filter* CurrentFilter() const;

  Mode m_mode;
  std::vector<chooser::Filter> m_filters;
  bool m_multi;
  CDuiString m_title;
  std::string m_folder;
  std::vector<chooser::Entry> m_entries;
  std::vector<bool> m_marked;  // the files chosen by clicks, with several allowed
  // The rows picked in the list (marked, or the selected one) and the name box's text that
  // picking them wrote: while the box holds that text, they are the choice.
  std::vector<size_t> m_picked;
  CDuiString m_pickedText;
  std::vector<std::string> m_chosen;
};

// Runs the open-file dialog. filter: description and pattern texts, each ending in a zero, the
// list in a second zero; the first filter is selected. Appends the chosen files' full paths and
// returns true when the user confirmed; on cancel appends nothing and returns false. *shown (when
// given) holds the dialog's window while it is up, else 0: a WM_CLOSE to it cancels.
bool ShowOpenFileDialog(HWND owner, const char16_t* filter, std::vector<CDuiString>& files, bool allowMulti,
                        HWND* shown = nullptr);
// Runs the folder chooser with the title as its instruction; writes the chosen folder's path and
// returns true, or returns false with the output unchanged.
bool BrowseForFolder(HWND owner, CDuiString& folder, const CDuiString& title);
