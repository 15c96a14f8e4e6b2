// The message box with its shadow and the wait window on a desktop with a window manager and a
// compositing manager (openbox and xcompmgr, started here), and on a bare X server; each with
// SDL's OpenGL renderer and with its software renderer (machines without OpenGL, remote desktops).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "foundation/ui/msg_box.h"
#include "foundation/ui/wait_wnd.h"
#include "foundation/ui/wnd_shadow.h"
#include "tests/platform/ui/desktop.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

// X11 last: its macros would meet the toolkit's names.
#include <SDL_syswm.h>

namespace {

uint8_t R(uint32_t p) { return (p >> 16) & 0xFF; }
uint8_t G(uint32_t p) { return (p >> 8) & 0xFF; }
uint8_t B(uint32_t p) { return p & 0xFF; }

Window XWindowOf(HWND hwnd) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(ui::GetSdlWindow(hwnd), &info) ? info.info.x11.window : 0;
}

std::string RendererOf(HWND hwnd) {
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(ui::GetWindowRenderer(hwnd), &info) == 0 ? info.name : "";
}

uint32_t ScreenPixel(long x, long y) {
  std::vector<uint32_t> px;
  ui::CaptureScreen(RECT{x, y, x + 1, y + 1}, &px);
  return px.empty() ? 0 : px[0];
}

// The window manager and the compositor follow a change at their own pace (slower on a busy
// machine): a check first waits, bounded, until what it looks at holds, then asserts it.
constexpr uint32_t kSettleMs = 10000;
void Settle(const std::function<bool()>& holds) { uitest::PumpUntil(holds, kSettleMs); }

// A pixel darkened by a shadow over the green window: darker, still green.
bool ShadedGreen(uint32_t p) { return G(p) < 200 && G(p) > 40 && R(p) + B(p) < 20; }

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

// Runs with the SDL renderer named by the parameter, as SDL_RENDER_DRIVER names it.
class DesktopTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP();
    if (access("/usr/bin/openbox", X_OK) != 0 || access("/usr/bin/xcompmgr", X_OK) != 0) GTEST_SKIP() << "no openbox/xcompmgr";
    uitest::UseTestSkin();
    ASSERT_TRUE(x.Ok());
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, GetParam(), SDL_HINT_OVERRIDE);
  }
  void TearDown() override { SDL_ResetHint(SDL_HINT_RENDER_DRIVER); }
  // The window draws with the renderer under test (no silent fall-back to the other one).
  void ExpectRenderer(HWND hwnd) { EXPECT_EQ(RendererOf(hwnd), GetParam()); }
  // The shadow lies right below its window in the stack.
  void ExpectRightBelow(HWND shadow, HWND window, const char* when) {
    Settle([&] {
      int s = desktop.StackIndex(XWindowOf(shadow));
      return s >= 0 && s + 1 == desktop.StackIndex(XWindowOf(window));
    });
    int s = desktop.StackIndex(XWindowOf(shadow)), w = desktop.StackIndex(XWindowOf(window));
    EXPECT_GE(s, 0) << when;
    EXPECT_EQ(s + 1, w) << when;
  }
  // The shadow darkens what lies beneath it, without hiding it: just left of the box the green
  // shows darker.
  void ExpectTranslucentEdge(const RECT& box, const char* when) {
    Settle([&] { return ShadedGreen(ScreenPixel(box.left - 1, box.top + 60)); });
    uint32_t edge = ScreenPixel(box.left - 1, box.top + 60);
    EXPECT_LT(G(edge), 200) << when;
    EXPECT_GT(G(edge), 40) << when;
    EXPECT_LT(R(edge) + B(edge), 20) << when;
  }
  uitest::XInput x;
  uitest::Desktop desktop;
  HWND box_ = 0;
};

