// Real players arranged on screens of three sizes: the program started as players against the
// device peer, on the real skin, each screen an X server of the test's own. Landscape players
// come in up to sixteen, are turned to portrait with their own buttons and close down to two;
// at each count the main window's arrange runs (from a player's arrange button, or with a
// column count a page may send) and every window must lie inside the work area, none over
// another, each the largest window of its picture's proportions in its cell, with every button
// of its title bar and toolbar on top where it is drawn. At sixteen, every device key of every
// window takes a real click, window by window.
//
// And the picture as the user sees it: the card of the device's screen measured on the screen,
// as wide as it is high, for a portrait device opened on a small screen and for landscape and
// portrait devices arranged side by side.
//
// Each screen runs in a process of its own (ctest runs each case alone): the test's own windows
// layer opens the display once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <memory>

#include "platform/ui/window_placement.h"
#include "player/core/controller_message.h"
#include "player/input/key_input.h"
#include "player/input/pointer_input.h"
#include "player/window/player_window_size.h"
#include "shell/player_arrangement.h"
#include "tests/peers/sign_reader.h"
#include "tests/platform/ui/own_x_server.h"
#include "tests/player/window/player_session.h"

namespace {

using namespace pwtest;

constexpr int kHangMs = 60000;

struct Screen {
  const char* name;
  int width, height;
  long panel;  // a panel this high along the top: the work area starts below it
  // The devices opened for the pictures' proportions, in order: 'L' landscape, 'P' portrait.
  const char* devices = "";
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

// The peers' pictures: small, slow and of the shape (5:3) of the demo devices'.
const std::vector<std::string> kSmallPictures = {"--width", "320", "--height", "192", "--fps", "5"};

// The live players and how "arrange" is asked for at each step.
struct Step {
  int count;
  bool portrait;
  int columns;     // handed to the arrange as a page would; 0 with the player's own button
  bool clickKeys;  // every device key of every window is clicked
};
constexpr Step kSteps[] = {
    {2, false, 0, false},  {5, false, 0, false},  {8, false, INT_MAX, false}, {16, false, 0, true},
    {16, true, 0, true},   {8, true, -3, false},  {5, true, 0, false},        {2, true, 0, false},
};

const std::vector<const char16_t*> kTitleBar = {u"ck_topmost", u"btn_min", u"btn_max", u"btn_close"};
const std::vector<const char16_t*> kToolbar = {u"btn_back", u"btn_home",  u"btn_clean", u"btn_vol_min",
                                               u"btn_vol_add", u"btn_orient", u"btn_qinxi", u"btn_snap",
                                               u"btn_arrange", u"btn_more"};
const std::vector<const char16_t*> kDeviceKeys = {u"btn_back", u"btn_home", u"btn_clean", u"btn_vol_min",
                                                  u"btn_vol_add"};

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(RectWidth(r)) + "x" +
         std::to_string(RectHeight(r));
}
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The controller datagram of a device key, as the peer records it.
std::string KeyHex(const char16_t* button) {
  uint32_t code = 0;
  DeviceKeyOfButton(button, &code);
  ControllerMessage m;
  BuildCommandMessage(&m, kDeviceKeyClass, code);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < ControllerMessageSize(&m); ++i) {
    hex += digits[m.bytes[i] >> 4];
    hex += digits[m.bytes[i] & 15];
  }
  return hex;
}

struct LivePlayer {
  std::unique_ptr<ProgramFolder> folder;
  std::string name;
  ProcessPtr process;
  HWND hwnd = 0;
  Window xwin = 0;
};

