// The file and folder choosers as a user drives them: real windows under Xvfb, clicks through
// SDL's event queue, keys typed through the X server.
#include "foundation/files/file_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../temp_dir.h"
#include "platform/text/codepage.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

namespace fs = std::filesystem;
using Step = std::function<bool()>;

// Two filters: audio (*.mp3, *.wav) first, which the chooser starts on, then every file. The empty
// string after the last pattern ends the list.
const char16_t kAudioFilter[] = u"音频文件\0*.mp3;*.wav\0所有文件\0*.*\0";

// The tests compare UTF-8 std::string; these two convert to and from the toolkit's UTF-16 strings.
CDuiString W(const std::string& s) { return CDuiString(codepage::Utf8ToUtf16(s)); }
std::string N(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }

// The chooser that is up: the foreground window with the chooser's list.
HWND Chooser() {
  // The foreground window counts only when it holds a control named list_files, so any other
  // window in front gives 0.
  HWND h = ui::GetForegroundWindow();
  return uitest::Control(h, u"list_files") ? h : 0;
}

// Null when the window has no list; Rows copes with that, but ClickRow does not.
CListUI* List(HWND h) { return dynamic_cast<CListUI*>(uitest::Control(h, u"list_files")); }

// Row texts in list order; folder rows end in '/', as the expected lists show.
std::vector<std::string> Rows(HWND h) {
  std::vector<std::string> rows;
  if (CListUI* list = List(h))
    for (int i = 0; i < list->GetCount(); ++i) rows.push_back(N(list->GetItemAt(i)->GetText()));
  return rows;
}

// Gives '(none)' for a missing control, so the result never equals a real text, not even an empty
// one.
std::string Text(HWND h, const char16_t* control) {
  CControlUI* c = uitest::Control(h, control);
  return c ? N(c->GetText()) : "(none)";
}

void ClickRow(HWND h, int index, bool twice = false) {
  RECT r = List(h)->GetItemAt(index)->GetPos();
  // The centre of the row, taken from the list item's position in the window.
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  uitest::Click(h, p);
  if (twice) {
    // A second press and release at the same point with SDL's click count 2, which is how a double
    // click arrives after its first click.
    uitest::PushMouse(h, SDL_MOUSEBUTTONDOWN, p.x, p.y, 2);
    uitest::PushMouse(h, SDL_MOUSEBUTTONUP, p.x, p.y, 2);
  }
}

// Keys as a keyboard gives them (X keysym names: "Down", "Return", "Escape"), to the window
// that has the keyboard.
void PressKeys(std::initializer_list<const char*> keys) {
  uitest::XInput x;
  // Each key is its own chord, sent in turn.
  for (const char* k : keys) x.Chord({k});
}

// Types a plain file name: letters, digits and dots.
void TypeName(const std::string& name) {
  uitest::XInput x;
  for (char c : name) {
    // Dots are sent by their keysym name; every other character goes through Type, one at a time.
    if (c == '.') x.Chord({"period"});
    else x.Type(std::string(1, c));
  }
}