TEST_P(DesktopTest, MessageBoxWithItsShadowOnACompositingDesktop) {
  ASSERT_TRUE(desktop.Start(true));
  ASSERT_TRUE(ui::PerPixelAlphaAvailable());
  GreenWindow below;
  ASSERT_NE(below.hwnd, 0);
  ExpectRenderer(below.hwnd);
  uitest::PumpFor(300);
  CWndShadow::Initialize(nullptr);  // once per process: the second run finds it done
  HWND shadow = 0;
  int boxClicks = 0;
  RECT br{};
  const std::string shot = std::string("desktop_") + GetParam() + "_msgbox";
  // The box shows its own pixels where it is: the white body, not a black or green hole.
  auto expectWhiteBody = [&](const char* when) {
    ui::GetWindowRect(box_, &br);
    RECT body{RectWidth(br) - 60, 50, RectWidth(br) - 10, 60};  // right of the text, above the buttons
    auto whiteCount = [&](const std::vector<uint32_t>& px) {
      return uitest::CountIf(px, [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; });
    };
    Settle([&] {
      auto px = uitest::Capture(box_, body);
      return whiteCount(px) > static_cast<int>(px.size() * 9 / 10);
    });
    auto px = uitest::Capture(box_, body);
    EXPECT_GT(whiteCount(px), static_cast<int>(px.size() * 9 / 10)) << when;
  };
  // The steps of ShowMsgBox, with the box at hand.
  CMsgBox msgBox(u"连接超时", u"温馨提示");
  box_ = msgBox.Create(0, u"温馨提示", 0x10CF0000, 0x100);
  HWND box = box_;
  ASSERT_NE(box, 0);
  uitest::Script script(
      {[&] { return ui::IsWindowVisible(box); },
       [&] {
         uitest::PumpFor(300);
         for (HWND h : ui::GetOwnedWindows(box))
           if (ui::GetWindowStyle(h) & WS_VISIBLE) shadow = h;
         EXPECT_NE(shadow, 0);
         if (!shadow) return true;
         ExpectRenderer(box);
         ExpectRenderer(shadow);
         EXPECT_EQ(ui::GetWindowDepth(shadow), 32) << "the shadow keeps its visual with alpha";
         ui::GetWindowRect(box, &br);
         RECT sr{};
         ui::GetWindowRect(shadow, &sr);
         EXPECT_EQ(sr.left, br.left - 2);
         EXPECT_EQ(RectWidth(sr), RectWidth(br) + 4);
         uitest::Shot(shot + "_shown");
         ExpectRightBelow(shadow, box, "shown");
         expectWhiteBody("shown");
         ExpectTranslucentEdge(br, "shown");
         // Grown after it was shown: the shadow is drawn anew at the new size, and stays below.
         ui::MoveWindow(box, static_cast<int>(br.left), static_cast<int>(br.top), static_cast<int>(RectWidth(br) + 160),
                        static_cast<int>(RectHeight(br) + 100));
         return true;
       },
       [&] {
         uitest::PumpFor(300);
         ui::GetWindowRect(box, &br);
         RECT sr{};
         ui::GetWindowRect(shadow, &sr);
         EXPECT_EQ(RectWidth(sr), RectWidth(br) + 4) << "resized";
         uitest::Shot(shot + "_resized");
         ExpectRightBelow(shadow, box, "resized");
         expectWhiteBody("resized");
         ExpectTranslucentEdge(br, "resized");
         // Shrunk (drawn anew at once) and moved.
         ui::MoveWindow(box, static_cast<int>(br.left + 40), static_cast<int>(br.top + 30),
                        static_cast<int>(RectWidth(br) - 100), static_cast<int>(RectHeight(br) - 60));
         return true;
       },
       [&] {
         uitest::PumpFor(300);
         ui::GetWindowRect(box, &br);
         ExpectRightBelow(shadow, box, "moved");
         expectWhiteBody("moved");
         ExpectTranslucentEdge(br, "moved");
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
         Settle([&] { return (ScreenPixel(br.left - 1, br.top + 60) & 0xFFFFFF) == 0x00C800u; });
         EXPECT_EQ(ScreenPixel(br.left - 1, br.top + 60) & 0xFFFFFF, 0x00C800u);
         ui::SetForegroundWindow(box);
         uitest::PumpFor(300);
         ExpectRightBelow(shadow, box, "activated");
         ExpectTranslucentEdge(br, "activated");
         // Restacked by another program, with nothing for the box itself to see: the shadow
         // follows the window manager's change of the stack, once the window manager made it.
         auto boxAboveGreen = [&] {
           return desktop.StackIndex(XWindowOf(box)) > desktop.StackIndex(XWindowOf(below.hwnd));
         };
         desktop.Restack(XWindowOf(box), false);
         Settle([&] { return !boxAboveGreen(); });
         ExpectRightBelow(shadow, box, "lowered by another program");
         desktop.Restack(XWindowOf(box), true);
         Settle(boxAboveGreen);
         ExpectRightBelow(shadow, box, "raised by another program");
         ExpectTranslucentEdge(br, "raised by another program");
         return true;
       },
       [&] {
         POINT ok = uitest::ScreenCentre(box, uitest::Control(box, u"btn_ok"));  // a real click on OK
         x.MoveTo(ok.x, ok.y);
         x.Click();
         uitest::Shot(shot + "_ok");
         return true;
       },
       [&] { return !ui::IsNativeWindow(box); }},
      [&] { PostMessage(box, WM_CLOSE, 0, 0); }, 40000);
  UINT r = msgBox.ShowModal();
  EXPECT_FALSE(script.TimedOut());
  EXPECT_EQ(r, 1u);
  EXPECT_GT(below.clicks, boxClicks);
}