class PlayersOnScreen : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    static bool displayTaken = false;
    if (displayTaken) GTEST_SKIP() << "each screen runs in a process of its own (as ctest runs it)";
    displayTaken = true;
    const Screen& s = GetParam();
    std::string why;
    ASSERT_TRUE(x_.Start(s.width, s.height, &why)) << why;
    x_.MakeProcessDisplay();
    screen_ = std::make_unique<XScreen>();
    ASSERT_TRUE(screen_->Ok());
    work_ = RECT{0, s.panel, s.width, s.height};
    if (s.panel) SetWorkArea(work_);
    main_ = std::make_unique<MainWindow>();
    // Small pictures at a low rate: sixteen sessions at once stay light.
    ASSERT_TRUE(peer_.Start(kSmallPictures, &why)) << why;
  }
  void TearDown() override {
    for (LivePlayer& p : players_) PostMessage(p.hwnd, WM_CLOSE, 0, 0);
    for (LivePlayer& p : players_)
      if (p.process->Wait(20000) != WaitResult::Signaled) p.process->Terminate();
    players_.clear();
  }

  // The panel's work area, announced as a desktop's panel announces it.
  void SetWorkArea(const RECT& area) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    long value[4] = {area.left, area.top, RectWidth(area), RectHeight(area)};
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(value), 4);
    XCloseDisplay(d);
  }

  bool Pump(const std::function<bool()>& done) { return main_->PumpUntil(done, kHangMs); }

  // Starts players of `peer` (the test's own by default) until `count` live, each registered and
  // on the screen, in registration order.
  void LaunchUpTo(int count, int orientation, const zvtest::DevicePeerRunner* peer = nullptr) {
    const size_t registered = main_->allRegistered.size();
    std::vector<LivePlayer> batch;
    static int serial = 0;
    for (int i = static_cast<int>(players_.size()); i < count; ++i) {
      LivePlayer p;
      p.folder = std::make_unique<ProgramFolder>();
      p.name = "arranged-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
      SessionParams session;
      session.deviceId = p.name;
      session.name = p.name;
      session.orientation = orientation;
      p.process = LaunchPlayer(*p.folder, peer ? *peer : peer_, session);
      ASSERT_TRUE(p.process) << p.name;
      batch.push_back(std::move(p));
    }
    ASSERT_TRUE(Pump([&] { return main_->allRegistered.size() >= registered + batch.size(); }));
    for (size_t r = registered; r < main_->allRegistered.size(); ++r) {
      const HWND hwnd = main_->allRegistered[r];
      for (LivePlayer& p : batch)
        if (p.process && static_cast<pid_t>(GetWindowProcessId(hwnd)) == p.process->Pid()) {
          p.hwnd = hwnd;
          players_.push_back(std::move(p));
        }
    }
    ASSERT_EQ(players_.size(), static_cast<size_t>(count));
    for (LivePlayer& p : players_)
      ASSERT_TRUE(Pump([&] { return p.xwin || (p.xwin = screen_->Find(p.name)) != 0; })) << p.name;
  }

  RECT Client(const LivePlayer& p) {
    RECT rc{};
    screen_->Geometry(p.xwin, &rc);
    return rc;
  }
  // Where a control of the player's skin is on the screen.
  RECT OnScreen(const LivePlayer& p, const char16_t* control) {
    const RECT c = Client(p), r = ControlRectIn(control, RectWidth(c), RectHeight(c));
    return RECT{c.left + r.left, c.top + r.top, c.left + r.right, c.top + r.bottom};
  }
  // The window is where its player put it (a new window is moved after it shows).
  bool Settled(const LivePlayer& p) {
    RECT own{};
    return ui::GetWindowRectAnyProcess(p.hwnd, &own) && Same(own, Client(p));
  }
  // A user's click on a control of a player: the window comes to the front (as a window manager
  // brings it on a click), the control is on top, then the click.
  void ClickControl(const LivePlayer& p, const char16_t* control) {
    ui::SetWindowPos(p.hwnd, ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
    POINT at{};
    ASSERT_TRUE(Pump([&] {
      at = Centre(OnScreen(p, control));
      return Settled(p) && screen_->TopAt(at.x, at.y) == p.xwin;
    })) << p.name << " " << codepage::Utf16ToUtf8(control);
    screen_->Click(at.x, at.y);
  }

  void CloseDownTo(int count) {
    while (static_cast<int>(players_.size()) > count) {
      ClickControl(players_.back(), u"btn_close");
      ASSERT_TRUE(Pump([&] { return players_.back().process->HasEnded(); })) << players_.back().name;
      players_.pop_back();
    }
  }

  void TurnAll(bool portrait) {
    for (LivePlayer& p : players_) {
      ClickControl(p, u"btn_orient");
      ASSERT_TRUE(Pump([&] {
        const RECT c = Client(p);
        return (RectHeight(c) > RectWidth(c)) == portrait;
      })) << p.name;
    }
  }

  std::vector<HWND> Handles() {
    std::vector<HWND> out;
    for (const LivePlayer& p : players_) out.push_back(p.hwnd);
    return out;
  }

  uitest::OwnXServer x_;
  std::unique_ptr<XScreen> screen_;
  std::unique_ptr<MainWindow> main_;
  zvtest::DevicePeerRunner peer_;
  RECT work_{};
  std::vector<LivePlayer> players_;
};

