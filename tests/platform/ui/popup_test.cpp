// Popups, the popup menu, tooltips, hover, cursors, the capture and the keyboard of a dialog,
// driven by real X input.
#include <gtest/gtest.h>

#include "platform/ui/input.h"
#include "platform/ui/popup_menu.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

const char* kDialog = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="320,200" caption="0,0,0,30">
  <Font id="0" size="13" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF" inset="10,40,10,10" childpadding="8">
    <Button name="first" text="first" height="30" bkcolor="#FFDDDDDD" tooltip="第一个按钮的提示"/>
    <Label name="plain" text="plain" height="30"/>
    <HorizontalLayout height="30" childpadding="8">
      <Button name="ok" text="OK" default="true" bkcolor="#FFCCEECC"/>
      <Button name="hidden" text="hidden" visible="false"/>
      <Button name="cancel" text="Cancel" cancel="true" bkcolor="#FFEECCCC"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP();
    ASSERT_TRUE(x.Ok());
  }
  // Shows the dialog, gives it the keyboard and parks the pointer on its empty part.
  HWND Open(uitest::SkinWindow& w) {
    HWND h = w.Show();
    EXPECT_NE(h, 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
    x.MoveTo(h, POINT{300, 190});
    ui::SetForegroundWindow(h);
    uitest::PumpUntil([&] { return ui::GetFocus() == h; }, 5000);
    uitest::PumpFor(100);
    return h;
  }
  uitest::XInput x;
};

TEST_F(PopupTest, TooltipShowsAfterTheHoverDelayAndHoverEndsWhenThePointerLeaves) {
  uitest::SkinWindow w(kDialog);
  HWND h = Open(w);
  auto* first = dynamic_cast<CButtonUI*>(w.Find(u"first"));
  ASSERT_NE(first, nullptr);
  POINT c = uitest::ScreenCentre(h, first);
  x.MoveTo(c.x, c.y);
  ASSERT_TRUE(uitest::PumpUntil([&] { return first->IsHot(); }));
  EXPECT_EQ(ui::GetCurrentCursor(), ui::Cursor::Hand);
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.m_PaintManager.GetShownTooltip() == CDuiString(u"第一个按钮的提示"); }));
  // The tooltip is a window of its own below the pointer, drawn pale yellow (once the X server
  // has mapped and painted it).
  EXPECT_TRUE(uitest::PumpUntil([&] {
    std::vector<uint32_t> tip;
    ui::CaptureScreen(RECT{c.x, c.y + 22, c.x + 20, c.y + 30}, &tip);
    return uitest::CountIf(tip, [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFE1; }) > 20;
  }));

  // Over a label: no tooltip, the arrow.
  POINT l = uitest::ScreenCentre(h, w.Find(u"plain"));
  x.MoveTo(l.x, l.y);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !first->IsHot(); }));
  EXPECT_TRUE(w.m_PaintManager.GetShownTooltip().IsEmpty());
  EXPECT_EQ(ui::GetCurrentCursor(), ui::Cursor::Arrow);

  // Back on the button, then out of the window altogether: hover and tooltip end.
  x.MoveTo(c.x, c.y);
  ASSERT_TRUE(uitest::PumpUntil([&] { return first->IsHot(); }));
  RECT wr;
  ui::GetWindowRect(h, &wr);
  x.MoveTo(wr.right + 40, wr.bottom + 40);
  EXPECT_TRUE(uitest::PumpUntil([&] { return !first->IsHot() && w.m_PaintManager.GetHotControl() == nullptr; }));
  EXPECT_TRUE(w.m_PaintManager.GetShownTooltip().IsEmpty());
  w.Close(0);
  uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); });
}

// A menu that opens while the pointer rests on a control (a page's context menu over a link)
// shows no tooltip over it.
TEST_F(PopupTest, NoTooltipShowsWhileAMenuIsUp) {
  uitest::SkinWindow w(kDialog);
  HWND h = Open(w);
  auto* first = dynamic_cast<CButtonUI*>(w.Find(u"first"));
  ASSERT_NE(first, nullptr);
  POINT c = uitest::ScreenCentre(h, first);
  x.MoveTo(c.x, c.y);
  ASSERT_TRUE(uitest::PumpUntil([&] { return first->IsHot(); }));
  bool tipShown = false;
  uint64_t until = 0;
  // Well past the hover delay with the menu up (a slow machine only makes the check weaker).
  uitest::Script watch({[&] {
                          until = MonotonicMs() + 4 * CPaintManagerUI::kTooltipDelayMs;
                          return ui::GetOpenMenuWindow() != 0;
                        },
                        [&] {
                          tipShown = tipShown || !w.m_PaintManager.GetShownTooltip().IsEmpty();
                          return MonotonicMs() > until;
                        },
                        [&] { x.Chord({"Escape"}); return true; }},
                       [] {});
  std::vector<ui::MenuItem> items = {{11, u"在新标签页中打开(&T)"}};
  EXPECT_EQ(ui::TrackPopupMenu(h, items, c.x + 30, c.y - 60), 0u);
  EXPECT_FALSE(tipShown);
  w.Close(0);
  uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); });
}

