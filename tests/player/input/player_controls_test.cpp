// A skinned window that hands its messages to PlayerControls as the player window does, driven
// with real X input under Xvfb, against the device peer.
#include "player/input/player_controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/app_context.h"
#include "foundation/encoding.h"
#include "foundation/ini_file.h"
#include "foundation/settings_db.h"
#include "foundation/write_log.h"
#include "platform/text/codepage.h"
#include "platform/ui/accelerator.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "player/input/quality_popup.h"
#include "recording_sink.h"
#include "tests/foundation/http_results.h"
#include "tests/foundation/temp_dir.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

// Converts UTF-8 literals to CDuiString through UTF-16; Base64 encodes a definition the way item
// user data stores it.
CDuiString Wide(const std::string& s) { return CDuiString(codepage::Utf8ToUtf16(s)); }
std::string Base64(const std::string& s) {
  return Base64Codec().Encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Creates one PlayerControls per window and forwards notifications and window messages to it.
// Device-bound bytes go to the RecordingSink passed in, where tests read them back.
class TestPlayer : public WindowImplBase {
 public:
  TestPlayer(const PlayerSessionBlock& session, RecordingSink* sink) : m_session(session), m_sink(sink) {}
  const char16_t* GetWindowClassName() const override { return u"TestPlayer"; }
  CDuiString GetSkinFile() override { return Wide(ZV_SOURCE_DIR "/tests/player/input/player_test_skin.xml"); }
  // Built only once the skin is loaded, so the paint manager already holds the controls. Start
  // runs before any message is routed, and controls stays null until then.
  void InitWindow() override {
    controls = std::make_unique<PlayerControls>(m_hWnd, &m_PaintManager, m_session, m_sink->Sink());
    controls->Start();
  }
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == u"click") controls->OnClick(msg);
    if (msg.sType == u"selectchanged") controls->OnSelectChanged(msg);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    // Defaults to unhandled, so every message not listed below keeps its normal processing.
    bHandled = FALSE;
    switch (uMsg) {
      case WM_COPYDATA:
        // Answers 1 only when PlayerControls took the copy data.
        bHandled = controls->OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return bHandled ? 1 : 0;
      case WM_COMMAND:
        // The low word of wParam is the command ID; only the paste accelerator is taken, and other
        // commands pass on.
        if ((wParam & 0xFFFF) == ID_ACCEL_PASTE) {
          controls->OnPaste();
          bHandled = TRUE;
        }
        return 0;
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_CHAR:
        // Key and character messages report whether PlayerControls consumed them, which decides
        // whether default processing still runs.
        bHandled = controls->OnKeyMessage(uMsg, wParam, lParam);
        return 0;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_MOUSELEAVE:
        // Mouse messages are forwarded only when the skin has a "video" control, together with its
        // current position. That is why a click at v.left+100, v.top+50 is expected as (100, 50).
        if (CControlUI* video = m_PaintManager.FindControl(u"video")) {
          VideoGeometry g;
          g.rect = video->GetPos();
          controls->OnVideoMouse(uMsg, wParam, lParam, g);
        }
        return 0;
      default:
        return 0;
    }
  }
  // Assumes the skin defines "video".
  RECT VideoRect() { return m_PaintManager.FindControl(u"video")->GetPos(); }

  std::unique_ptr<PlayerControls> controls;

 private:
  PlayerSessionBlock m_session;
  RecordingSink* m_sink;
};

class PlayerControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips without a display. Otherwise it prepares requests and the test skin, then points the
    // app and image folders into the temp dir so screenshots land in dir_/image. The log and
    // settings are opened before the peer and the window start.
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    PrepareRequests();
    uitest::UseTestSkin();
    g_AppDir = Wide(dir_.Path() + "/");
    g_ImageDir = Wide(dir_.Path() + "/image");
    ASSERT_TRUE(OpenLogFile(dir_.File("log")));
    OpenSettingsDb();
    std::string error;
    ASSERT_TRUE(peer_.Start({"--clipboard-text", u8"设备 copy 😀", "--menu-state", "2", "--width", "32", "--height",
                             "32"},
                            &error))
        << error;
    // Zero-initialised, then only the fields the controls read are filled; snapAddr points at the
    // peer's own screenshot URL.
    PlayerSessionBlock s{};
    s.rtspPort = peer_.Ports().rtsp;
    SetSessionText(s.host, u"127.0.0.1");
    // "dev/7" contains a '/', which screenshot names must replace; the test later expects the
    // prefix showpic_dev_7_.
    SetSessionText(s.deviceId, u"dev/7");
    SetSessionText(s.localAddr, u"127.0.0.1");
    SetSessionText(s.idx, u"3");
    SetSessionText(s.snapAddr, codepage::Utf8ToUtf16(HttpBase() + "/screenshot"));
    player_ = new TestPlayer(s, &sink_);
    // The window must have focus before any X input is sent, otherwise keystrokes reach another
    // window.
    ASSERT_TRUE(player_->Create(0, u"player", WS_VISIBLE, 0, 200, 150, 600, 480));
    hwnd_ = player_->GetHWND();
    ui::SetForegroundWindow(hwnd_);
    ASSERT_TRUE(Pump([&] { return ui::GetFocus() == hwnd_; }));
    uitest::PumpFor(100);
  }
  void TearDown() override {
    // Deletes the window and pumps briefly so its pending messages run, then closes settings and
    // log in the reverse order of SetUp.
    if (player_) delete player_;
    uitest::PumpFor(50);
    CloseSettingsDb();
    CloseLogFile();
  }
  std::string HttpBase() const { return "http://127.0.0.1:" + std::to_string(peer_.Ports().http); }
  // The player process's loop, with its accelerator table.
  bool Pump(const std::function<bool()>& cond, uint32_t timeoutMs = 20000) {
    // The player's accelerator table is loaded, so Ctrl+V reaches the window as WM_COMMAND with
    // ID_ACCEL_PASTE.
    HACCEL accel = LoadAccelerators(IDR_PLAYER_ACCELERATORS);
    uint64_t end = MonotonicMs() + timeoutMs;
    while (!cond()) {
      // The deadline is checked before every pump step, and each step waits at most 5 ms. A false
      // return from PumpOnce also ends the wait with failure.
      if (MonotonicMs() > end) return false;
      int code = 0;
      if (!ui::PumpOnce(5, &code, accel)) return false;
    }
    return true;
  }
  // Waits for `count` messages of the sink in all.
  std::vector<Bytes> TakeMessages(size_t count) {
    // Take empties the sink, so messages are gathered across polls. On timeout fewer than count
    // may return, which is why callers compare or assert the size.
    std::vector<Bytes> got;
    Pump([&] {
      for (Bytes& b : sink_.Take()) got.push_back(b);
      return got.size() >= count;
    });
    return got;
  }
  // The message box that is up, 0 when none.
  static HWND Box() {
    // A box is the foreground window when it contains a text_msg control.
    HWND h = ui::GetForegroundWindow();
    return uitest::Control(h, u"text_msg") ? h : 0;
  }
  // Closes the next box that comes up and keeps its text.
  uitest::Script CloseNextBox(std::u16string* text) {
    // The step polls until a box appears, keeps its text, and posts WM_CLOSE to it; the second
    // callback does nothing.
    return uitest::Script({[text] {
                             HWND b = Box();
                             if (!b) return false;
                             *text = uitest::Control(b, u"text_msg")->GetText().str();
                             PostMessage(b, WM_CLOSE, 0, 0);
                             return true;
                           }},
                          [] {});
  }

  TempDir dir_;
  zvtest::DevicePeerRunner peer_;
  RecordingSink sink_;
  TestPlayer* player_ = nullptr;
  HWND hwnd_ = 0;
  uitest::XInput x_;
};

