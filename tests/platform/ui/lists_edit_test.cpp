// The edit box, the combo with container rows, scrolling lists and read-only rich text, driven
// by real X input.
#include <gtest/gtest.h>

#include <thread>

#include "platform/text/codepage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

std::string ListItems(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<ListLabelElement text=\"item " + std::to_string(i) + "\" height=\"20\"/>";
  return s;
}

std::string Row(const std::string& name) {
  return "<ListContainerElement height=\"28\"><Label name=\"label_user\" text=\"" + name +
         "\"/><Button name=\"btn_del\" width=\"24\" text=\"x\" bkcolor=\"#FFFFCCCC\"/></ListContainerElement>";
}

std::string Skin() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="360,260">
  <Font id="0" size="13" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF" inset="10,10,10,10" childpadding="6">
    <Edit name="edit" height="28" width="150" maxchar="40" bordercolor="#FF808080" bordersize="1"/>
    <HorizontalLayout height="28" childpadding="6">
      <Combo name="cb" width="200" selectedid="1" bordercolor="#FF808080" bordersize="1" itemhotbkcolor="#FFE0E8F0" itemselectedbkcolor="#FFC0D8F0">)" +
         Row("13800000001") + Row("13800000002") + Row("13800000003") + R"(</Combo>
      <Button name="after" text="after"/>
    </HorizontalLayout>
    <HorizontalLayout childpadding="6">
      <List name="list" width="150" bordercolor="#FF808080" bordersize="1">)" +
         ListItems(40) + R"(</List>
      <RichEdit name="log" enabled="false" bordercolor="#FF808080" bordersize="1"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";
}

class ListsEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP();
    ASSERT_TRUE(x.Ok());
    h = w.Show(300, 300);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
    x.MoveTo(h, POINT{350, 250});
    ui::SetForegroundWindow(h);
    uitest::PumpUntil([&] { return ui::GetFocus() == h; }, 5000);
    uitest::PumpFor(100);
  }
  void TearDown() override {
    if (h) {
      w.Close(0);
      uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); });
    }
  }
  void ClickOn(CControlUI* c, long dx = 0) {
    POINT p = uitest::ScreenCentre(h, c);
    x.MoveTo(p.x + dx, p.y);
    x.Click();
  }
  uitest::XInput x;
  uitest::SkinWindow w{Skin()};
  HWND h = 0;
};


TEST_F(ListsEditTest, EditTypingMovesSelectionDeleteAndTheSystemClipboard) {
  auto* edit = dynamic_cast<CEditUI*>(w.Find(u"edit"));
  ASSERT_NE(edit, nullptr);
  ClickOn(edit);
  ASSERT_TRUE(uitest::PumpUntil([&] { return edit->IsFocused(); }));
  EXPECT_EQ(ui::GetCurrentCursor(), ui::Cursor::IBeam);
  auto text = [&] { return edit->GetText().str(); };
  x.Type("hello world");
  ASSERT_TRUE(uitest::PumpUntil([&] { return text() == u"hello world"; })) << codepage::Utf16ToUtf8(text());
  // Home, two words right, select the last word and replace it.
  x.Chord({"Home"});
  x.Chord({"Right"});
  x.Chord({"Delete"});  // "hllo world"
  x.Chord({"End"});
  x.Chord({"Control_L", "Shift_L", "Left"});  // selects "world"
  x.Type("there");
  ASSERT_TRUE(uitest::PumpUntil([&] { return text() == u"hllo there"; })) << codepage::Utf16ToUtf8(text());
  x.Chord({"BackSpace"});
  x.Chord({"Shift_L", "Home"});
  x.Chord({"Control_L", "c"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return text() == u"hllo ther" && edit->GetSel() == std::make_pair(0, 9); }));
  uitest::PumpFor(100);
  EXPECT_EQ(uitest::RunBesideLoop("timeout 10 xclip -o -selection clipboard"), "hllo ther");

  // Paste from another program, over the selection.
  // The other program owns the clipboard once it answers with its text.
  uitest::RunBesideLoop(
      "(printf '%s' '粘贴PASTE' | timeout 20 xclip -i -selection clipboard >/dev/null 2>&1 &); "
      "for i in $(seq 200); do [ \"$(timeout 5 xclip -o -selection clipboard)\" = '粘贴PASTE' ] && break; sleep 0.05; done");
  x.Chord({"Control_L", "a"});
  x.Chord({"Control_L", "v"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return text() == u"粘贴PASTE"; })) << codepage::Utf16ToUtf8(text());
  // Cut takes it back out.
  x.Chord({"Control_L", "a"});
  x.Chord({"Control_L", "x"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return text().empty(); }));
  std::u16string clip;
  EXPECT_TRUE(ui::GetClipboardText(&clip));
  EXPECT_EQ(clip, u"粘贴PASTE");

  // A long text scrolls to keep the caret in view; the limit holds.
  x.Type("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ");
  ASSERT_TRUE(uitest::PumpUntil([&] { return text().size() == 40; }));
  EXPECT_GT(edit->GetTextScroll(), 0);
  x.Chord({"Home"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return edit->GetTextScroll() == 0; }));

  // Shift+click extends the selection with the mouse.
  POINT mid = uitest::ScreenCentre(h, edit);
  RECT r = edit->GetPos();
  x.MoveTo(ui::ClientToScreen(h, POINT{r.left + 5, mid.y}).x, mid.y);
  x.Click();
  x.Key("Shift_L", true);
  x.MoveTo(mid.x, mid.y);
  x.Click();
  x.Key("Shift_L", false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return edit->GetSel().first == 0 && edit->GetSel().second > 5; }));
}

