/*
 * Tests the wait veil that CreateWaitWnd puts over an owner window, together with its animation
 * child reached through GetWaitAnimWnd. It covers the frame-path and premultiply helpers, and
 * closing the veil with CloseWaitWnd from the UI thread, from a worker while the UI thread pumps
 * normally, or from a worker inside a message-box loop. It also covers the veil going away when
 * its owner is destroyed. The fixture makes a visible 400x300 owner at (100, 100); TearDown
 * destroys it unless a test already did so and zeroed the handle.
 */
#include "foundation/ui/wait_wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "foundation/ui/msg_box.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

class WaitWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
    ui::WindowParams p;
    p.style = WS_VISIBLE;
    p.x = 100;
    p.y = 100;
    p.width = 400;
    p.height = 300;
    p.background = RGB(240, 240, 240);
    owner = ui::CreateNativeWindow(p, ui::DefWindowProc);
    ASSERT_NE(owner, 0);
    // Pumps so the owner is up before a test puts a veil over it.
    uitest::PumpFor(50);
  }
  void TearDown() override {
    if (owner) DestroyWindow(owner);
  }
  HWND owner = 0;
};

TEST(WaitFramePath, TrailingSeparatorNamesTheSameFiles) {
  // With and without the trailing separator a and b must give the same path; backslashes become
  // forward slashes and the index is two digits, zero-padded.
  WaitAnimState a{u"/opt/app/skin/", 3}, b{u"/opt/app/skin", 3}, c{u"C:\\app\\skin\\", 7};
  EXPECT_EQ(WaitFramePath(a), WaitFramePath(b));
  EXPECT_EQ(WaitFramePath(a), CDuiString(u"/opt/app/skin/wait/03.png"));
  EXPECT_EQ(WaitFramePath(c), CDuiString(u"C:/app/skin/wait/07.png"));
}

TEST(PremultiplyColor, EachByteTimesAlpha) {
  // Each byte becomes byte * alpha / 255 truncated: 255 -> 128, 128 * 128 / 255 = 64, 10 * 128 /
  // 255 = 5.
  EXPECT_EQ(PremultiplyColor(RGB(255, 128, 10), 128), RGB(128, 64, 5));
  EXPECT_EQ(PremultiplyColor(RGB(255, 255, 255), 0), 0u);
}

TEST_F(WaitWndTest, SpinnerChangesOnEveryTickAndWrapsAfterSeven) {
  HWND wait = CreateWaitWnd(owner);
  ASSERT_NE(wait, 0);
  HWND anim = GetWaitAnimWnd(wait);
  ASSERT_NE(anim, 0);
  // The animation window's user data holds its WaitAnimState, read here for frameIndex.
  auto* state = reinterpret_cast<WaitAnimState*>(ui::GetWindowUserData(anim));
  ASSERT_NE(state, nullptr);
  RECT ar;
  ui::GetWindowRect(anim, &ar);
  EXPECT_EQ(RectWidth(ar), 48);  // the window takes the frame's size, centred over the owner
  // Centred: 100 + (400 - 48) / 2 = 276.
  EXPECT_EQ(ar.left, 100 + (400 - 48) / 2);
  // One picture per frame index, taken while that frame shows: the index is the same before and
  // after two equal captures, so a busy machine that skips a tick or is slow to paint does not
  // pair a picture with the wrong frame.
  std::map<int, std::vector<uint32_t>> shots;
  std::vector<uint32_t> frame0Again;
  bool wrapped = false;
  ASSERT_TRUE(uitest::PumpUntil([&] {
    int index = state->frameIndex;
    uitest::PumpFor(10);
    std::vector<uint32_t> a = uitest::Capture(anim, RECT{0, 0, 48, 48});
    uitest::PumpFor(10);
    std::vector<uint32_t> b = uitest::Capture(anim, RECT{0, 0, 48, 48});
    if (state->frameIndex != index || a != b) return false;
    if (!shots.count(index)) shots[index] = a;
    else if (index == 0 && wrapped) frame0Again = a;
    // Once all eight indices 0 to 7 have pictures and the index has moved off 0, the next stable
    // frame 0 is the wrap.
    if (shots.size() == 8 && index != 0) wrapped = true;
    return !frame0Again.empty();
  }, 20000));
  for (int i = 1; i < 8; ++i) EXPECT_NE(shots[i], shots[i - 1]) << "frame " << i;
  EXPECT_EQ(shots[0], frame0Again);  // eight frames, then frame 0 again
  // Alt+F4 / the window manager's close does not lift the veil.
  ui::RequestWindowManagerClose(wait);
  uitest::PumpFor(100);
  EXPECT_TRUE(ui::IsNativeWindow(wait));
  CloseWaitWnd(wait);
  EXPECT_FALSE(ui::IsNativeWindow(wait));
  EXPECT_FALSE(ui::IsNativeWindow(anim));
}

TEST_F(WaitWndTest, WorkerClosesInTheNormalLoop) {
  HWND wait = CreateWaitWnd(owner);
  ASSERT_NE(wait, 0);
  HWND anim = GetWaitAnimWnd(wait);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Delays the close so it happens while the main thread is inside PumpUntil.
    Sleep(150);
    CloseWaitWnd(wait);
    done = true;
  });
  EXPECT_TRUE(uitest::PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_FALSE(IsWindow(wait));
  EXPECT_FALSE(IsWindow(anim));
}

TEST_F(WaitWndTest, WorkerClosesInsideAMessageBoxLoop) {
  HWND wait = CreateWaitWnd(owner);
  ASSERT_NE(wait, 0);
  HWND anim = GetWaitAnimWnd(wait);
  std::atomic<bool> done{false};
  std::thread worker;
  HWND box = 0;
  uitest::Script script(
      {[&] {
         box = ui::GetForegroundWindow();
         return uitest::Control(box, u"btn_ok") != nullptr;
       },
       [&] {
         worker = std::thread([&] {
           CloseWaitWnd(wait);
           done = true;
         });
         return true;
       },
       [&] { return done.load(); },
       [&] { return uitest::ClickControl(box, u"btn_ok"); }},
      [&] {
        if (box) PostMessage(box, WM_CLOSE, 0, 0);
      });
  // The box is owned by the veil's owner, and the worker closes the veil while the box's modal
  // loop runs.
  EXPECT_EQ(ShowMsgBox(u"提示", u"请稍候", owner), 1u);
  if (worker.joinable()) worker.join();
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(IsWindow(wait));
  EXPECT_FALSE(IsWindow(anim));
}

TEST_F(WaitWndTest, VeilGoesWithItsOwner) {
  HWND wait = CreateWaitWnd(owner);
  HWND anim = GetWaitAnimWnd(wait);
  ASSERT_TRUE(wait && anim);
  DestroyWindow(owner);
  // Zeroed so TearDown does not destroy the owner again.
  owner = 0;
  EXPECT_FALSE(IsWindow(wait));
  EXPECT_FALSE(IsWindow(anim));
  // For a veil that no longer exists, GetWaitAnimWnd gives 0.
  EXPECT_EQ(GetWaitAnimWnd(wait), 0);
}

}  // namespace