TEST_F(PlayerControlsTest, MouseOnTheVideoArea) {
  // Expected messages carry coordinates relative to the video control together with its width and
  // height.
  const RECT v = player_->VideoRect();
  const uint16_t w = static_cast<uint16_t>(RectWidth(v)), h = static_cast<uint16_t>(RectHeight(v));
  // A click, then a double click: two taps.
  x_.MoveTo(hwnd_, POINT{v.left + 100, v.top + 50});
  Pump([] { return true; });
  uitest::PumpFor(50);
  // Three clicks send six button messages, so the second and third clicks, though they form a
  // double click, still arrive as plain down/up pairs.
  x_.Click(1);
  x_.Click(1);
  x_.Click(1);
  std::vector<Bytes> taps = TakeMessages(6);
  // Button state 1 is a press and 0 a release, at the same video coordinates.
  Bytes down = ButtonMsg(1, 100, 50, w, h), up = ButtonMsg(0, 100, 50, w, h);
  EXPECT_EQ(taps, (std::vector<Bytes>{down, up, down, up, down, up}));
  // A drag.
  x_.Button(1, true);
  uitest::PumpFor(50);
  x_.MoveTo(hwnd_, POINT{v.left + 140, v.top + 90});
  uitest::PumpFor(50);
  x_.Button(1, false);
  std::vector<Bytes> drag = TakeMessages(3);
  ASSERT_GE(drag.size(), 3u);
  EXPECT_EQ(drag.front(), down);
  EXPECT_EQ(drag[drag.size() - 2], MotionMsg(140, 90, w, h));
  EXPECT_EQ(drag.back(), ButtonMsg(0, 140, 90, w, h));
  // A pinch with the right button.
  x_.MoveTo(hwnd_, POINT{v.left + 200, v.top + 200});
  uitest::PumpFor(50);
  // The right button produces a two-pointer touch. With the cursor at (200, 200), the expected
  // pointers sit 50 pixels above and below it, at (200, 150) and (200, 250).
  x_.Button(3, true);
  uitest::PumpFor(50);
  x_.Button(3, false);
  std::vector<Bytes> pinch = TakeMessages(2);
  EXPECT_EQ(pinch, (std::vector<Bytes>{TouchMsg(kTouchPointerDown, 200, 150, 200, 250, w, h),
                                       TouchMsg(kTouchPointerUp, 200, 150, 200, 250, w, h)}));
}

TEST_F(PlayerControlsTest, KeysAndTypedText) {
  // X keysym names mapped to the command message each must produce.
  const std::pair<const char*, Bytes> keys[] = {
      {"Escape", CommandMsg(257, 5)}, {"BackSpace", CommandMsg(258, 1)}, {"Delete", CommandMsg(258, 1)},
      {"Return", CommandMsg(258, 2)}, {"Right", CommandMsg(258, 3)},     {"Left", CommandMsg(258, 4)},
      {"Up", CommandMsg(258, 5)},     {"Down", CommandMsg(258, 6)},
  };
  for (const auto& k : keys) {
    x_.Chord({k.first});
    EXPECT_EQ(TakeMessages(1), std::vector<Bytes>{k.second}) << k.first;
  }
  x_.Type("ab c");
  std::string typed;
  Pump([&] {
    // As the slicing shows, a text message holds a 16-bit big-endian length at offset 4 and the
    // UTF-8 bytes from offset 6. Bytes are gathered until the four typed characters arrive, in one
    // message or several.
    for (const Bytes& m : sink_.Take()) typed += std::string(m.begin() + 6, m.begin() + 6 + Be16(m, 4));
    return typed.size() >= 4;
  });
  EXPECT_EQ(typed, "ab c");
}