// A long text (a name box with many names): each change measures the text a few times, not once
// per character, a paint without a change measures nothing, and the part in view shows.
TEST_F(ListsEditTest, AnEditMeasuresItsTextOncePerChange) {
  auto* edit = dynamic_cast<CEditUI*>(w.Find(u"edit"));
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(h);
  ASSERT_TRUE(edit && pm);
  edit->SetMaxChar(0);
  edit->SetFocus();
  for (size_t n : {256, 1024, 4096, 16384}) {
    std::u16string text;
    while (text.size() < n) text += u"名字 name.txt ";
    text.resize(n);
    ui::TextMeasureCount before = ui::TextMeasurements();
    edit->SetText(CDuiString(text));  // the caret at the end, in view
    pm->Paint();
    edit->SetSel(static_cast<int>(n / 2 + 8), static_cast<int>(n / 2));  // scrolled back to the middle
    pm->Paint();
    ui::TextMeasureCount after = ui::TextMeasurements();
    EXPECT_LE(after.calls - before.calls, 24u) << n;
    EXPECT_LE(after.units - before.units, 16 * n + 1000) << n;
    for (int i = 0; i < 5; ++i) pm->Paint();  // the caret blinks
    EXPECT_EQ(ui::TextMeasurements().calls, after.calls) << n;
    // The selection shows, white on its colour, and so does the text around it.
    RECT r = edit->GetPos();
    auto px = uitest::Capture(h, RECT{r.left + 2, r.top + 4, r.right - 2, r.bottom - 4});
    EXPECT_GT(uitest::CountIf(px, [](uint32_t p) { return p == 0x3399FF; }), 20) << n;
    EXPECT_GT(uitest::CountIf(px, [](uint32_t p) { return uitest::Brightness(p) < 100; }), 20) << n;
  }
}

TEST_F(ListsEditTest, ComboRowsDeleteButtonsKeysAndTheListOutsideTheWindow) {
  auto* cb = dynamic_cast<CComboUI*>(w.Find(u"cb"));
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->GetCurSel(), 1) << "selectedid applies once its item exists";
  EXPECT_EQ(cb->GetText(), CDuiString(u"13800000002"));
  ClickOn(cb);
  ASSERT_TRUE(uitest::PumpUntil([&] { return cb->GetDropWindow() != 0; }));
  RECT drop, win;
  ui::GetWindowRect(cb->GetDropWindow(), &drop);
  ui::GetWindowRect(h, &win);
  EXPECT_EQ(RectHeight(drop), 3 * 28 + 2);
  uitest::Shot("combo_dropped");

  // The delete button of the third row: a click on it, no selection, the list stays.
  CControlUI* row3 = cb->GetItemAt(2);
  auto* del3 = dynamic_cast<CContainerUI*>(row3)->GetItemAt(1);
  POINT p = ui::ClientToScreen(cb->GetDropWindow(), POINT{(del3->GetPos().left + del3->GetPos().right) / 2,
                                                          (del3->GetPos().top + del3->GetPos().bottom) / 2});
  x.MoveTo(p.x, p.y);
  x.Click();
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.Count(u"click", u"btn_del") == 1; }));
  uitest::PumpFor(100);
  EXPECT_EQ(w.Count(u"itemselect", u"cb"), 0);
  EXPECT_TRUE(cb->IsDropped());
  // The window removes the row whose button it was (as the login window does, after the click).
  int index = cb->GetItemIndex(w.notesSender.back()->GetParent());
  EXPECT_EQ(index, 2);
  cb->RemoveAt(index);
  EXPECT_EQ(cb->GetCount(), 2);
  EXPECT_EQ(cb->GetItemAt(0)->GetText(), CDuiString(u"13800000001"));
  EXPECT_EQ(cb->GetItemAt(1)->GetText(), CDuiString(u"13800000002"));
  ASSERT_TRUE(uitest::PumpUntil([&] {
    RECT d;
    return ui::GetWindowRect(cb->GetDropWindow(), &d) && RectHeight(d) == 2 * 28 + 2;
  }));

  // A click on the first row's label selects that row and closes the list.
  CControlUI* label1 = dynamic_cast<CContainerUI*>(cb->GetItemAt(0))->GetItemAt(0);
  p = ui::ClientToScreen(cb->GetDropWindow(), POINT{label1->GetPos().left + 10, (label1->GetPos().top + label1->GetPos().bottom) / 2});
  x.MoveTo(p.x, p.y);
  x.Click();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !cb->IsDropped(); }));
  EXPECT_EQ(cb->GetCurSel(), 0);
  EXPECT_EQ(w.Count(u"itemselect", u"cb"), 1);
  EXPECT_EQ(w.Count(u"click", u"btn_del"), 1);

  // Keys: Down on the focused box selects the next row; open, Up, Enter.
  x.Chord({"Down"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return cb->GetCurSel() == 1; }));
  ClickOn(cb);
  ASSERT_TRUE(uitest::PumpUntil([&] { return cb->IsDropped(); }));
  x.Chord({"Up"});
  x.Chord({"Return"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return !cb->IsDropped(); }));
  EXPECT_EQ(cb->GetCurSel(), 0);
  // Escape closes without a change; a click outside the list closes it and goes nowhere.
  ClickOn(cb);
  ASSERT_TRUE(uitest::PumpUntil([&] { return cb->IsDropped(); }));
  x.Chord({"Escape"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return !cb->IsDropped(); }));
  ClickOn(cb);
  ASSERT_TRUE(uitest::PumpUntil([&] { return cb->IsDropped(); }));
  ClickOn(w.Find(u"after"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !cb->IsDropped(); }));
  uitest::PumpFor(100);
  EXPECT_EQ(w.Count(u"click", u"after"), 0);
  EXPECT_EQ(cb->GetCurSel(), 0);
}

