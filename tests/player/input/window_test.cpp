// Windows of the player's input under Xvfb: the picture-quality popup, and the device's clipboard
// text put on the desktop's clipboard.
#include <gtest/gtest.h>

#include "foundation/app_context.h"
#include "foundation/settings_db.h"
#include "foundation/window_messages.h"
#include "platform/text/codepage.h"
#include "platform/ui/clipboard.h"
#include "player/input/device_exchange.h"
#include "player/input/quality_popup.h"
#include "tests/foundation/http_results.h"
#include "tests/foundation/temp_dir.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

CDuiString Wide(const std::string& s) { return CDuiString(codepage::Utf8ToUtf16(s)); }
// The stored quality level read back as UTF-8.
std::string Stored() { return codepage::Utf16ToUtf8(GetDbValue(kSettingsTable, u"key_setimg_qt").str()); }

class QualityPopup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
    // Each test gets a fresh temporary app folder, set before the settings database is opened.
    g_AppDir = Wide(dir_.Path() + "/");
    OpenSettingsDb();
    ui::WindowParams p;
    p.title = u"player";
    p.style = WS_VISIBLE;
    p.x = 300;
    p.y = 300;
    p.width = 400;
    p.height = 300;
    // The owner records wParam and lParam of each quality message, so a test can tell whether the
    // popup asked for a new level.
    owner_ = ui::CreateNativeWindow(p, [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_PLAYER_SET_QUALITY) posted_.push_back({static_cast<int>(w), static_cast<int>(l)});
      return ui::DefWindowProc(h, msg, w, l);
    });
    ASSERT_NE(owner_, 0);
    uitest::PumpFor(100);
  }
  void TearDown() override {
    if (owner_) DestroyWindow(owner_);
    uitest::PumpFor(50);
    CloseSettingsDb();
  }
  void Store(const std::string& value) {
    SetDbValue(kSettingsTable, u"key_setimg_qt", Wide(value));
    // Waits until the value reads back before the popup is opened.
    ASSERT_TRUE(uitest::PumpUntil([&] { return Stored() == value; }));
  }
  // Opens the popup above a 60x30 button at (400, 500) of the screen; returns its window.
  HWND Open() {
    RECT button;
    button.left = 400;
    button.top = 500;
    button.right = 460;
    button.bottom = 530;
    CImageQtSetWnd* popup = OpenQualityPopup(owner_, button);
    if (!popup) return 0;
    HWND h = popup->GetHWND();
    RECT r;
    ui::GetWindowRect(h, &r);
    // The button spans x 400–460 at y 500, so the popup's bottom is 500 and its centre x is 430.
    EXPECT_EQ(r.bottom, 500);  // right above the button, centred on it
    EXPECT_EQ(r.left + RectWidth(r) / 2, 430);
    uitest::PumpFor(200);  // painted, the opening selection handled
    return h;
  }
  bool Selected(HWND popup, const char16_t* name) {
    auto* o = dynamic_cast<COptionUI*>(uitest::Control(popup, name));
    return o && o->IsSelected();
  }
  TempDir dir_;
  HWND owner_ = 0;
  std::vector<std::pair<int, int>> posted_;
};

TEST_F(QualityPopup, OpensOnTheStoredLevelAndAppliesANewOne) {
  // Level "2" opens on normal_option without posting anything; choosing hd_option closes the
  // popup, posts (3, 0) and stores "3".
  Store("2");
  HWND popup = Open();
  ASSERT_NE(popup, 0);
  EXPECT_TRUE(Selected(popup, u"normal_option"));
  EXPECT_TRUE(posted_.empty());
  uitest::Shot("quality_popup_normal");
  ASSERT_TRUE(uitest::ClickControl(popup, u"hd_option"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(popup); }));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !posted_.empty(); }));
  EXPECT_EQ(posted_, (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_TRUE(uitest::PumpUntil([&] { return Stored() == "3"; }));
}

TEST_F(QualityPopup, TheSameLevelKeepsItOpen) {
  struct Case {
    const char* stored;
    const char16_t* selected;
  };
  // Nothing stored, and a level the popup never writes: automatic, without a reconnect.
  for (const Case& c : {Case{"", u"auto_option"}, Case{"7", u"auto_option"}, Case{"1", u"ultrafast_option"}}) {
    // With "" nothing is stored; "" and "7" both open on automatic. Clicking the option already
    // selected leaves the popup open, posts nothing and leaves the setting as it was.
    if (*c.stored) Store(c.stored);
    HWND popup = Open();
    ASSERT_NE(popup, 0) << c.stored;
    EXPECT_TRUE(Selected(popup, c.selected)) << c.stored;
    ASSERT_TRUE(uitest::ClickControl(popup, c.selected));
    uitest::PumpFor(200);
    EXPECT_TRUE(ui::IsNativeWindow(popup)) << c.stored;
    EXPECT_TRUE(posted_.empty()) << c.stored;
    EXPECT_EQ(Stored(), c.stored);
    // A press and release at (10, 10) of the owner, outside the popup.
    uitest::PushMouse(owner_, SDL_MOUSEBUTTONDOWN, 10, 10);  // closed by a click outside
    uitest::PushMouse(owner_, SDL_MOUSEBUTTONUP, 10, 10);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(popup); })) << c.stored;
    EXPECT_TRUE(posted_.empty()) << c.stored;
    EXPECT_EQ(Stored(), c.stored);
  }
}

TEST(DeviceClipboardWindow, TheDeviceTextReachesTheDesktopClipboardExactly) {
  // Skips without a display or without xclip.
  if (!uitest::HaveDisplay() || system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP();
  PrepareRequests();
  zvtest::DevicePeerRunner peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--clipboard-text", u8"设备 copy 😀 末尾"}, &error)) << error;
  ui::WindowParams p;
  p.title = u"player";
  p.style = WS_VISIBLE;
  p.width = 200;
  p.height = 100;
  HWND w = ui::CreateNativeWindow(p, [](HWND h, UINT m, WPARAM wp, LPARAM lp) { return ui::DefWindowProc(h, m, wp, lp); });
  ASSERT_NE(w, 0);
  ResultWindow results;
  // The peer's clipboard is fetched over HTTP, with a URL built from its RTSP port; the answer
  // arrives at the result window and must parse as text.
  HttpGetAsyncEx(results.hwnd(), HTTP_KIND_CLIPBOARD_COPY, 0, 0, ClipboardRequestUrl(u"127.0.0.1", peer.Ports().rtsp, false),
                 StringPairList(), false);
  ASSERT_TRUE(results.WaitResults(1));
  std::u16string text;
  ASSERT_EQ(ParseClipboardAnswer(results.results()[0].data, &text), ClipboardAnswer::Text);
  ASSERT_TRUE(ui::SetClipboardText(text));
  // xclip reads the desktop clipboard from another process, so this checks the text as other
  // programs see it, including the emoji and the Chinese.
  EXPECT_EQ(uitest::RunBesideLoop("timeout 10 xclip -o -selection clipboard"), u8"设备 copy 😀 末尾");
  DestroyWindow(w);
}

}  // namespace
