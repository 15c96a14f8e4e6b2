/*
 * Drives ShowMsgBox end to end on an X display. Each test builds a uitest::Script whose steps find
 * the box once it is the visible foreground window, then inspect or capture it and end it by a
 * button, a key, mouse events or a posted WM_CLOSE. ShowMsgBox blocks until one of those steps
 * closes the box. Its return value tells how the box ended (1 OK, 0 cancel, 2 any close), and each
 * test checks it together with what the steps recorded. CloseAnyBox is passed to every script so a
 * box left up can still be closed.
 */
#include "foundation/ui/msg_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    // The lookups of controls by name below (btn_ok, text_msg, text_title) rely on the controls of
    // this skin.
    uitest::UseTestSkin();
  }
};

// The box that is up: the foreground window with the box's skin.
HWND CurrentBox() {
  HWND h = ui::GetForegroundWindow();
  // Only a foreground window that has a btn_ok control counts as a box, so owner windows made by
  // the tests are never taken for one; otherwise the result is 0.
  return uitest::Control(h, u"btn_ok") ? h : 0;
}

// Waits until a box is shown and painted.
std::function<bool()> WaitForBox(HWND* box) {
  // The handle is written through box on every poll, so later steps of the same script read the
  // box found here; box must outlive the script.
  return [box] {
    *box = CurrentBox();
    return *box != 0 && ui::IsWindowVisible(*box);
  };
}

std::function<void()> CloseAnyBox() {
  return [] {
    // Posted rather than sent, so the close is handled by the box's own loop.
    if (HWND h = CurrentBox()) PostMessage(h, WM_CLOSE, 0, 0);
  };
}

struct ClickCase {
  const char16_t* control;  // null: the window manager's close
  UINT result;
};

TEST_F(MsgBoxTest, EachWayOfClosingGivesItsResult) {
  // The close button and the window manager's close both give 2, the same as any close; only OK
  // (1) and cancel (0) differ.
  const ClickCase cases[] = {{u"btn_ok", 1}, {u"btn_cancel", 0}, {u"btn_close", 2}, {nullptr, 2}};
  for (const ClickCase& c : cases) {
    HWND box = 0;
    uitest::Script script({WaitForBox(&box),
                           [&] {
                             // Waits before clicking so the box has painted once.
                             uitest::PumpFor(50);  // let it paint once
                             if (c.control) return uitest::ClickControl(box, c.control);
                             return ui::RequestWindowManagerClose(box);
                           }},
                          CloseAnyBox());
    UINT r = ShowMsgBox(u"提示", u"确定要退出吗？", 0);
    EXPECT_FALSE(script.TimedOut());
    EXPECT_EQ(r, c.result) << (c.control ? "control" : "window manager close");
    // After ShowMsgBox returns, the box's window is gone, not just hidden.
    EXPECT_FALSE(ui::IsNativeWindow(box));
  }
}

TEST_F(MsgBoxTest, ShowsTitleAndCjkTextOnScreen) {
  // Two messages of the same length: real glyphs differ where missing-glyph boxes would not.
  std::vector<uint32_t> shots[2];
  std::vector<uint32_t> titles[2];
  // Both messages are six characters, so their captures are the same size and can be compared
  // pixel by pixel.
  const char16_t* messages[2] = {u"网络连接失败", u"请稍后再试吧"};
  for (int i = 0; i < 2; ++i) {
    HWND box = 0;
    uitest::Script script({WaitForBox(&box),
                           [&] {
                             uitest::PumpFor(100);
                             CControlUI* msg = uitest::Control(box, u"text_msg");
                             CControlUI* title = uitest::Control(box, u"text_title");
                             if (!msg || !title) return false;
                             // The rectangles come from the controls' positions, so each capture
                             // covers only the message or title label.
                             shots[i] = uitest::Capture(box, msg->GetPos());
                             titles[i] = uitest::Capture(box, title->GetPos());
                             return uitest::ClickControl(box, u"btn_ok");
                           }},
                          CloseAnyBox());
    EXPECT_EQ(ShowMsgBox(u"温馨提示", messages[i], 0), 1u);
    ASSERT_FALSE(script.TimedOut());
  }
  for (int i = 0; i < 2; ++i) {
    // Dark text on white in the message, white text on the blue title bar.
    EXPECT_GT(uitest::CountIf(shots[i], [](uint32_t p) { return uitest::Brightness(p) < 120; }), 60) << i;
    EXPECT_GT(uitest::CountIf(titles[i], [](uint32_t p) { return uitest::Brightness(p) > 235; }), 40) << i;
  }
  // More than 100 differing pixels between the two messages means real glyphs were drawn; the same
  // title must capture identically both times.
  ASSERT_EQ(shots[0].size(), shots[1].size());
  int differing = 0;
  for (size_t k = 0; k < shots[0].size(); ++k) differing += shots[0][k] != shots[1][k];
  EXPECT_GT(differing, 100);
  EXPECT_EQ(titles[0], titles[1]);
}