TEST_F(ListsEditTest, TheWheelScrollsAListAndAReadOnlyText) {
  auto* list = dynamic_cast<CListUI*>(w.Find(u"list"));
  auto* log = dynamic_cast<CRichEditUI*>(w.Find(u"log"));
  ASSERT_TRUE(list && log);
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += u"更新说明第" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"行，修复了若干问题。\r\n";
  log->SetText(CDuiString(text));
  uitest::PumpFor(100);
  EXPECT_GT(list->GetScrollRange(), 0);
  EXPECT_GT(log->GetScrollRange(), 0);

  POINT lp = uitest::ScreenCentre(h, list);
  x.MoveTo(lp.x, lp.y);
  uitest::PumpFor(50);
  // One step at a time: reading the position between two queued steps would take the first
  // step's position for the last one's.
  x.Wheel(false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return list->GetScrollPos() > 0; }));
  int first = list->GetScrollPos();
  x.Wheel(false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return list->GetScrollPos() > first; }));
  int after = list->GetScrollPos();
  // The items follow: the first one is above the list now, and a click picks what shows.
  EXPECT_LT(list->GetItemAt(0)->GetPos().bottom, list->GetPos().top + 2);
  x.Click();
  ASSERT_TRUE(uitest::PumpUntil([&] { return list->GetCurSel() > 0; }));
  RECT picked = list->GetItemAt(list->GetCurSel())->GetPos();
  EXPECT_TRUE(PtInRect(picked, ui::ScreenToClient(h, lp)));
  x.Wheel(true);
  ASSERT_TRUE(uitest::PumpUntil([&] { return list->GetScrollPos() < after; }));

  POINT rp = uitest::ScreenCentre(h, log);
  x.MoveTo(rp.x, rp.y);
  uitest::PumpFor(50);
  x.Wheel(false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return log->GetScrollPos() > 0; }));
  uitest::Shot("list_and_text_scrolled");
}

}  // namespace

namespace {

// An input method's events as SDL delivers them: the composition shows at the caret, the commit
// becomes text.
TEST_F(ListsEditTest, InputMethodCompositionShowsAtTheCaretAndItsCommitIsTyped) {
  auto* edit = dynamic_cast<CEditUI*>(w.Find(u"edit"));
  ASSERT_NE(edit, nullptr);
  edit->SetText(u"ab");
  edit->SetFocus();
  auto push = [&](uint32_t type, const char* text, int start) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = type;
    if (type == SDL_TEXTEDITING) {
      ev.edit.windowID = SDL_GetWindowID(ui::GetSdlWindow(h));
      snprintf(ev.edit.text, sizeof ev.edit.text, "%s", text);
      ev.edit.start = start;
    } else {
      ev.text.windowID = SDL_GetWindowID(ui::GetSdlWindow(h));
      snprintf(ev.text.text, sizeof ev.text.text, "%s", text);
    }
    SDL_PushEvent(&ev);
  };
  push(SDL_TEXTEDITING, "ni hao", 6);
  ASSERT_TRUE(uitest::PumpUntil([&] { return edit->EditState().Composition() == u"ni hao"; }));
  EXPECT_EQ(edit->GetText().str(), u"ab");
  EXPECT_EQ(edit->EditState().Display(u'*'), u"abni hao");
  push(SDL_TEXTINPUT, "你好", 0);
  push(SDL_TEXTEDITING, "", 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return edit->GetText().str() == u"ab你好"; }));
  EXPECT_TRUE(uitest::PumpUntil([&] { return edit->EditState().Composition().empty(); }));
}

}  // namespace