// The video area of a window of this size has the proportions of the peer's pictures (5:3, or
// 3:5 in the portrait window), or the window has the minimum width or height where they need
// less.
bool InProportion(const RECT& client, bool portrait) {
  const long w = RectWidth(client), h = RectHeight(client);
  if (w == kPlayerMinWidth || h == kPlayerMinHeight) return true;
  const RECT media = MediaRectIn(w, h);
  const double shown = static_cast<double>(RectWidth(media)) / static_cast<double>(RectHeight(media));
  return std::abs(shown / (portrait ? 3.0 / 5 : 5.0 / 3) - 1) <= 0.015;
}

class ArrangedPlayers : public PlayersOnScreen {
 protected:
  // Arranges as the main window does and checks the windows on the screen.
  void ArrangeAndCheck(const Step& step) {
    RECT first{};
    ASSERT_TRUE(ui::GetClientRectAnyProcess(players_[0].hwnd, &first));
    if (step.columns == 0) {
      // The last player's own arrange button asks the main window.
      const int before = main_->arrangeRequests;
      ClickControl(players_.back(), u"btn_arrange");
      ASSERT_TRUE(Pump([&] { return main_->arrangeRequests > before; }));
    }
    TilePlayerWindows(Handles(), step.columns);
    const std::vector<RECT> cells =
        ComputePlayerArrangement(ArrangeInput{work_, SIZE{RectWidth(first), RectHeight(first)}, step.count,
                                              step.columns, SIZE{kPlayerMinWidth, kPlayerMinHeight}});
    ASSERT_EQ(cells.size(), players_.size());
    // Each window at the top of its cell and centred across it, as wide or as high as the cell,
    // in its picture's proportions.
    auto fills = [&](const RECT& c, const RECT& cell) {
      return c.top == cell.top && c.left == cell.left + (RectWidth(cell) - RectWidth(c)) / 2 &&
             c.bottom <= cell.bottom && (RectWidth(c) == RectWidth(cell) || RectHeight(c) == RectHeight(cell)) &&
             InProportion(c, step.portrait);
    };
    for (size_t k = 0; k < players_.size(); ++k)
      EXPECT_TRUE(Pump([&] { return Settled(players_[k]) && fills(Client(players_[k]), cells[k]); }))
          << "player " << k << " at " << Text(Client(players_[k])) << ", its cell " << Text(cells[k]);

    // Inside the work area, no smaller than a player can be, and none over another.
    for (size_t k = 0; k < players_.size(); ++k) {
      const RECT c = Client(players_[k]);
      EXPECT_TRUE(c.left >= work_.left && c.top >= work_.top && c.right <= work_.right && c.bottom <= work_.bottom)
          << "player " << k << " at " << Text(c);
      EXPECT_TRUE(RectWidth(c) >= kPlayerMinWidth && RectHeight(c) >= kPlayerMinHeight) << "player " << k;
      for (size_t j = 0; j < k; ++j) {
        RECT both;
        EXPECT_FALSE(IntersectRect(&both, c, Client(players_[j]))) << "players " << j << " and " << k;
      }
    }

    // Every button of the title bar and of the toolbar lies inside its window and is on top at
    // its centre. The pointer rests on the first title bar, where no tooltip opens.
    const RECT label = OnScreen(players_[0], u"devinfo");
    screen_->MovePointer(label.left + 1, label.top + 4);
    std::vector<const char16_t*> buttons = kTitleBar;
    buttons.insert(buttons.end(), kToolbar.begin(), kToolbar.end());
    std::map<std::pair<long, long>, std::vector<RECT>> layouts;  // by client size
    for (size_t k = 0; k < players_.size(); ++k) {
      const RECT c = Client(players_[k]);
      auto& rects = layouts[{RectWidth(c), RectHeight(c)}];
      if (rects.empty()) rects = ControlRectsIn(buttons, RectWidth(c), RectHeight(c));
      for (size_t b = 0; b < buttons.size(); ++b) {
        const RECT r = rects[b];
        const std::string what = "player " + std::to_string(k) + " " + codepage::Utf16ToUtf8(buttons[b]);
        EXPECT_TRUE(RectWidth(r) >= 16 && RectHeight(r) >= 16 && r.left >= 0 && r.right <= RectWidth(c) &&
                    r.bottom <= RectHeight(c))
            << what << " at " << Text(r) << " in " << Text(c);
        const POINT at{c.left + (r.left + r.right) / 2, c.top + (r.top + r.bottom) / 2};
        EXPECT_TRUE(Pump([&] { return screen_->TopAt(at.x, at.y) == players_[k].xwin; })) << what << " is covered";
      }
    }

    // Every device key of every window: real clicks, each reaching the device (once its picture
    // shows, the session is up).
    if (!step.clickKeys) return;
    for (size_t k = 0; k < players_.size(); ++k)
      ASSERT_TRUE(Pump([&] { return CheckPicture(*screen_, OnScreen(players_[k], u"media")).Looks(); }))
          << "player " << k << " shows no picture";
    auto counts = [&] {
      std::map<std::string, size_t> n;
      for (const Json::Value& v : peer_.Records("ctrl_udp")) ++n[v["hex"].asString()];
      return n;
    };
    for (size_t k = 0; k < players_.size(); ++k) {
      std::map<std::string, size_t> want = counts(), got;
      const RECT c = Client(players_[k]);
      const std::vector<RECT> keys = ControlRectsIn(kDeviceKeys, RectWidth(c), RectHeight(c));
      for (size_t i = 0; i < keys.size(); ++i) {
        ++want[KeyHex(kDeviceKeys[i])];
        screen_->Click(c.left + (keys[i].left + keys[i].right) / 2, c.top + (keys[i].top + keys[i].bottom) / 2);
      }
      const bool all = Pump([&] {
        got = counts();
        for (const char16_t* key : kDeviceKeys)
          if (got[KeyHex(key)] < want[KeyHex(key)]) return false;
        return true;
      });
      for (const char16_t* key : kDeviceKeys)
        EXPECT_TRUE(all) << "player " << k << " " << codepage::Utf16ToUtf8(key) << ": " << got[KeyHex(key)] << " of "
                         << want[KeyHex(key)];
    }
    screen_->MovePointer(label.left + 1, label.top + 4);
  }
};