TEST_F(MsgBoxTest, EmptyTitleAndMessageGiveEmptyLabels) {
  HWND box = 0;
  // Starts at -1 so the check below fails if the step never ran.
  int darkPixels = -1;
  uitest::Script script({WaitForBox(&box),
                         [&] {
                           uitest::PumpFor(100);
                           CControlUI* msg = uitest::Control(box, u"text_msg");
                           if (!msg) return false;
                           EXPECT_TRUE(msg->GetText().IsEmpty());
                           darkPixels = uitest::CountIf(uitest::Capture(box, msg->GetPos()),
                                                        [](uint32_t p) { return uitest::Brightness(p) < 120; });
                           return uitest::ClickControl(box, u"btn_cancel");
                         }},
                        CloseAnyBox());
  // Cancel gives 0, and with an empty message the label holds no dark text pixels at all.
  EXPECT_EQ(ShowMsgBox(u"", u"", 0), 0u);
  EXPECT_EQ(darkPixels, 0);
}

TEST_F(MsgBoxTest, ModalLoopKeepsTimersAndCrossThreadSendsRunning) {
  int ticks = 0;
  HWND other = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_TIMER) ++ticks;
    // The reply 42 lets the test tell that the cross-thread send was answered.
    return msg == WM_USER + 1 ? 42 : 0;
  });
  ASSERT_NE(other, 0);
  // Timer id 7 fires every 30 ms; five ticks take about 150 ms.
  SetTimer(other, 7, 30);
  std::atomic<LRESULT> sent{0};
  std::atomic<bool> sendDone{false};
  std::thread worker;
  HWND box = 0;
  int ticksAtOpen = -1;
  uitest::Script script({WaitForBox(&box),
                         [&] {
                           // Only ticks counted from the moment the box is up show that the modal
                           // loop dispatches timers.
                           ticksAtOpen = ticks;
                           worker = std::thread([&] {
                             // SendMessage blocks until the UI thread, which sits in the box's
                             // modal loop, handles the message; sent stays 0 if that loop never
                             // processes cross-thread sends.
                             sent = SendMessage(other, WM_USER + 1, 0, 0);
                             sendDone = true;
                           });
                           return true;
                         },
                         [&] { return sendDone.load() && ticks >= ticksAtOpen + 5; },
                         [&] { return uitest::ClickControl(box, u"btn_ok"); }},
                        CloseAnyBox());
  EXPECT_EQ(ShowMsgBox(u"提示", u"正在处理", 0), 1u);
  // Joined only after ShowMsgBox returns, because the worker refers to locals by reference.
  if (worker.joinable()) worker.join();
  EXPECT_FALSE(script.TimedOut());
  EXPECT_EQ(sent.load(), 42);
  EXPECT_GE(ticks, ticksAtOpen + 5);
  KillTimer(other, 7);
  DestroyWindow(other);
}