TEST_F(PopupTest, TabMovesTheFocusInOrderEnterPressesTheDefaultAndEscapeTheCancelButton) {
  uitest::SkinWindow w(kDialog);
  HWND h = Open(w);
  std::vector<CDuiString> order;
  for (int i = 0; i < 4; ++i) {
    x.Chord({"Tab"});
    ASSERT_TRUE(uitest::PumpUntil([&] { return w.m_PaintManager.GetFocus() && (order.empty() || w.m_PaintManager.GetFocus()->GetName() != order.back()); }));
    order.push_back(w.m_PaintManager.GetFocus()->GetName());
  }
  // Labels and hidden buttons are skipped; after the last the first comes again.
  EXPECT_EQ(order, (std::vector<CDuiString>{u"first", u"ok", u"cancel", u"first"}));
  x.Chord({"Shift_L", "Tab"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.m_PaintManager.GetFocus()->GetName() == CDuiString(u"cancel"); }));

  // Enter on a focused button presses that button; with the focus elsewhere, the default one.
  x.Chord({"Return"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.Count(u"click", u"cancel") == 1; }));
  w.m_PaintManager.SetFocus(nullptr);
  x.Chord({"Return"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.Count(u"click", u"ok") == 1; }));
  x.Chord({"Escape"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.Count(u"click", u"cancel") == 2; }));
  w.Close(0);
  uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); });
}

TEST_F(PopupTest, MenuItemsSeparatorsDisabledItemsAndDismissal) {
  uitest::SkinWindow w(kDialog);
  HWND h = Open(w);
  int ownerClicks = 0;
  std::vector<ui::MenuItem> items = {{11, u"在新标签页中打开(&T)"}, ui::MenuItem::Separator(), {12, u"复制(&C)", false, true},
                                     {13, u"开发者工具"}};
  RECT wr;
  ui::GetWindowRect(h, &wr);
  int mx = static_cast<int>(wr.left + 40), my = static_cast<int>(wr.top + 60);

  // A click on an item chooses it.
  auto clickItem = [&](int index) {
    HWND menu = ui::GetOpenMenuWindow();
    if (!menu) return false;
    RECT r;
    ui::GetWindowRect(menu, &r);
    int y = static_cast<int>(r.top) + 4 + (index == 0 ? 13 : index == 2 ? 26 + 9 + 13 : 26 + 9 + 26 + 13);
    x.MoveTo(r.left + 30, y);
    x.Click();
    return true;
  };
  UINT chosen = 0;
  uitest::Script pick({[&] { uitest::Shot("popup_menu"); return true; }, [&] { return clickItem(3); }}, [] {});
  chosen = ui::TrackPopupMenu(h, items, mx, my);
  EXPECT_EQ(chosen, 13u);

  // A disabled item takes no click; Escape then dismisses the menu.
  uitest::Script disabled({[&] { return clickItem(2); }, [&] { uitest::PumpFor(200); return true; },
                           [&] { x.Chord({"Escape"}); return true; }},
                          [] {});
  EXPECT_EQ(ui::TrackPopupMenu(h, items, mx, my), 0u);

  // The keyboard: Down goes to the first item, its key chooses directly.
  uitest::Script keys({[&] { return ui::GetOpenMenuWindow() != 0; }, [&] { x.Chord({"Down"}); x.Chord({"Down"}); x.Chord({"Return"}); return true; }}, [] {});
  EXPECT_EQ(ui::TrackPopupMenu(h, items, mx, my), 13u);
  uitest::Script key({[&] { return ui::GetOpenMenuWindow() != 0; }, [&] { x.Chord({"t"}); return true; }}, [] {});
  EXPECT_EQ(ui::TrackPopupMenu(h, items, mx, my), 11u);

  // A click on the owner, outside the menu, dismisses it and reaches nothing else.
  WindowProc old = ui::SubclassWindow(h, [&](HWND hw, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) ++ownerClicks;
    return old(hw, m, wp, lp);
  });
  uitest::Script outside({[&] { return ui::GetOpenMenuWindow() != 0; },
                          [&] { x.MoveTo(wr.right - 20, wr.bottom - 20); x.Click(); return true; }},
                         [] {});
  EXPECT_EQ(ui::TrackPopupMenu(h, items, mx, my), 0u);
  uitest::PumpFor(200);
  EXPECT_EQ(ownerClicks, 0);
  EXPECT_EQ(ui::GetCapture(), 0);
  // Afterwards the owner gets its clicks again.
  x.Click();
  EXPECT_TRUE(uitest::PumpUntil([&] { return ownerClicks == 1; }));
  ui::SubclassWindow(h, old);
  w.Close(0);
  uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); });
}

TEST_F(PopupTest, TheCaptureTakesTheClicksOfOtherWindows) {
  uitest::SkinWindow a(kDialog), b(kDialog);
  HWND ha = Open(a);
  HWND hb = b.Show(700, 150);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(hb); }));
  POINT got{-1, -1};
  int changed = 0;
  WindowProc old = ui::SubclassWindow(ha, [&](HWND hw, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_LBUTTONDOWN) got = POINT{static_cast<int16_t>(lp & 0xFFFF), static_cast<int16_t>(lp >> 16)};
    if (m == WM_CAPTURECHANGED) ++changed;
    return old(hw, m, wp, lp);
  });
  ui::SetCapture(ha);
  RECT ra, rb;
  ui::GetWindowRect(ha, &ra);
  ui::GetWindowRect(hb, &rb);
  x.MoveTo(rb.left + 100, rb.top + 100);
  x.Click();
  ASSERT_TRUE(uitest::PumpUntil([&] { return got.x != -1; }));
  EXPECT_EQ(got.x, rb.left + 100 - ra.left);  // relative to the capturing window, outside it
  EXPECT_EQ(got.y, rb.top + 100 - ra.top);
  EXPECT_EQ(b.Count(u"click", u"first") + b.Count(u"setfocus", u"first"), 0);
  ui::ReleaseCapture();
  EXPECT_EQ(changed, 1);
  ui::SubclassWindow(ha, old);
  a.Close(0);
  b.Close(0);
  uitest::PumpUntil([&] { return !ui::IsNativeWindow(ha) && !ui::IsNativeWindow(hb); });
}

}  // namespace