// The veil with the spinner: no light square around the spinner, the veil faint over the owner,
// each window of the three right above the one it covers.
void CheckWaitWindow(uitest::Desktop& desktop, const std::string& shot, bool stacked) {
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
  RECT ar;
  int expect = 255 - 20 + 100 * 20 / 255;  // white under grey at alpha 20
  // The spinner takes its frame's size after it is shown; the veil and the frame's clear pixels
  // show once the compositor has drawn them.
  Settle([&] {
    ui::GetWindowRect(anim, &ar);
    int veil = G(ScreenPixel(310, 210)), corner = G(ScreenPixel(ar.left, ar.top));
    return std::abs(veil - expect) <= 4 && std::abs(corner - veil) <= 3;
  });
  uitest::Shot(shot);
  ui::GetWindowRect(anim, &ar);
  uint32_t veil = ScreenPixel(310, 210), corner = ScreenPixel(ar.left, ar.top);  // a clear pixel of the frame
  EXPECT_NEAR(G(veil), expect, 4) << shot;
  EXPECT_NEAR(G(corner), G(veil), 3) << shot << ": the spinner's clear corners show the veil";
  EXPECT_EQ(ui::GetWindowOwner(anim), wait);
  if (stacked) {
    Settle([&] {
      int o = desktop.StackIndex(XWindowOf(owner));
      return o >= 0 && desktop.StackIndex(XWindowOf(wait)) == o + 1 &&
             desktop.StackIndex(XWindowOf(anim)) == o + 2;
    });
    int o = desktop.StackIndex(XWindowOf(owner)), v = desktop.StackIndex(XWindowOf(wait)),
        a = desktop.StackIndex(XWindowOf(anim));
    EXPECT_GE(o, 0) << shot;
    EXPECT_EQ(v, o + 1) << shot;
    EXPECT_EQ(a, v + 1) << shot;
  }
  CloseWaitWnd(wait);
  DestroyWindow(owner);
  uitest::PumpFor(100);
}

TEST_P(DesktopTest, WaitWindowWithAndWithoutACompositor) {
  CheckWaitWindow(desktop, std::string("wait_") + GetParam() + "_bare", false);
  ASSERT_TRUE(desktop.Start(true));
  CheckWaitWindow(desktop, std::string("wait_") + GetParam() + "_composited", true);
}

INSTANTIATE_TEST_SUITE_P(Renderers, DesktopTest, ::testing::Values("opengl", "software"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
