// The message box with its shadow and the wait window on a desktop with a window manager and a
// compositing manager (openbox and xcompmgr, started here), and on a bare X server.
#include <gtest/gtest.h>

#include "foundation/ui/msg_box.h"
#include "foundation/ui/wait_wnd.h"
#include "foundation/ui/wnd_shadow.h"
#include "tests/platform/ui/desktop.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

uint8_t R(uint32_t p) { return (p >> 16) & 0xFF; }
uint8_t G(uint32_t p) { return (p >> 8) & 0xFF; }
uint8_t B(uint32_t p) { return p & 0xFF; }

// A green window that counts the clicks it gets.
struct GreenWindow {
  GreenWindow() {
    ui::WindowParams p;
    p.title = u"below";
    p.style = WS_VISIBLE;
    p.x = 200;
    p.y = 150;
    p.width = 900;
    p.height = 650;
    p.background = RGB(0, 200, 0);
    hwnd = ui::CreateNativeWindow(p, [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) ++clicks;
      return ui::DefWindowProc(h, m, w, l);
    });
  }
  ~GreenWindow() {
    if (ui::IsNativeWindow(hwnd)) DestroyWindow(hwnd);
  }
  HWND hwnd = 0;
  int clicks = 0;
};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP();
    if (access("/usr/bin/openbox", X_OK) != 0 || access("/usr/bin/xcompmgr", X_OK) != 0) GTEST_SKIP() << "no openbox/xcompmgr";
    uitest::UseTestSkin();
    ASSERT_TRUE(x.Ok());
  }
  uitest::XInput x;
  uitest::Desktop desktop;
};

TEST_F(DesktopTest, MessageBoxWithItsShadowOnACompositingDesktop) {
  ASSERT_TRUE(desktop.Start(true));
  ASSERT_TRUE(ui::PerPixelAlphaAvailable());
  GreenWindow below;
  ASSERT_NE(below.hwnd, 0);
  uitest::PumpFor(300);
  EXPECT_TRUE(CWndShadow::Initialize(nullptr));
  HWND shadow = 0;
  int boxClicks = 0;
  RECT br{};
  // The steps of ShowMsgBox, with the box at hand.
  CMsgBox msgBox(u"连接超时", u"温馨提示");
  HWND box = msgBox.Create(0, u"温馨提示", 0x10CF0000, 0x100);
  ASSERT_NE(box, 0);
  uitest::Script script(
      {[&] { return ui::IsWindowVisible(box); },
       [&] {
         uitest::PumpFor(300);
         for (HWND h : ui::GetOwnedWindows(box))
           if (ui::GetWindowStyle(h) & WS_VISIBLE) shadow = h;
         EXPECT_NE(shadow, 0);
         EXPECT_EQ(ui::GetWindowDepth(shadow), 32) << "the shadow keeps its visual with alpha";
         ui::GetWindowRect(box, &br);
         RECT sr{};
         ui::GetWindowRect(shadow, &sr);
         EXPECT_EQ(sr.left, br.left - 2);
         EXPECT_EQ(RectWidth(sr), RectWidth(br) + 4);
         // The box shows its own pixels where it is: the white body, not a black or green hole.
         CControlUI* msg = uitest::Control(box, u"text_msg");
         auto px = uitest::Capture(box, msg->GetPos());
         EXPECT_GT(uitest::CountIf(px, [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; }), static_cast<int>(px.size() / 2));
         // The shadow darkens what lies beneath it, without hiding it.
         std::vector<uint32_t> edge;
         ui::CaptureScreen(RECT{br.left - 1, br.top + 60, br.left, br.top + 61}, &edge);
         uitest::Shot("desktop_msgbox_shadow");
         EXPECT_LT(G(edge[0]), 200);
         EXPECT_GT(G(edge[0]), 40);
         EXPECT_LT(R(edge[0]) + B(edge[0]), 20);
         boxClicks = below.clicks;
         // A click on the shadow reaches the window below.
         x.MoveTo(br.left - 1, br.top + 60);
         x.Click();
         return true;
       },
       [&] { return below.clicks > boxClicks; },
       [&] {
         EXPECT_TRUE(ui::IsNativeWindow(box));
         // The click raised the window below over the box, and its shadow went with the box.
         std::vector<uint32_t> edge;
         ui::CaptureScreen(RECT{br.left - 1, br.top + 60, br.left, br.top + 61}, &edge);
         EXPECT_EQ(edge[0] & 0xFFFFFF, 0x00C800u);
         ui::SetForegroundWindow(box);
         uitest::PumpFor(300);
         return true;
       },
       [&] {
         POINT ok = uitest::ScreenCentre(box, uitest::Control(box, u"btn_ok"));  // a real click on OK
         x.MoveTo(ok.x, ok.y);
         x.Click();
         uitest::Shot("desktop_msgbox_ok");
         return true;
       },
       [&] { return !ui::IsNativeWindow(box); }},
      [&] { PostMessage(box, WM_CLOSE, 0, 0); });
  UINT r = msgBox.ShowModal();
  EXPECT_FALSE(script.TimedOut());
  EXPECT_EQ(r, 1u);
  EXPECT_GT(below.clicks, boxClicks);
}

// The veil with the spinner: no light square around the spinner, the veil faint over the owner.
void CheckWaitWindow(const char* shot) {
  ui::WindowParams p;
  p.title = u"owner";
  p.style = WS_VISIBLE;
  p.x = 300;
  p.y = 200;
  p.width = 400;
  p.height = 300;
  p.background = RGB(255, 255, 255);
  HWND owner = ui::CreateNativeWindow(p, ui::DefWindowProc);
  ASSERT_NE(owner, 0);
  uitest::PumpFor(300);
  HWND wait = CreateWaitWnd(owner);
  ASSERT_NE(wait, 0);
  HWND anim = GetWaitAnimWnd(wait);
  ASSERT_NE(anim, 0);
  uitest::PumpFor(400);
  uitest::Shot(shot);
  RECT ar;
  ui::GetWindowRect(anim, &ar);
  std::vector<uint32_t> veil, corner;
  ui::CaptureScreen(RECT{310, 210, 311, 211}, &veil);
  ui::CaptureScreen(RECT{ar.left, ar.top, ar.left + 1, ar.top + 1}, &corner);  // a clear pixel of the frame
  int expect = 255 - 20 + 100 * 20 / 255;  // white under grey at alpha 20
  EXPECT_NEAR(G(veil[0]), expect, 4);
  EXPECT_NEAR(G(corner[0]), G(veil[0]), 3) << "the spinner's clear corners show the veil";
  EXPECT_EQ(ui::GetWindowOwner(anim), wait);
  CloseWaitWnd(wait);
  DestroyWindow(owner);
  uitest::PumpFor(100);
}

TEST_F(DesktopTest, WaitWindowWithAndWithoutACompositor) {
  CheckWaitWindow("wait_bare");
  ASSERT_TRUE(desktop.Start(true));
  CheckWaitWindow("wait_composited");
}

}  // namespace
