/*
 * Tests the skin-driven UI in three groups. The dialog builder turns XML text into a control tree
 * that a paint manager holds. Controls are checked on their own: option groups, a password edit, a
 * combo, labels and list numbering. Windows are checked on a real display: timers, maximise and
 * restore, caption dragging, placement by the system, a video area filled from another thread, and
 * double clicks on list rows. Display tests skip when uitest::HaveDisplay is false, feed input as
 * pushed SDL mouse events, and wait for results with uitest::PumpUntil or PumpFor instead of fixed
 * sleeps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/ui/dialog_builder.h"
#include "platform/ui/video_area.h"
#include "platform/ui/window_impl_base.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

// Keeps each notification's type and sender in the order they arrive; tests clear events just
// before the step whose notifications they count.
class Recorder : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override { events.push_back(std::make_pair(msg.sType, msg.pSender)); }
  std::vector<std::pair<CDuiString, CControlUI*>> events;
};

// Only the MediaPlayer tag gets a control, a plain CControlUI; returning null for every other
// unknown name lets the builder skip it, so the Unknown tag yields no "skipped" control.
class Custom : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(const char16_t* cls) override {
    return CDuiString(cls) == u"MediaPlayer" ? new CControlUI : nullptr;
  }
};

// Exercises what the builder must apply: the Default entry gives every Button a text colour, the
// progress value 50 lies outside its 10..20 range, the tab holds two pages, and the combo's
// itemtextcolor is meant for its items.
const char* kSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" caption="0,0,0,30">
  <Font id="0" size="12" default="true"/>
  <Default name="Button" value="textcolor=&quot;#FF112233&quot;"/>
  <VerticalLayout>
    <HorizontalLayout height="30">
      <Option name="a" group="g" selected="true" width="50"/>
      <Option name="b" group="g" width="50"/>
      <Button name="btn" text="x" tooltip="提示" userdata="7"/>
    </HorizontalLayout>
    <Edit name="edit_pass" password="true" maxchar="4" height="24"/>
    <Progress name="p" min="10" max="20" value="50" height="10"/>
    <TabLayout name="tab"><Control name="page0"/><Control name="page1"/></TabLayout>
    <MediaPlayer name="media" height="20"/>
    <Unknown name="skipped"/>
    <Combo name="cb_a" height="24" itemtextcolor="#FF00FF00">
      <ListLabelElement text="one"/><ListLabelElement text="two"/>
    </Combo>
  </VerticalLayout>
</Window>)";

TEST(DialogBuilder, BuildsTreeWithDefaultsAndCallback) {
  CPaintManagerUI pm;
  Custom cb;
  CDialogBuilder b;
  // Built with the callback, so MediaPlayer exists here but not in tests that pass nullptr.
  CControlUI* root = b.CreateFromText(kSkin, &cb, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  EXPECT_EQ(pm.GetInitSize().cx, 300);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 30);
  auto* btn = dynamic_cast<CButtonUI*>(pm.FindControl(u"btn"));
  ASSERT_NE(btn, nullptr);
  // The button tag names no textcolor, so this value can only come from the Default entry for
  // Button.
  EXPECT_EQ(btn->GetTextColor(), 0xFF112233u);
  EXPECT_EQ(btn->GetToolTip(), CDuiString(u"提示"));
  EXPECT_EQ(btn->GetUserData(), CDuiString(u"7"));
  EXPECT_NE(pm.FindControl(u"media"), nullptr);
  EXPECT_EQ(pm.FindControl(u"skipped"), nullptr);
  auto* tab = dynamic_cast<CTabLayoutUI*>(pm.FindControl(u"tab"));
  ASSERT_NE(tab, nullptr);
  // The first page starts selected; choosing page 1 hides page 0, and index 2 fails because only
  // two pages exist.
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_TRUE(tab->SelectItem(1));
  EXPECT_FALSE(pm.FindControl(u"page0")->IsVisible());
  EXPECT_TRUE(pm.FindControl(u"page1")->IsVisible());
  EXPECT_FALSE(tab->SelectItem(2));
  auto* p = dynamic_cast<CProgressUI*>(pm.FindControl(u"p"));
  ASSERT_NE(p, nullptr);
  // The skin's value 50 is clamped to max 20, and SetValue(-5) is clamped up to min 10.
  EXPECT_EQ(p->GetValue(), 20);  // clamped
  p->SetValue(-5);
  EXPECT_EQ(p->GetValue(), 10);
}

TEST(DialogBuilder, RejectsBrokenSkins) {
  CPaintManagerUI pm;
  CDialogBuilder b;
  // An unclosed tag, empty text and a missing file must each give null rather than a partial tree.
  EXPECT_EQ(b.CreateFromText("<Window><VerticalLayout>", nullptr, &pm), nullptr);
  EXPECT_EQ(b.CreateFromText("", nullptr, &pm), nullptr);
  EXPECT_EQ(b.Create(u"/nonexistent/skin.xml", nullptr, &pm), nullptr);
  // Deep nesting is cut off, not recursed without bound.
  std::string deep = "<Window>";
  // 5000 nested layouts; the result may be null or a cut-off tree, and deleting either (delete of
  // nullptr does nothing) must not crash, which is all this part checks.
  for (int i = 0; i < 5000; ++i) deep += "<VerticalLayout>";
  for (int i = 0; i < 5000; ++i) deep += "</VerticalLayout>";
  deep += "</Window>";
  CControlUI* r = b.CreateFromText(deep, nullptr, &pm);
  delete r;
}

TEST(Controls, OptionGroupsEditAndLists) {
  CPaintManagerUI pm;
  Recorder rec;
  pm.AddNotifier(&rec);
  CDialogBuilder b;
  pm.AttachDialog(b.CreateFromText(kSkin, nullptr, &pm));
  auto* a = dynamic_cast<COptionUI*>(pm.FindControl(u"a"));
  auto* bo = dynamic_cast<COptionUI*>(pm.FindControl(u"b"));
  ASSERT_TRUE(a && bo);
  EXPECT_TRUE(a->IsSelected());
  // Activating b in group g must move the selection off a; exactly two selectchanged notifications
  // come from this one activation.
  bo->Activate();
  EXPECT_TRUE(bo->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  int selectchanged = 0;
  for (auto& e : rec.events) selectchanged += e.first == u"selectchanged";
  EXPECT_EQ(selectchanged, 2);

  auto* edit = dynamic_cast<CEditUI*>(pm.FindControl(u"edit_pass"));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->IsPasswordMode());
  // Each character arrives as its own UIEVENT_CHAR; with maxchar 4, "secret" keeps only "secr".
  for (char16_t c : std::u16string(u"secret")) {
    TEventUI e;
    e.Type = UIEVENT_CHAR;
    e.chKey = c;
    edit->DoEvent(e);
  }
  EXPECT_EQ(edit->GetText(), CDuiString(u"secr"));  // maxchar 4
  rec.events.clear();
  TEventUI enter;
  enter.Type = UIEVENT_KEYDOWN;
  // Key code 13 is carriage return, which must produce a single "return" notification and nothing
  // else.
  enter.chKey = 13;
  edit->DoEvent(enter);
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].first, CDuiString(u"return"));

  auto* combo = dynamic_cast<CComboUI*>(pm.FindControl(u"cb_a"));
  ASSERT_NE(combo, nullptr);
  rec.events.clear();
  // Selecting index 1 puts "two" in the combo's text with one itemselect; index 5 is past its two
  // items and fails.
  EXPECT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(combo->GetText(), CDuiString(u"two"));
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].first, CDuiString(u"itemselect"));
  EXPECT_FALSE(combo->SelectItem(5));
  auto* item = dynamic_cast<CLabelUI*>(combo->GetItemAt(0));
  // The item sets no colour itself, so green here shows the combo's itemtextcolor reached its
  // items.
  EXPECT_EQ(item->GetTextColor(), 0xFF00FF00u);  // the combo's item template
}

TEST(Controls, LabelKeepsTextLiterally) {
  CLabelUI label;
  // Braces, %s and an entity stay as given: a label neither parses markup nor formats its text.
  label.SetText(u"{b}%s&amp;{/b}");
  EXPECT_EQ(label.GetText(), CDuiString(u"{b}%s&amp;{/b}"));
}

// Uses msgbox.xml, starts timer 3 every 20 ms on btn_ok in InitWindow, counts timer 3 ticks and
// windowinit notifications, then passes every notification to the base class so its own handling
// still runs.
class TimerWindow : public WindowImplBase {
 public:
  const char16_t* GetWindowClassName() const override { return u"TimerWindow"; }
  CDuiString GetSkinFile() override { return u"msgbox.xml"; }
  void InitWindow() override { m_PaintManager.SetTimer(m_PaintManager.FindControl(u"btn_ok"), 3, 20); }
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == u"timer" && msg.wParam == 3) ++ticks;
    if (msg.sType == u"windowinit") ++inits;
    WindowImplBase::Notify(msg);
  }
  int ticks = 0, inits = 0;
};

TEST(Window, ControlTimersWindowInitAndClose) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  uitest::UseTestSkin();
  TimerWindow w;
  HWND h = w.Create(0, u"t", WS_VISIBLE, 0);
  ASSERT_NE(h, 0);
  // At 20 ms per tick, three ticks take about 60 ms; windowinit must come exactly once.
  EXPECT_TRUE(uitest::PumpUntil([&] { return w.ticks >= 3 && w.inits == 1; }));
  RECT r;
  ui::GetWindowRect(h, &r);
  EXPECT_EQ(RectWidth(r), 360);  // the skin's size
  ui::SetWindowTopmost(h, true);
  EXPECT_TRUE(ui::IsWindowTopmost(h));
  // After maximising, restoring must bring the width back to the skin's 360.
  w.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(ui::IsZoomed(h));
  w.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(ui::IsZoomed(h));
  ui::GetWindowRect(h, &r);
  EXPECT_EQ(RectWidth(r), 360);
  // Shown normally (as "arrange" shows players), a maximised window is restored.
  w.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  // SW_SHOWNORMAL alone must take the window out of its maximised state and back to 360 wide.
  ui::ShowWindow(h, SW_SHOWNORMAL);
  EXPECT_FALSE(ui::IsZoomed(h));
  ui::GetWindowRect(h, &r);
  EXPECT_EQ(RectWidth(r), 360);
  // Close(5) is asynchronous, so the test pumps until the native window is gone before checking
  // IsWindow.
  w.Close(5);
  EXPECT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); }));
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace

namespace {

TEST(Window, DraggingTheCaptionMovesTheWindow) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  uitest::UseTestSkin();
  TimerWindow w;
  HWND h = w.Create(0, u"t", WS_VISIBLE, 0);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.inits == 1; }));
  // Lets the window settle on screen before its starting position is read.
  uitest::PumpFor(200);
  RECT start;
  ui::GetWindowRect(h, &start);
  // Press in the caption (away from its buttons), move by (50, 30), release.
  uitest::PushMouse(h, SDL_MOUSEMOTION, 60, 12);
  uitest::PushMouse(h, SDL_MOUSEBUTTONDOWN, 60, 12);
  uitest::PushMouse(h, SDL_MOUSEMOTION, 110, 42);
  uitest::PushMouse(h, SDL_MOUSEBUTTONUP, 110, 42);
  RECT now{};
  EXPECT_TRUE(uitest::PumpUntil([&] {
    ui::GetWindowRect(h, &now);
    return now.left == start.left + 50 && now.top == start.top + 30;
  }, 5000)) << "from (" << start.left << "," << start.top << ") to (" << now.left << "," << now.top << ")";
  EXPECT_EQ(RectWidth(now), RectWidth(start));
  // A press outside the caption moves nothing.
  uitest::PushMouse(h, SDL_MOUSEBUTTONDOWN, 60, 120);
  uitest::PushMouse(h, SDL_MOUSEMOTION, 90, 150);
  uitest::PushMouse(h, SDL_MOUSEBUTTONUP, 90, 150);
  uitest::PumpFor(300);
  RECT after;
  ui::GetWindowRect(h, &after);
  EXPECT_EQ(after.left, now.left);
  EXPECT_EQ(after.top, now.top);
  w.Close(5);
  EXPECT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); }));
}

}  // namespace

namespace {

// A window that leaves its place to the system lies wholly on the screen, in its middle, owned
// or not (its owner in the screen's corner); one larger than the screen is made to fit it.
TEST(Window, AWindowPlacedByTheSystemLiesWhollyOnTheScreen) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  // Builds a skin of any size with mininfo 400,300, so the rows below differ only in size and
  // owner.
  auto skin = [](long w, long h) {
    return "<Window size=\"" + std::to_string(w) + "," + std::to_string(h) +
           "\" mininfo=\"400,300\"><VerticalLayout/></Window>";
  };
  uitest::SkinWindow owner(skin(300, 200));
  ASSERT_NE(owner.Show(), 0);
  SDL_Rect area;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &area), 0);
  // With the owner in the bottom-right corner, a window centred on its owner would miss the
  // screen's middle that every row expects.
  ui::MoveWindow(owner, area.x + area.w - 300, area.y + area.h - 200, 300, 200);  // in the screen's corner
  struct Row {
    const char* what;
    long width, height;
    HWND owner;
  } rows[] = {
      {"a window smaller than the screen", 1000, 680, 0},
      {"an owned window", 1000, 680, owner},
      {"a window larger than the screen", area.w + 400L, area.h + 300L, 0},
  };
  for (const Row& row : rows) {
    uitest::SkinWindow w(skin(row.width, row.height));
    ASSERT_NE(w.Create(row.owner, u"placed", WS_VISIBLE | WS_THICKFRAME, 0), 0) << row.what;
    RECT r;
    ui::GetWindowRect(w, &r);
    // The expected size is the skin's size clipped to the usable area. For an area 1920 wide, a
    // 1000-wide window gets left = x + 460, while the row area.w + 400 wide is cut to area.w and
    // gets left = x.
    const long width = std::min(row.width, static_cast<long>(area.w)), height = std::min(row.height, static_cast<long>(area.h));
    EXPECT_EQ(r.left, area.x + (area.w - width) / 2) << row.what;
    EXPECT_EQ(r.top, area.y + (area.h - height) / 2) << row.what;
    EXPECT_EQ(RectWidth(r), width) << row.what;
    EXPECT_EQ(RectHeight(r), height) << row.what;
  }
}

}  // namespace

namespace {

// A control that counts how often it is drawn.
class CountingControl : public CControlUI {
 public:
  // Counts only paints whose region overlaps this control, so repainting other parts of the window
  // leaves the count alone.
  void DoPaint(ui::Canvas& canvas, const RECT& rcPaint) override {
    RECT r;
    if (IntersectRect(&r, rcPaint, m_rcItem)) ++paints;
    CControlUI::DoPaint(canvas, rcPaint);
  }
  int paints = 0;
};

// A window whose skin is one video area under a bar, written to a folder of its own.
class VideoWindow : public WindowImplBase {
 public:
  const char16_t* GetWindowClassName() const override { return u"VideoWindow"; }
  CDuiString GetSkinFile() override { return u"video_area.xml"; }
  // Supplies the skin's Counting tag; other unknown names return null.
  CControlUI* CreateControl(const char16_t* cls) override {
    return std::u16string(cls) == u"Counting" ? new CountingControl : nullptr;
  }
  // Looks the two controls up once the skin is built; the test waits until area is set before
  // using it.
  void InitWindow() override {
    area = dynamic_cast<CVideoAreaUI*>(m_PaintManager.FindControl(u"video"));
    bar = dynamic_cast<CountingControl*>(m_PaintManager.FindControl(u"bar"));
  }
  CVideoAreaUI* area = nullptr;
  CountingControl* bar = nullptr;
};

// One solid colour, as YUV 4:2:0 planes.
struct SolidPicture {
  // For 4:2:0, Y holds w*h bytes and U and V a quarter each, with row lengths w and w/2: 64x48
  // gives 3072 Y bytes and 768 each for U and V.
  SolidPicture(int w, int h, uint8_t y, uint8_t u, uint8_t v)
      : Y(static_cast<size_t>(w) * h, y), U(static_cast<size_t>(w) * h / 4, u), V(static_cast<size_t>(w) * h / 4, v) {
    planes[0] = Y.data();
    planes[1] = U.data();
    planes[2] = V.data();
    lines[0] = w;
    lines[1] = lines[2] = w / 2;
  }
  std::vector<uint8_t> Y, U, V;
  const uint8_t* planes[3];
  int lines[3];
};

TEST(Window, AnotherThreadFillsTheVideoArea) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  // The skin goes to a folder named after this process, and the resource path is set before Create
  // so the skin file is found there.
  std::string dir = ::testing::TempDir() + "zv-video-skin-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  {
    std::ofstream skin(dir + "/video_area.xml");
    skin << R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="320,240"><VerticalLayout bkcolor="#FFFFFFFF">
  <Counting name="bar" height="40" bkcolor="#FF20A040"/><VideoArea name="video"/>
</VerticalLayout></Window>)";
  }
  CPaintManagerUI::SetResourcePath(CDuiString(std::u16string(dir.begin(), dir.end())));
  VideoWindow w;
  HWND h = w.Create(0, u"video", WS_VISIBLE, 0);
  uitest::UseTestSkin();
  ASSERT_NE(h, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.area != nullptr; }));
  uitest::PumpFor(200);
  // Sampled below the 40 px bar, so only the video area's pixels are judged.
  const RECT area{40, 80, 280, 220};  // inside the video area (y >= 40)
  auto mostly = [&](const std::function<bool(uint32_t)>& pred) {
    auto px = uitest::Capture(h, area);
    // True when more than nine in ten captured pixels match; an empty capture never counts. The
    // predicates read red from bits 16-23, green from 8-15 and blue from 0-7.
    return !px.empty() && uitest::CountIf(px, pred) > static_cast<int>(px.size() * 9 / 10);
  };
  auto red = [](uint32_t p) { return (p >> 16 & 255) > 200 && (p >> 8 & 255) < 70 && (p & 255) < 70; };
  auto blue = [](uint32_t p) { return (p >> 16 & 255) < 70 && (p >> 8 & 255) < 70 && (p & 255) > 200; };
  auto black = [](uint32_t p) { return (p & 0xFFFFFF) < 0x202020; };
  // Before any picture is put, the video area shows black.
  EXPECT_TRUE(uitest::PumpUntil([&] { return mostly(black); }, 5000));  // nothing has arrived yet

  // The pictures come from a thread that never touches SDL.
  SolidPicture redPicture(64, 48, 81, 90, 240), bluePicture(64, 48, 41, 240, 110);
  // Put runs on a separate thread that is joined at once; the main thread then pumps until the
  // capture shows the new colour.
  std::thread([&] { EXPECT_TRUE(w.area->Slot().Put(redPicture.planes, redPicture.lines, 64, 48)); }).join();
  EXPECT_TRUE(uitest::PumpUntil([&] { return mostly(red); }, 5000));
  std::thread([&] { EXPECT_TRUE(w.area->Slot().Put(bluePicture.planes, bluePicture.lines, 64, 48)); }).join();
  EXPECT_TRUE(uitest::PumpUntil([&] { return mostly(blue); }, 5000));
  // A picture it cannot show is refused and changes nothing.
  EXPECT_FALSE(w.area->Slot().Put(redPicture.planes, redPicture.lines, 63, 48));
  uitest::PumpFor(200);
  EXPECT_TRUE(mostly(blue));

  // New pictures draw the video area alone: the bar above is not drawn again, and the window
  // still shows it around the pictures.
  ASSERT_NE(w.bar, nullptr);
  // Ten alternating pictures follow; after each, every bar pixel must still be its skin colour
  // 20A040, and at the end the bar's paint count must equal this value.
  const int barPaints = w.bar->paints;
  for (int i = 0; i < 10; ++i) {
    const SolidPicture& next = i % 2 ? bluePicture : redPicture;
    std::thread([&] { EXPECT_TRUE(w.area->Slot().Put(next.planes, next.lines, 64, 48)); }).join();
    EXPECT_TRUE(uitest::PumpUntil([&] { return mostly(i % 2 ? blue : red); }, 5000)) << i;
    auto barPixels = uitest::Capture(h, RECT{20, 10, 300, 30});
    EXPECT_EQ(uitest::CountIf(barPixels, [](uint32_t p) { return (p & 0xFFFFFF) == 0x20A040; }),
              static_cast<int>(barPixels.size()))
        << i;
  }
  EXPECT_EQ(w.bar->paints, barPaints);

  w.Close(5);
  EXPECT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); }));
}

}  // namespace

namespace {

// A list row that counts how often the list numbers it, and notes its presses.
class NotedRow : public CListLabelElementUI {
 public:
  // Rows are 26 px high. SetOwner is counted as one numbering, and button-down and double-click
  // events are noted by name before normal handling.
  NotedRow(std::string name, std::vector<std::string>* presses, int* numberings = nullptr)
      : name_(std::move(name)), presses_(presses), numberings_(numberings) {
    SetFixedHeight(26);
  }
  void SetOwner(IListOwnerUI* owner, int index) override {
    if (numberings_) ++*numberings_;
    CListLabelElementUI::SetOwner(owner, index);
  }
  void DoEvent(TEventUI& event) override {
    if (presses_ && event.Type == UIEVENT_BUTTONDOWN) presses_->push_back(name_ + " click");
    if (presses_ && event.Type == UIEVENT_DBLCLICK) presses_->push_back(name_ + " double");
    CListLabelElementUI::DoEvent(event);
  }

 private:
  std::string name_;
  std::vector<std::string>* presses_;
  int* numberings_;
};

// A folder's worth of rows: each is numbered once as it comes, and a removal renumbers the rows
// after it (the list knows every row's place and the selection's).
TEST(Controls, AListNumbersEachRowOnceAsItFills) {
  // The larger sizes catch renumbering on every Add, since numberings may not exceed n. For n
  // 1000, selecting 998 and removing row 500 must leave the selection at 997 and indices 0..998 in
  // order.
  for (int n : {1000, 4000, 16000}) {
    CListUI list;
    int numberings = 0;
    for (int i = 0; i < n; ++i) list.Add(new NotedRow(std::to_string(i), nullptr, &numberings));
    EXPECT_LE(numberings, n) << n << " rows";
    ASSERT_TRUE(list.SelectItem(n - 2, false));
    list.Remove(list.GetItemAt(n / 2));
    ASSERT_EQ(list.GetCount(), n - 1);
    EXPECT_EQ(list.GetCurSel(), n - 3);
    for (int i = 0; i < list.GetCount(); ++i)
      ASSERT_EQ(dynamic_cast<IListItemUI*>(list.GetItemAt(i))->GetIndex(), i) << n << " rows";
  }
}

// A double click reaches a row only when both clicks hit it: the system's count of clicks (SDL
// counts every click within its time and distance) says double click for the second click on a
// neighbouring row and for the third of a triple click too.
TEST(Window, ADoubleClickIsTwoClicksOnTheSameRow) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  uitest::SkinWindow w(R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,200"><VerticalLayout bkcolor="#FFFFFFFF"><List name="list"/></VerticalLayout></Window>)");
  HWND h = w.Show();
  ASSERT_NE(h, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
  auto* list = dynamic_cast<CListUI*>(w.Find(u"list"));
  ASSERT_NE(list, nullptr);
  std::vector<std::string> presses;
  // Replaces the rows with three new ones and pumps 50 ms so GetPos gives laid-out positions.
  auto fill = [&](const std::string& prefix) {
    list->RemoveAll();
    for (int i = 0; i < 3; ++i) list->Add(new NotedRow(prefix + std::to_string(i), &presses));
    uitest::PumpFor(50);  // laid out
  };
  struct Click {
    int row;     // -1: the rows are made anew before the click
    int clicks;  // SDL's count
  };
  struct Case {
    const char* name;
    std::vector<Click> clicks;
    std::vector<std::string> expected;
  } cases[] = {
      {"twice on a row", {{0, 1}, {0, 2}}, {"r0 click", "r0 double"}},
      {"on neighbouring rows", {{0, 1}, {1, 2}}, {"r0 click", "r1 click"}},
      {"a triple click", {{1, 1}, {1, 2}, {1, 3}}, {"r1 click", "r1 double", "r1 click"}},
      {"four clicks", {{2, 1}, {2, 2}, {2, 3}, {2, 4}}, {"r2 click", "r2 double", "r2 click", "r2 double"}},
      {"the row made anew between", {{0, 1}, {-1, 0}, {0, 2}}, {"r0 click", "s0 click"}},
  };
  for (const Case& c : cases) {
    fill("r");
    presses.clear();
    size_t pushed = 0;
    for (const Click& k : c.clicks) {
      if (k.row < 0) {
        // Waits until every click pushed so far has been noted, so the earlier click lands on the
        // old row before the rows are replaced.
        ASSERT_TRUE(uitest::PumpUntil([&] { return presses.size() == pushed; })) << c.name;
        fill("s");
        continue;
      }
      RECT r = list->GetItemAt(k.row)->GetPos();
      // Clicks the middle of the row's rectangle, away from its edges.
      int x = static_cast<int>((r.left + r.right) / 2), y = static_cast<int>((r.top + r.bottom) / 2);
      uitest::PushMouse(h, SDL_MOUSEBUTTONDOWN, x, y, k.clicks);
      uitest::PushMouse(h, SDL_MOUSEBUTTONUP, x, y, k.clicks);
      ++pushed;
    }
    // After the expected count arrives, another 50 ms lets any extra press show up and fail the
    // comparison.
    EXPECT_TRUE(uitest::PumpUntil([&] { return presses.size() >= c.expected.size(); }, 5000)) << c.name;
    uitest::PumpFor(50);
    EXPECT_EQ(presses, c.expected) << c.name;
  }
  w.Close(0);
  uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); });
}

}  // namespace