TEST_F(MsgBoxTest, DoubleClickOnCaptionDoesNotMaximise) {
  HWND box = 0;
  // Starts true so the check fails if the step never ran.
  bool zoomed = true;
  uitest::Script script({WaitForBox(&box),
                         [&] {
                           uitest::PumpFor(50);
                           // (60, 10) lies near the top of the box, in its caption; the second
                           // press and release make the double click.
                           uitest::PushMouse(box, SDL_MOUSEBUTTONDOWN, 60, 10, 1);
                           uitest::PushMouse(box, SDL_MOUSEBUTTONUP, 60, 10, 1);
                           uitest::PushMouse(box, SDL_MOUSEBUTTONDOWN, 60, 10, 2);
                           uitest::PushMouse(box, SDL_MOUSEBUTTONUP, 60, 10, 2);
                           return true;
                         },
                         [&] {
                           uitest::PumpFor(100);
                           zoomed = ui::IsZoomed(box);
                           return uitest::ClickControl(box, u"btn_close");
                         }},
                        CloseAnyBox());
  // The close button gives 2.
  EXPECT_EQ(ShowMsgBox(u"提示", u"双击标题", 0), 2u);
  EXPECT_FALSE(zoomed);
}

// A plain visible window to own boxes.
HWND MakeParent(int x) {
  ui::WindowParams p;
  p.style = WS_VISIBLE;
  p.x = x;
  p.y = 40;
  p.width = 300;
  p.height = 200;
  return ui::CreateNativeWindow(p, ui::DefWindowProc);
}

TEST_F(MsgBoxTest, OwnerRulesAndDisabledOwner) {
  HWND front = MakeParent(700);
  HWND minimised = MakeParent(100);
  ASSERT_TRUE(front && minimised);
  ui::ShowWindow(minimised, SW_SHOWMINIMIZED);
  ui::SetForegroundWindow(front);
  struct Case {
    HWND parent;
    HWND expectedOwner;
  } cases[] = {
      {minimised, front},        // a minimised parent hands the box to the foreground window
      {front, front},            // an ordinary parent owns it
      {0x7FFFFFF0, 0},           // a handle that is not a window of this process owns nothing
  };
  for (const Case& c : cases) {
    ui::SetForegroundWindow(front);
    // -1 is not a handle any step would read, so an unrun step leaves the check failing.
    HWND box = 0, owner = -1;
    bool ownerDisabled = false;
    uitest::Script script({WaitForBox(&box),
                           [&] {
                             owner = ui::GetWindowOwner(box);
                             // The owner must be disabled while the box is up.
                             ownerDisabled = owner && !ui::IsWindowEnabled(owner);
                             return uitest::ClickControl(box, u"btn_ok");
                           }},
                          CloseAnyBox());
    EXPECT_EQ(ShowMsgBox(u"提示", u"所有者", c.parent), 1u);
    EXPECT_EQ(owner, c.expectedOwner);
    if (c.expectedOwner) {
      EXPECT_TRUE(ownerDisabled);
      // Once the box is gone, its owner is enabled again.
      EXPECT_TRUE(ui::IsWindowEnabled(c.expectedOwner));
    }
  }
  DestroyWindow(front);
  DestroyWindow(minimised);
}

TEST_F(MsgBoxTest, ForeignCloseNeverReportsOk) {
  // A WM_CLOSE that claims result 1 (as another process might send) ends the box as closed.
  HWND box = 0;
  // wParam 1 mimics an OK result, yet the box still reports 2.
  uitest::Script script({WaitForBox(&box), [&] { return PostMessage(box, WM_CLOSE, 1, 0) != 0; }}, CloseAnyBox());
  EXPECT_EQ(ShowMsgBox(u"提示", u"外部关闭", 0), 2u);
}

TEST_F(MsgBoxTest, OffTheUiThreadNothingIsShown) {
  // Make sure the UI thread is this one, then try from another thread.
  HWND w = MakeParent(10);
  ASSERT_NE(w, 0);
  UINT r = 99;
  // Called from a thread other than the one that made w, so no box is shown and 2 comes back; r
  // starts at 99 so an unset result fails the check.
  std::thread t([&] { r = ShowMsgBox(u"提示", u"线程", 0); });
  t.join();
  EXPECT_EQ(r, 2u);
  DestroyWindow(w);
}

}  // namespace

