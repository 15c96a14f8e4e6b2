// PageDialogs: the boxes in which the pages' alert, confirm and prompt ask the user, one per page
// at a time. A box is the message box (msgbox.xml) over the owner window, titled with the site of
// the asking frame: an alert shows its text and OK; a confirm its text, OK and Cancel; a prompt its
// text, an edit field holding the default text (selected), OK and Cancel. Enter answers OK;
// Escape, the close button and the window manager's close answer Cancel.
//
// The page waits for the answer, the program does not: no modal loop runs and the owner window
// stays usable (its close button too). The waiting page takes no input (the engine drops it); a
// click on it brings its box forward (CCEFWebkitUI). A page that stops waiting (it closed, or went
// to another address) takes its box with it; a box that goes with its owner window answers Cancel.
//
// UI thread only.
//   dialogs.Show(ownerWnd, browser, dialog, callback);   // from Client::OnJsDialog
//   dialogs.Drop(browserId, dialogId);                    // from Client::OnJsDialogClosed
//   dialogs.BoxOf(browserId);                             // the page's box, 0 for none
#pragma once
#include <map>
#include <memory>

#include "platform/browser/browser.h"
#include "platform/text/dui_string.h"
#include "platform/ui/ui_types.h"

class CPageDialogBox;

class PageDialogs {
 public:
  PageDialogs();
  // The boxes still up go; their pages are answered Cancel.
  ~PageDialogs();
  PageDialogs(const PageDialogs&) = delete;
  PageDialogs& operator=(const PageDialogs&) = delete;

  // Shows the dialog's box over owner (when it is a window); the answer goes to the page when the
  // user gives it. A box that cannot be made answers Cancel at once.
  void Show(HWND owner, const browser::BrowserPtr& browser, const browser::JsDialog& dialog,
            browser::JsDialogCallbackPtr callback);
  // The page no longer waits for that dialog: its box goes, unanswered.
  void Drop(int browserId, int dialogId);
  HWND BoxOf(int browserId) const;

 private:
  struct Shown {
    int dialogId = 0;
    HWND hwnd = 0;
    CPageDialogBox* box = nullptr;
  };
  // By browser identifier; a box takes itself out when it goes.
  std::shared_ptr<std::map<int, Shown>> m_shown;
};

// The title of a dialog's box: the asking frame's site ("127.0.0.1:8080", the scheme shown only
// when it is not http or https), or "此网页" for a document without one (a data: address).
CDuiString DialogTitle(const browser::JsDialog& dialog);