TEST_P(ArrangedPlayers, StayInsideTheWorkAreaApartWithEveryButtonOnTop) {
  bool portrait = false;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(std::to_string(step.count) + (step.portrait ? " portrait" : " landscape") + ", columns " +
                 std::to_string(step.columns));
    if (step.count > static_cast<int>(players_.size())) LaunchUpTo(step.count, step.portrait ? 1 : 0);
    CloseDownTo(step.count);
    if (step.portrait != portrait) TurnAll(portrait = step.portrait);
    ASSERT_FALSE(HasFatalFailure());
    ArrangeAndCheck(step);
    ASSERT_FALSE(HasFatalFailure());
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ArrangedPlayers,
                         ::testing::Values(Screen{"1366x768", 1366, 768, 0}, Screen{"1920x1080_panel", 1920, 1080, 32},
                                           Screen{"3840x2160", 3840, 2160, 0}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

class PlayersInProportion : public PlayersOnScreen {
 protected:
  // How much wider than high the device's card shows in the player's video area (1: square); 0
  // until the area shows a picture all over (not what lay there before the window).
  double CardProportion(const LivePlayer& p) {
    const RECT media = OnScreen(p, u"media");
    const long w = RectWidth(media), h = RectHeight(media);
    const std::vector<uint32_t> px = screen_->Capture(media);
    if (w <= 0 || h <= 0 || px.size() != static_cast<size_t>(w * h)) return 0;
    if (!CheckPicture(*screen_, media).Looks()) return 0;
    auto brightness = [&](long x, long y) {
      const uint32_t v = px[static_cast<size_t>(y * w + x)];
      return static_cast<long>(((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255));
    };
    const zvtest::SignReading sign = zvtest::ReadSign([&](long x, long y) { return brightness(x, y) < 3 * 80; }, w, h);
    return zvtest::SignProportion(brightness, w, h, sign);
  }
  void ExpectSquareCard(const LivePlayer& p, const std::string& what) {
    double proportion = 0;
    EXPECT_TRUE(Pump([&] { return Settled(p) && std::abs((proportion = CardProportion(p)) - 1) <= 0.03; }))
        << what << ": the card shows " << proportion << " times as wide as high, the window at " << Text(Client(p));
  }
};

// The devices of the screen's list open one after the other, landscape ones from a device lying
// landscape, portrait ones from a device standing upright; the card of the device's screen is as
// wide as it is high (within 3%) in the window opened last, where it put itself, and in every
// window once "arrange" has placed them side by side.
TEST_P(PlayersInProportion, TheDevicesCardIsSquareOpenedAndArranged) {
  std::string why;
  zvtest::DevicePeerRunner upright;
  std::vector<std::string> args = kSmallPictures;
  args.insert(args.end(), {"--orient", "portrait"});
  ASSERT_TRUE(upright.Start(args, &why)) << why;
  for (const char* d = GetParam().devices; *d; ++d) {
    const bool portrait = *d == 'P';
    LaunchUpTo(static_cast<int>(players_.size()) + 1, portrait ? 1 : 0, portrait ? &upright : &peer_);
    ASSERT_FALSE(HasFatalFailure());
  }
  ExpectSquareCard(players_.back(), "opened last");

  TilePlayerWindows(Handles(), 0);
  // Arranged: every window where its player put it, none over another.
  std::string where;
  ASSERT_TRUE(Pump([&] {
    where.clear();
    bool apart = true;
    for (size_t k = 0; k < players_.size(); ++k) {
      where += " " + Text(Client(players_[k])) + (Settled(players_[k]) ? "" : " (moving)");
      apart = apart && Settled(players_[k]);
      for (size_t j = 0; j < k; ++j) {
        RECT both;
        apart = apart && !IntersectRect(&both, Client(players_[k]), Client(players_[j]));
      }
    }
    return apart;
  })) << "the windows:" << where;
  for (size_t k = 0; k < players_.size(); ++k) ExpectSquareCard(players_[k], "arranged, player " + std::to_string(k));
}

INSTANTIATE_TEST_SUITE_P(Screens, PlayersInProportion,
                         ::testing::Values(Screen{"1366x768", 1366, 768, 0, "LP"},
                                           Screen{"1920x1080", 1920, 1080, 0, "PLPLPLPL"}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) { return pwtest::RunPlayerTests(argc, argv); }