namespace {

// Three lengths: a short message keeps the box at its 190 height, a 133-character one grows it
// above 190 without passing kMsgBoxMaxHeight, and 3000 characters stop at that bound; the width
// stays 360 throughout.
TEST_F(MsgBoxTest, GrowsWithItsMessageUpToABoundAndKeysCloseIt) {
  struct Case {
    std::u16string message;
    long minHeight, maxHeight;
    const char* key;  // Enter: the OK button; Escape: the cancel button
    UINT result;
  } cases[] = {
      {u"连接超时", 190, 190, "Return", 1},
      {std::u16string(12, u'长') + u"。" + std::u16string(120, u'字'), 191, kMsgBoxMaxHeight, "Escape", 0},
      {std::u16string(3000, u'满'), kMsgBoxMaxHeight, kMsgBoxMaxHeight, "Escape", 0},
  };
  uitest::XInput x;
  for (const Case& c : cases) {
    HWND box = 0;
    RECT r{};
    uitest::Script script({WaitForBox(&box),
                           [&] {
                             uitest::PumpFor(100);
                             ui::GetWindowRect(box, &r);
                             // The screenshot is named after the message length.
                             uitest::Shot("msgbox_" + std::to_string(c.message.size()));
                             // Halfway across the box and 60 down, inside its body, so the pointer
                             // is over the box when the key is sent.
                             POINT mid{RectWidth(r) / 2, 60};
                             x.MoveTo(box, mid);
                             // The key chord goes to the foreground window, so the box is brought
                             // there first.
                             ui::SetForegroundWindow(box);
                             uitest::PumpFor(100);
                             x.Chord({c.key});
                             return true;
                           }},
                          CloseAnyBox());
    UINT result = ShowMsgBox(u"提示", c.message, 0);
    EXPECT_FALSE(script.TimedOut());
    EXPECT_EQ(result, c.result) << c.key;
    EXPECT_GE(RectHeight(r), c.minHeight);
    EXPECT_LE(RectHeight(r), c.maxHeight);
    EXPECT_EQ(RectWidth(r), 360);
  }
}

// A page's very long alert: opening the box and painting it again and again (the pointer on and
// off its button) measures what shows of the text, whatever its length.
TEST_F(MsgBoxTest, AVeryLongMessageCostsWhatShowsOfIt) {
  uint64_t firstCalls = 0;
  // firstCalls is taken from the 4000-character run, and the longer texts may measure at most 4
  // calls more.
  for (size_t length : {4000, 16000, 64000}) {  // each more than the box shows
    std::u16string message(length, u'L');
    HWND box = 0;
    ui::TextMeasureCount before = ui::TextMeasurements(), shown{};
    uitest::Script script({WaitForBox(&box),
                           [&] {
                             uitest::PumpFor(50);
                             // Snapshot after the first paint, so measurements caused only by
                             // repainting can be told apart.
                             shown = ui::TextMeasurements();
                             RECT ok = uitest::Control(box, u"btn_ok")->GetPos();
                             for (int i = 0; i < 30; ++i) {
                               // Alternates 15 times each between a point inside the OK button and
                               // (5, 60), so the button's hover state repaints the box again and
                               // again.
                               POINT p = i % 2 ? POINT{ok.left + 5, ok.top + 5} : POINT{5, 60};
                               uitest::PushMouse(box, SDL_MOUSEMOTION, p.x, p.y);
                               uitest::PumpFor(10);
                             }
                             return uitest::ClickControl(box, u"btn_ok");
                           }},
                          CloseAnyBox());
    EXPECT_EQ(ShowMsgBox(u"提示", CDuiString(message), 0), 1u) << length;
    EXPECT_FALSE(script.TimedOut()) << length;
    ui::TextMeasureCount after = ui::TextMeasurements();
    uint64_t calls = after.calls - before.calls;
    if (!firstCalls) firstCalls = calls;
    // The box shows about 30 lines of some 40 characters.
    EXPECT_LE(calls, 200u) << length;
    EXPECT_LE(after.units - before.units, 20000u) << length;
    EXPECT_LE(calls, firstCalls + 4) << length << ": as for the shortest text";
    // The 30 pointer moves may add at most 10 measurement calls.
    EXPECT_LE(after.calls - shown.calls, 10u) << length << ": painting again measures nothing new";
  }
}

}  // namespace