TEST_F(PlayerControlsTest, PasteThroughTheAccelerator) {
  // 2048 units is too long to paste: a notice appears and nothing is queued.
  ASSERT_TRUE(ui::SetClipboardText(std::u16string(2048, u'a')));
  std::u16string shown;
  {
    // The script is set up before the chord so it catches the notice, and it ends with this scope.
    uitest::Script script = CloseNextBox(&shown);
    x_.Chord({"Control_L", "v"});
    ASSERT_TRUE(Pump([&] { return script.Finished(); }));
  }
  EXPECT_EQ(shown, kPasteTooLong);
  EXPECT_EQ(player_->controls->Text().QueuedUnits(), 0);
  const std::u16string text = u"粘贴 paste 😀";
  ASSERT_TRUE(ui::SetClipboardText(text));
  x_.Chord({"Control_L", "v"});
  // The CJK and emoji text arrives as UTF-8 in a single message.
  std::vector<Bytes> got = TakeMessages(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::string(got[0].begin() + 6, got[0].begin() + 6 + Be16(got[0], 4)), codepage::Utf16ToUtf8(text));
  // After a pause the sink must still be empty, showing the rejected text was never sent later.
  uitest::PumpFor(200);
  EXPECT_EQ(sink_.Count(), 0u);  // the 2048 units were never sent
}

TEST_F(PlayerControlsTest, CopyFromTheDeviceReachesTheDesktopClipboard) {
  if (system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP();
  // The clipboard is preset to "before" so the wait only succeeds once the device text replaces
  // it.
  ASSERT_TRUE(ui::SetClipboardText(u"before"));
  x_.Chord({"Control_L", "c"});
  std::u16string now;
  ASSERT_TRUE(Pump([&] { return ui::GetClipboardText(&now) && now == u"设备 copy 😀"; }));
  // Reads through xclip in another process, checking that other X clients see the text as well as
  // this process.
  EXPECT_EQ(uitest::RunBesideLoop("timeout 10 xclip -o -selection clipboard"), u8"设备 copy 😀");
  std::vector<Json::Value> http;
  ASSERT_TRUE(peer_.WaitForRecords("http", 1, 20000, &http));
  // Copy asks cmd=3 of the peer's rtsp port.
  EXPECT_EQ(http[0]["url"].asString(), "/clipboard?cmd=3");
  EXPECT_EQ(http[0]["port"].asString(), "rtsp");
}

TEST_F(PlayerControlsTest, ScreenshotsAndTheirOneNotice) {
  std::u16string shown;
  {
    // The first screenshot raises the kScreenshotSaved notice, and the script closes it.
    uitest::Script script = CloseNextBox(&shown);
    ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_snap"));
    ASSERT_TRUE(Pump([&] { return script.Finished(); }));
  }
  EXPECT_EQ(shown, kScreenshotSaved);
  // The second screenshot is saved, and the test later checks that no notice appears for it.
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_snap"));
  auto files = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir_.File("image"), ec)) names.push_back(e.path().filename());
    return names;
  };
  ASSERT_TRUE(Pump([&] { return files().size() == 2; }));
  // Both file names start with showpic_dev_7_, the '/' in the device id replaced.
  for (const std::string& name : files()) EXPECT_EQ(name.rfind("showpic_dev_7_", 0), 0u) << name;
  // Waits 300 ms so a late second notice would have time to appear before the check.
  uitest::PumpFor(300);
  EXPECT_EQ(Box(), 0);  // one notice per process
}