// Each test gets a fresh temporary folder holding sub/inner.mp3, a.mp3, b.txt and c.wav. That
// folder is made the current one so the chooser opens on it, and TearDown puts back the old
// current folder.
class FileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
    root = fs::path(dir.Path());
    fs::create_directory(root / "sub");
    std::ofstream(root / "sub" / "inner.mp3") << "x";
    for (const char* f : {"a.mp3", "b.txt", "c.wav"}) std::ofstream(root / f) << f;
    before = fs::current_path();
    fs::current_path(root);  // the choosers start in the current folder
  }
  void TearDown() override {
    // 'before' is empty only when SetUp skipped before it saved the old folder; the current folder
    // is then left alone.
    if (!before.empty()) fs::current_path(before);
  }
  std::string Path(const std::string& name) { return (root / name).string(); }

  // Steps that wait for the chooser (shown, filled, with the keyboard), then run the test's own.
  std::vector<Step> Driving(HWND* h, std::vector<Step> steps) {
    // The script runs its steps in order, running each one again until it returns true. First the
    // chooser is shown with its rows listed. Then it is given the keyboard: one run asks for it, a
    // later run finds it there. Then it is painted once.
    std::vector<Step> all = {[h] {
                               *h = Chooser();
                               // The handle is written here and read by every later step through
                               // the same pointer.
                               return *h != 0 && ui::IsWindowVisible(*h) && List(*h)->GetCount() > 0;
                             },
                             [h] {
                               if (ui::GetFocus() == *h) return true;
                               ui::SetForegroundWindow(*h);
                               return false;
                             },
                             [] {
                               uitest::PumpFor(50);  // painted once
                               return true;
                             }};
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
  }
  // The script's deadline action: closing a chooser that is still up lets ShowOpenFileDialog
  // return, so a stuck test fails instead of hanging.
  static void CloseAny() {
    if (HWND h = Chooser()) PostMessage(h, WM_CLOSE, 0, 0);
  }

  TempDir dir;
  fs::path root, before;
};

TEST_F(FileChooserTest, AClickAndOpenChooseOneFile) {
  HWND h = 0;
  std::vector<std::string> rows;
  uitest::Script script(Driving(&h, {[&] {
                                       rows = Rows(h);
                                       // Row 1 is a.mp3, after the one folder. A single click puts
                                       // its name in the name box, which the next step waits for.
                                       ClickRow(h, 1);
                                       return true;
                                     },
                                     [&] { return Text(h, u"edit_name") == "a.mp3"; },
                                     [&] { return uitest::ClickControl(h, u"btn_ok"); }}),
                        CloseAny);
  // files starts with one entry; the chosen path is added after it, not put in its place.
  std::vector<CDuiString> files = {u"kept"};
  EXPECT_TRUE(ShowOpenFileDialog(0, kAudioFilter, files, false));
  // False only when every step returned true before the deadline.
  EXPECT_FALSE(script.TimedOut());
  EXPECT_EQ(rows, (std::vector<std::string>{"sub/", "a.mp3", "c.wav"}));  // folders first, then the filter's files
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(N(files[1]), Path("a.mp3"));
}