TEST_F(PlayerControlsTest, MoreMenuStatesTopmostAndQuality) {
  const std::string port = std::to_string(peer_.Ports().http);
  CPaintManagerUI* pm = &player_->m_PaintManager;
  // Item 0 gets a state query, and item 1 a click action whose URL uses {rpa}.
  pm->FindControl(u"item0")->SetUserData(Wide(Base64(
      R"({"events":{"get":"http://{local}:)" + port + R"(/menu/state?i={index}"},"state_dict":{"1":"state_on","2":"state_off"}})")));
  pm->FindControl(u"item1")->SetUserData(
      Wide(Base64(R"({"events":{"on_events":"http://{local}:)" + port + R"(/menu/go?rpa={rpa}"}})")));
  RECT before;
  ui::GetWindowRect(hwnd_, &before);
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_more"));
  // Opening the menu widens the window by exactly kMoreMenuWidth and leaves its height unchanged.
  ASSERT_TRUE(Pump([&] { return player_->controls->MoreMenuOpen(); }));
  EXPECT_TRUE(pm->FindControl(u"menu_more")->IsVisible());
  RECT open;
  ui::GetWindowRect(hwnd_, &open);
  EXPECT_EQ(RectWidth(open), RectWidth(before) + kMoreMenuWidth);
  EXPECT_EQ(RectHeight(open), RectHeight(before));
  // Opening queries item 0's state; the peer answers "2", so state_off is shown and state_on
  // hidden.
  ASSERT_TRUE(Pump([&] { return pm->FindControl(u"state_off")->IsVisible() && !pm->FindControl(u"state_on")->IsVisible(); }));
  uitest::Shot("player_more_menu");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"item1"));
  auto requested = [&](const std::string& url) {
    for (const Json::Value& v : peer_.Records("http"))
      if (v["url"].asString() == url) return true;
    return false;
  };
  // With this session, {rpa} is filled as 11030 in the click URL the peer receives.
  ASSERT_TRUE(Pump([&] { return requested("/menu/go?rpa=11030"); }));
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_more"));
  ASSERT_TRUE(Pump([&] { return !player_->controls->MoreMenuOpen(); }));
  RECT closed;
  ui::GetWindowRect(hwnd_, &closed);
  EXPECT_EQ(RectWidth(closed), RectWidth(before));
  EXPECT_FALSE(pm->FindControl(u"menu_more")->IsVisible());
  ASSERT_TRUE(Pump([&] { return peer_.Records("http").size() >= 3; }));  // a state query on opening and on closing

  // Always on top, stored for the next player.
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"ck_topmost"));
  // The topmost choice is stored in cfg.ini under [info] p_topmost, and the tooltip switches
  // between its two texts.
  ASSERT_TRUE(Pump([&] { return ui::IsWindowTopmost(hwnd_); }));
  EXPECT_EQ(pm->FindControl(u"ck_topmost")->GetToolTip(), u"取消置顶");
  EXPECT_EQ(CIniFile(g_AppDir + u"cfg.ini").GetInt(u"info", u"p_topmost"), 1);
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"ck_topmost"));
  ASSERT_TRUE(Pump([&] { return !ui::IsWindowTopmost(hwnd_); }));
  EXPECT_EQ(pm->FindControl(u"ck_topmost")->GetToolTip(), u"置顶");
  CDuiString stored;
  // Read as a string so the check proves "0" was written, not just that the key is absent.
  CIniFile(g_AppDir + u"cfg.ini").GetString(u"info", u"p_topmost", stored);
  EXPECT_EQ(stored, u"0");

  // The quality popup opens right above its button.
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_qinxi"));
  HWND popup = 0;
  // The popup is found among the player's owned windows by its auto_option control.
  ASSERT_TRUE(Pump([&] {
    for (HWND h : ui::GetOwnedWindows(hwnd_))
      if (uitest::Control(h, u"auto_option")) popup = h;
    return popup != 0;
  }));
  RECT pr;
  ui::GetWindowRect(popup, &pr);
  RECT b = pm->FindControl(u"btn_qinxi")->GetPos();
  POINT bs = ui::ClientToScreen(hwnd_, POINT{b.left, b.top});
  // The popup's bottom touches the button's top in screen coordinates. It is centred horizontally:
  // with a button 80 wide and a popup 120 wide, left is button left + (80 − 120) / 2, 20 pixels
  // further left.
  EXPECT_EQ(pr.bottom, bs.y);
  EXPECT_EQ(pr.left, bs.x + (RectWidth(b) - RectWidth(pr)) / 2);
  uitest::Shot("player_quality_popup");
  // A press and release at (300, 300) in the player window, outside the popup, must close it; the
  // wait ends once its native window is gone.
  uitest::PushMouse(hwnd_, SDL_MOUSEBUTTONDOWN, 300, 300);
  uitest::PushMouse(hwnd_, SDL_MOUSEBUTTONUP, 300, 300);
  ASSERT_TRUE(Pump([&] { return !ui::IsNativeWindow(popup); }));
}

}  // namespace