TEST_F(FileChooserTest, DoubleClicksOpenFoldersAndConfirmFiles) {
  HWND h = 0;
  std::string shownPath;
  uitest::Script script(Driving(&h, {[&] {
                                       ClickRow(h, 0, true);  // "sub/"
                                       return true;
                                     },
                                     [&] { return Rows(h) == std::vector<std::string>{"inner.mp3"}; },
                                     [&] {
                                       // Read after the folder opened: the path box now shows the
                                       // folder entered.
                                       shownPath = Text(h, u"edit_path");
                                       // inner.mp3 is the only row of the opened folder. A double
                                       // click on a file confirms it without btn_ok.
                                       ClickRow(h, 0, true);
                                       return true;
                                     }}),
                        CloseAny);
  std::vector<CDuiString> files;
  EXPECT_TRUE(ShowOpenFileDialog(0, kAudioFilter, files, false));
  EXPECT_FALSE(script.TimedOut());
  EXPECT_EQ(shownPath, Path("sub"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(N(files[0]), Path("sub/inner.mp3"));
}

TEST_F(FileChooserTest, ClicksMarkSeveralFilesAndTheFilterChangesTheList) {
  HWND h = 0;
  std::vector<std::string> allRows;
  std::string names;
  uitest::Script script(Driving(&h, {[&] {
                                       auto* combo = dynamic_cast<CComboUI*>(uitest::Control(h, u"combo_filter"));
                                       // Item 1 is the every-file filter; the list refills with
                                       // four rows, b.txt among them.
                                       return combo && combo->SelectItem(1);  // "所有文件"
                                     },
                                     [&] { return Rows(h).size() == 4; },
                                     [&] {
                                       allRows = Rows(h);
                                       // With several files allowed, each click toggles the mark
                                       // on its row instead of moving a single selection.
                                       ClickRow(h, 1);  // a.mp3
                                       ClickRow(h, 2);  // b.txt
                                       ClickRow(h, 3);  // c.wav
                                       ClickRow(h, 2);  // b.txt again: unmarked
                                       return true;
                                     },
                                     [&] {
                                       names = Text(h, u"edit_name");
                                       // Marked names show quoted, in list order, one space apart.
                                       return names == "\"a.mp3\" \"c.wav\"";
                                     },
                                     [&] { return uitest::ClickControl(h, u"btn_ok"); }}),
                        CloseAny);
  std::vector<CDuiString> files;
  EXPECT_TRUE(ShowOpenFileDialog(0, kAudioFilter, files, true));
  EXPECT_FALSE(script.TimedOut()) << names;
  EXPECT_EQ(allRows, (std::vector<std::string>{"sub/", "a.mp3", "b.txt", "c.wav"}));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(N(files[0]), Path("a.mp3"));
  // The files come back in list order, without the unmarked b.txt.
  EXPECT_EQ(N(files[1]), Path("c.wav"));
}

TEST_F(FileChooserTest, TypedNamesMustExistAndMayOpenFolders) {
  HWND h = 0;
  std::string status;
  uitest::Script script(Driving(&h, {[&] {
                                       // No file has this name: btn_ok refuses, and the chooser
                                       // stays with a status text that names it.
                                       uitest::Control(h, u"edit_name")->SetText(u"nope.mp3");
                                       return uitest::ClickControl(h, u"btn_ok");
                                     },
                                     [&] {
                                       status = Text(h, u"text_status");
                                       return !status.empty();
                                     },
                                     [&] {
                                       // A typed folder name opens that folder instead of being
                                       // chosen.
                                       uitest::Control(h, u"edit_name")->SetText(u"sub");
                                       return uitest::ClickControl(h, u"btn_ok");
                                     },
                                     [&] { return Text(h, u"edit_path") == Path("sub"); },
                                     [&] {
                                       // A full path to a file in another folder is taken as it
                                       // is, even though the audio filter hides its type.
                                       uitest::Control(h, u"edit_name")->SetText(W(Path("b.txt")));
                                       return uitest::ClickControl(h, u"btn_ok");
                                     }}),
                        CloseAny);
  std::vector<CDuiString> files;
  EXPECT_TRUE(ShowOpenFileDialog(0, kAudioFilter, files, false));
  EXPECT_FALSE(script.TimedOut());
  EXPECT_NE(status.find("nope.mp3"), std::string::npos) << status;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(N(files[0]), Path("b.txt"));  // a full path of its own, whatever the filter
}

TEST_F(FileChooserTest, EveryWayOfCancellingLeavesTheOutputAlone) {
  // Two buttons, the Escape key, and a close asked of the window manager; each must end the
  // chooser with no file.
  const char* ways[] = {"btn_cancel", "btn_close", "escape", "window manager"};
  for (const char* way : ways) {
    HWND h = 0;
    uitest::Script script(Driving(&h, {[&] {
                                         ClickRow(h, 1);
                                         return true;
                                       },
                                       [&] { return Text(h, u"edit_name") == "a.mp3"; },
                                       [&] {
                                         // Ways other than the two special ones are control names,
                                         // clicked as they stand.
                                         std::string w = way;
                                         if (w == "escape") PressKeys({"Escape"});
                                         else if (w == "window manager") ui::RequestWindowManagerClose(h);
                                         else uitest::ClickControl(h, W(w));
                                         return true;
                                       },
                                       // Only reached when the chooser stayed: the script's
                                       // deadline then closes it and the test fails.
                                       [&] { return !ui::IsNativeWindow(h); }}),
                          CloseAny);
    std::vector<CDuiString> files = {u"kept"};
    // A cancelled chooser returns false, and the list keeps its one earlier entry.
    EXPECT_FALSE(ShowOpenFileDialog(0, kAudioFilter, files, false)) << way;
    EXPECT_FALSE(script.TimedOut()) << way;
    EXPECT_EQ(files.size(), 1u) << way;
    // The window is gone once the call returns, whichever way closed it.
    EXPECT_FALSE(ui::IsNativeWindow(h)) << way;
  }
}

TEST_F(FileChooserTest, KeysMoveThroughTheListAndOpenFolders) {
  HWND h = 0;
  uitest::Script script(Driving(&h, {[&] {
                                       // Back from the name box, which has the keys first, to the list.
                                       uitest::XInput().Chord({"Shift_L", "Tab"});
                                       // Down twice, Up: back on "sub/"; Down to a.mp3.
                                       PressKeys({"Down", "Down", "Up", "Down"});
                                       return true;
                                     },
                                     [&] { return Text(h, u"edit_name") == "a.mp3"; },
                                     [&] {
                                       ClickRow(h, 0);  // "sub/": the row has the keys
                                       return true;
                                     },
                                     [&] { return List(h)->GetCurSel() == 0; },
                                     [&] {
                                       PressKeys({"Return"});  // opens "sub/", and its row goes
                                       return true;
                                     },
                                     [&] { return Text(h, u"edit_path") == Path("sub"); },
                                     [&] {
                                       PressKeys({"Down"});  // the list of the folder opened has the keys
                                       return true;
                                     },
                                     [&] { return Text(h, u"edit_name") == "inner.mp3"; },
                                     [&] { return uitest::ClickControl(h, u"btn_up"); },
                                     [&] { return Text(h, u"edit_path") == root.string(); },
                                     [&] {
                                       // Escape from the list cancels, so the call below returns
                                       // false.
                                       PressKeys({"Escape"});
                                       return true;
                                     },
                                     [&] { return !ui::IsNativeWindow(h); }}),
                        CloseAny);
  std::vector<CDuiString> files;
  EXPECT_FALSE(ShowOpenFileDialog(0, kAudioFilter, files, false));
  EXPECT_FALSE(script.TimedOut());
}

// Enter belongs to what has the focus: the name box confirms the typed name, a focused button is
// pressed, whatever the list's selection.
TEST_F(FileChooserTest, EnterActsOnWhatHasTheFocus) {
  struct Case {
    const char* name;
    const char16_t* focus;  // the control that has the keyboard when Enter comes
    bool confirmed;
    std::vector<std::string> expected;
  } cases[] = {
      {"typed name", u"edit_name", true, {Path("c.wav")}},
      {"cancel button", u"btn_cancel", false, {}},
  };
  for (const Case& c : cases) {
    HWND h = 0;
    uitest::Script script(Driving(&h, {[&] {
                                         ClickRow(h, 1);  // a.mp3 selected
                                         return true;
                                       },
                                       [&] { return Text(h, u"edit_name") == "a.mp3"; },
                                       [&] {
                                         // The control under test gets the focus. For the name
                                         // box, its text a.mp3 is cleared and c.wav is typed key
                                         // by key, so Enter acts on the typed name and not on the
                                         // selected row.
                                         uitest::Control(h, c.focus)->SetFocus();
                                         if (std::u16string(c.focus) == u"edit_name") {
                                           uitest::Control(h, u"edit_name")->SetText(u"");
                                           TypeName("c.wav");
                                         }
                                         return true;
                                       },
                                       [&] {
                                         // Only the name box case waits here, for the typed text
                                         // to arrive through the X server.
                                         return std::u16string(c.focus) != u"edit_name" ||
                                                Text(h, u"edit_name") == "c.wav";
                                       },
                                       [&] {
                                         PressKeys({"Return"});
                                         return true;
                                       },
                                       [&] { return !ui::IsNativeWindow(h); }}),
                          CloseAny);
    std::vector<CDuiString> files;
    // The typed name is confirmed; the focused cancel button cancels even though a.mp3 is
    // selected.
    EXPECT_EQ(ShowOpenFileDialog(0, kAudioFilter, files, false), c.confirmed) << c.name;
    EXPECT_FALSE(script.TimedOut()) << c.name;
    std::vector<std::string> got;
    for (const CDuiString& f : files) got.push_back(N(f));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(FileChooserTest, FolderChooserShowsFoldersAndReturnsOne) {
  struct Case {
    const char* name;
    bool clickSub;  // else nothing is selected: the shown folder is the choice
    bool cancel;
    std::string expected;
  } cases[] = {
      {"selected folder", true, false, Path("sub")},
      {"shown folder", false, false, root.string()},
      {"cancelled", true, true, "unchanged"},
  };
  for (const Case& c : cases) {
    HWND h = 0;
    std::vector<std::string> rows;
    std::string hint;
    uitest::Script script(Driving(&h, {[&] {
                                         rows = Rows(h);
                                         // The hint line shows the caption passed to
                                         // BrowseForFolder; it is read only when it is visible.
                                         hint = uitest::Control(h, u"text_hint")->IsVisible() ? Text(h, u"text_hint") : "";
                                         // Row 0, sub/, is the only row because the folder chooser
                                         // lists no files. Clicking it puts the folder's full path
                                         // in the name box.
                                         if (c.clickSub) ClickRow(h, 0);
                                         return true;
                                       },
                                       [&] { return !c.clickSub || Text(h, u"edit_name") == Path("sub"); },
                                       [&] { return uitest::ClickControl(h, c.cancel ? u"btn_cancel" : u"btn_ok"); }}),
                          CloseAny);
    // folder keeps this text when the chooser is cancelled.
    CDuiString folder = u"unchanged";
    // With nothing selected, btn_ok chooses the folder on show, here the test's root.
    EXPECT_EQ(BrowseForFolder(0, folder, u"请选择保存截图的文件夹"), !c.cancel) << c.name;
    EXPECT_FALSE(script.TimedOut()) << c.name;
    EXPECT_EQ(N(folder), c.expected) << c.name;
    EXPECT_EQ(rows, std::vector<std::string>{"sub/"}) << c.name;
    EXPECT_EQ(hint, "请选择保存截图的文件夹") << c.name;
  }
}

// One filter that admits every file, so all of each case's files show.
const char16_t kAnyFile[] = u"所有文件\0*.*\0";

// The index of the row showing that text, or -1 while it is not listed, which the steps take as
// not yet.
int RowShowing(HWND h, const std::string& shown) {
  std::vector<std::string> rows = Rows(h);
  auto it = std::find(rows.begin(), rows.end(), shown);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Each listed name chooses its own file, whatever bytes it holds, or nothing with a note in the
// window: a name in another code page (shown with U+FFFD) cannot go on as text, and a file that
// is gone cannot be read. Never another file of the folder.
TEST_F(FileChooserTest, EachListedNameChoosesItsOwnFileOrARefusal) {
  const std::string R = "\uFFFD";  // what shows for a byte that is no character
  struct Case {
    const char* name;
    std::vector<std::string> files;  // "a/b" makes folder a with file b; "l->t" a link l to t
    std::string folderShown;         // a folder to open first, as it shows ("" none)
    std::string shown;               // the row to choose, as it shows
    bool doubleClick;                // else a click and "打开"
    std::string removeAfterListing;
    std::string chosen;  // the path chosen, below the case's folder; "" a refusal
    const char* note;    // what the refusal says
  } cases[] = {
      {"code page 936 name, double click", {"\xD6\xD0\xCE\xC4.txt", ".txt"}, "", R + R + R + R + ".txt", true, "", "", "无法识别"},
      {"code page 936 name, 打开", {"\xB0\xA1" "a.txt", "a.txt"}, "", R + R + "a.txt", false, "", "", "无法识别"},
      {"in a folder named in code page 936", {"\xCE\xC4/ok.txt", "ok.txt"}, R + R + "/", "ok.txt", true, "", "", "无法识别"},
      {"a double quote", {"x \"y\" z", "y"}, "", "x \"y\" z", false, "", "x \"y\" z", nullptr},
      {"a tilde", {"~"}, "", "~", false, "", "~", nullptr},
      {"gone since the listing", {"gone.txt", "here.txt"}, "", "gone.txt", true, "gone.txt", "", "文件不存在"},
      {"a link to nothing", {"link.txt->nowhere"}, "", "link.txt", true, "", "", "文件不存在"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own folder (case1, case2, and so on), made the current one so the chooser
    // opens there.
    fs::path folder = root / ("case" + std::to_string(++n));
    fs::create_directory(folder);
    for (const std::string& f : c.files) {
      // A '->' spec makes a symbolic link whose target is read from the link's folder. Otherwise a
      // spec with a '/' first makes the folder, then the file inside it.
      size_t arrow = f.find("->"), slash = f.find('/');
      if (arrow != std::string::npos) {
        fs::create_symlink(f.substr(arrow + 2), folder / f.substr(0, arrow));
      } else {
        if (slash != std::string::npos) fs::create_directory(folder / f.substr(0, slash));
        std::ofstream(folder / f) << f;
      }
    }
    fs::current_path(folder);
    HWND h = 0;
    std::string note;
    uitest::Script script(
        Driving(&h, {[&] {
                       // First opens the case's subfolder by double click, waiting until its row
                       // is listed.
                       if (c.folderShown.empty()) return true;
                       int row = RowShowing(h, c.folderShown);
                       if (row >= 0) ClickRow(h, row, true);
                       return row >= 0;
                     },
                     [&] {
                       int row = RowShowing(h, c.shown);
                       if (row < 0) return false;
                       // The file is removed after it is listed and before it is clicked, so the
                       // chooser holds a name whose file is gone.
                       if (!c.removeAfterListing.empty()) fs::remove(folder / c.removeAfterListing);
                       ClickRow(h, row, c.doubleClick);
                       return true;
                     },
                     [&] { return c.doubleClick || Text(h, u"edit_name") == c.shown; },
                     [&] { return c.doubleClick || uitest::ClickControl(h, u"btn_ok"); },
                     // Reached only when the chooser stays: it says why, and is cancelled.
                     [&] {
                       // A note in the status line shows that the chooser refused and stayed.
                       note = Text(h, u"text_status");
                       return !note.empty();
                     },
                     [&] { return uitest::ClickControl(h, u"btn_cancel"); }}),
        CloseAny);
    std::vector<CDuiString> files;
    bool confirmed = ShowOpenFileDialog(0, kAnyFile, files, false);
    EXPECT_FALSE(script.TimedOut()) << c.name;
    std::vector<std::string> got;
    for (const CDuiString& f : files) got.push_back(N(f));
    // A refusal means no confirmation, no file, and a note holding the case's words. Otherwise the
    // result is exactly the one path below the case's folder, and any other file of the folder
    // fails the check.
    if (c.chosen.empty()) {
      EXPECT_FALSE(confirmed) << c.name;
      EXPECT_TRUE(got.empty()) << c.name << ": " << (got.empty() ? "" : got[0]);
      EXPECT_NE(note.find(c.note), std::string::npos) << c.name << ": " << note;
    } else {
      EXPECT_TRUE(confirmed) << c.name;
      EXPECT_EQ(got, std::vector<std::string>{(folder / c.chosen).string()}) << c.name;
    }
  }
}

// Two clicks in the double-click time on neighbouring rows are two clicks: nothing is chosen.
// Nor is the row under the pointer after a triple click that opened a folder.
TEST_F(FileChooserTest, ClicksOnNeighbouringRowsAndTripleClicksChooseNothing) {
  struct Case {
    const char* name;
    bool multi;
    bool triple;  // on "sub/"; else a.mp3, then c.wav
    std::string nameBox;
  } cases[] = {
      {"neighbouring rows", false, false, "c.wav"},
      {"neighbouring rows, several files", true, false, "\"a.mp3\" \"c.wav\""},
      {"a triple click on a folder", false, true, "inner.mp3"},
  };
  for (const Case& c : cases) {
    HWND h = 0;
    bool stayed = false;
    // Pushes a press and release at the row's centre with the given click count and no plain click
    // first, so SDL's count spans two rows.
    auto second = [&](int row, int clicks) {
      RECT r = List(h)->GetItemAt(row)->GetPos();
      POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      uitest::PushMouse(h, SDL_MOUSEBUTTONDOWN, p.x, p.y, clicks);
      uitest::PushMouse(h, SDL_MOUSEBUTTONUP, p.x, p.y, clicks);
    };
    uitest::Script script(Driving(&h, {[&] {
                                         if (c.triple) {
                                           // A double click opens sub/; the next step waits for
                                           // its one row.
                                           ClickRow(h, 0, true);
                                         } else {
                                           ClickRow(h, 1);
                                           // Row 1 is clicked, then row 2 with count 2. The
                                           // chooser must take that as a second single click:
                                           // c.wav alone is selected, or with several files
                                           // allowed it is marked as well.
                                           second(2, 2);
                                         }
                                         return true;
                                       },
                                       [&] { return !c.triple || Rows(h) == std::vector<std::string>{"inner.mp3"}; },
                                       [&] {
                                         // The third press, with count 3, lands on row 0, which is
                                         // now inner.mp3; it only selects that row.
                                         if (c.triple) second(0, 3);
                                         return true;
                                       },
                                       [&] { return Text(h, u"edit_name") == c.nameBox; },
                                       [&] {
                                         // Gives a wrongly taken double click time to close the
                                         // chooser before checking that it stayed.
                                         uitest::PumpFor(100);
                                         stayed = ui::IsNativeWindow(h);
                                         return uitest::ClickControl(h, u"btn_cancel");
                                       }}),
                          CloseAny);
    std::vector<CDuiString> files;
    EXPECT_FALSE(ShowOpenFileDialog(0, kAudioFilter, files, c.multi)) << c.name;
    EXPECT_FALSE(script.TimedOut()) << c.name;
    // Still open after the pause: neither the cross-row clicks nor the triple click confirmed a
    // file.
    EXPECT_TRUE(stayed) << c.name;
    EXPECT_TRUE(files.empty()) << c.name;
  }
}

// Many marked files with long names: exactly they are sent, though their names do not fit the
// name box (it tells how many they are), and each mark measures the box's text a few times.
TEST_F(FileChooserTest, ManyMarkedLongNamesAreSentExactly) {
  fs::path folder = root / "many";
  fs::create_directory(folder);
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    // Each name is two digits, '-', 240 n's and '.txt', 247 characters in all, and the zero-padded
    // index makes list order match index order. Quoted and joined, the 19 marked names take 19 ×
    // 249 + 18 = 4749 characters, more than the name box's 4096.
    names.push_back((i < 10 ? "0" : "") + std::to_string(i) + "-" + std::string(240, 'n') + ".txt");
    std::ofstream(folder / names.back()) << i;
  }
  fs::current_path(folder);
  // Row 7 stays unmarked, so the result must match the marked rows exactly and not the whole
  // folder.
  const int skipped = 7;
  HWND h = 0;
  int next = 0;
  uint64_t mostCalls = 0, mostUnits = 0;
  std::string box;
  // Holds the measuring counts from before the latest click. Each click step and the step after it
  // share it, so they must run in that order.
  ui::TextMeasureCount before{};
  std::vector<Step> steps;
  for (int i = 0; i < 20; ++i) {
    if (i == skipped) continue;
    steps.push_back([&, i] {
      // Scrolls row i into view so the click lands on it.
      List(h)->EnsureVisible(List(h)->GetItemAt(i));
      before = ui::TextMeasurements();
      ClickRow(h, i);
      return true;
    });
    steps.push_back([&, i] {
      auto* row = dynamic_cast<IListItemUI*>(List(h)->GetItemAt(i));
      // Waits until the click has marked the row.
      if (!row->IsSelected()) return false;
      uitest::PumpFor(30);  // painted
      ui::TextMeasureCount after = ui::TextMeasurements();
      // Keeps the largest number of measuring calls, and of measured units, that any one mark
      // cost.
      mostCalls = std::max(mostCalls, after.calls - before.calls);
      mostUnits = std::max(mostUnits, after.units - before.units);
      // Counts the marks done, which is printed if the script times out.
      ++next;
      return true;
    });
  }
  steps.push_back([&] {
    box = Text(h, u"edit_name");
    return uitest::ClickControl(h, u"btn_ok");
  });
  // A longer deadline, since 19 marks take two steps each.
  uitest::Script script(Driving(&h, steps), CloseAny, 60000);
  std::vector<CDuiString> files;
  EXPECT_TRUE(ShowOpenFileDialog(0, kAnyFile, files, true));
  EXPECT_FALSE(script.TimedOut()) << next << " marked";
  std::vector<std::string> got, expected;
  for (const CDuiString& f : files) got.push_back(N(f));
  for (int i = 0; i < 20; ++i)
    if (i != skipped) expected.push_back((folder / names[static_cast<size_t>(i)]).string());
  EXPECT_EQ(got, expected);
  // The box gives the count instead of the names, which do not fit.
  EXPECT_EQ(box, "已选择 19 个文件");
  // The box's limit is 4096 characters: a mark measures its text a few times, not once per
  // character.
  EXPECT_LE(mostCalls, 20u);
  // 8 units per character of the 4096 limit bounds all the measuring one mark may do.
  EXPECT_LE(mostUnits, 8u * 4096);
}

TEST_F(FileChooserTest, ShowsItsTextsOnScreen) {
  HWND h = 0;
  int darkInList = 0, whiteInTitle = 0;
  long pathScroll = -1;
  std::string title;
  uitest::Script script(Driving(&h, {[&] {
                                       // Pumps for 100 first, so the window is painted before its
                                       // pixels are read.
                                       uitest::PumpFor(100);
                                       title = SDL_GetWindowTitle(ui::GetSdlWindow(h));
                                       // The folder's path fits its box: shown from its start.
                                       pathScroll = dynamic_cast<CEditUI*>(uitest::Control(h, u"edit_path"))->GetTextScroll();
                                       // Dark pixels (brightness below 120) in the list's area are
                                       // the drawn row names.
                                       darkInList = uitest::CountIf(uitest::Capture(h, List(h)->GetPos()),
                                                                    [](uint32_t p) { return uitest::Brightness(p) < 120; });
                                       // Near-white pixels (brightness above 235) in the title
                                       // control are its drawn text.
                                       whiteInTitle = uitest::CountIf(
                                           uitest::Capture(h, uitest::Control(h, u"text_title")->GetPos()),
                                           [](uint32_t p) { return uitest::Brightness(p) > 235; });
                                       return uitest::ClickControl(h, u"btn_cancel");
                                     }}),
                        CloseAny);
  std::vector<CDuiString> files;
  // The chooser is cancelled, so the result is not checked.
  ShowOpenFileDialog(0, kAudioFilter, files, false);
  EXPECT_FALSE(script.TimedOut());
  EXPECT_GT(darkInList, 60);    // the rows' names
  EXPECT_GT(whiteInTitle, 20);  // "打开" on the title bar
  // 0 means the path box shows its text from the first character.
  EXPECT_EQ(pathScroll, 0);
  EXPECT_EQ(title, "打开");  // what the window manager and task bar show
}

}  // namespace
