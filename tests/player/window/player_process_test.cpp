// The real program started as a player against the device peer, as the main program starts it:
// the window, its picture read back from the screen, the session the peer sees, the quality,
// the connect time-out, the stall monitor and the teardown.
#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "tests/player/core/video_h264_stream.h"
#include "tests/peers/sign_reader.h"
#include "tests/player/window/player_session.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using namespace pwtest;

bool Contains(const std::vector<std::string>& bodies, const std::string& text) {
  for (const std::string& b : bodies)
    if (b == text) return true;
  return false;
}

TEST(PlayerProcess, ShowsTheDevicePictureRegistersAndTearsDownOnClose) {
  Player p;
  ASSERT_TRUE(p.screen.Ok());
  ASSERT_TRUE(p.Start({}, 0, "land"));
  ASSERT_TRUE(p.Shown());
  EXPECT_EQ(p.main.launchFailed, -1);
  EXPECT_TRUE(IsWindow(p.main.registered));
  EXPECT_EQ(GetWindowProcessId(p.main.registered), static_cast<DWORD>(p.process->Pid()));

  // Landscape window, picture not turned: the bars stand upright, stretched over the area.
  PictureCheck c;
  EXPECT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks() && !k.turned(); }, &c))
      << "matched " << c.matched << " bars " << c.bars << " rows " << c.alongRows << " columns " << c.alongColumns;
  RECT client{};
  p.screen.Geometry(p.xwin, &client);
  EXPECT_EQ(RectWidth(client), 800);
  EXPECT_EQ(RectHeight(client), 550);
  EXPECT_TRUE(Contains(SetupBodies(p.peer), "imagelevel#2#platform#1#heartbeat#5"));

  // Maximised, still not turned (g_Rotated is off): stretched over the whole area.
  ASSERT_TRUE(PostMessage(p.main.registered, WM_SYSCOMMAND, SC_MAXIMIZE, 0));
  ASSERT_TRUE(p.main.PumpUntil([&] { return p.Maximized(); }));
  EXPECT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks() && !k.turned(); }, &c))
      << "matched " << c.matched << " rows " << c.alongRows << " columns " << c.alongColumns;

  // Sound went through the audio path; the credentials reached the device but not the log.
  EXPECT_TRUE(p.peer.WaitForRecords("rtsp", 1, 20000, nullptr, [](const Json::Value& v) {
    return v.get("method", "").asString() == "PLAY" && v.get("auth", "").asString() == "ok";
  }));
  EXPECT_EQ(p.folder.Log().find("s3cret-pass"), std::string::npos);

  ASSERT_TRUE(PostMessage(p.main.registered, WM_CLOSE, 0, 0));
  ASSERT_TRUE(p.Ended());
  int code = -1;
  EXPECT_TRUE(p.process->ExitCode(&code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(p.peer.WaitForRecords("rtsp", 1, 20000, nullptr, [](const Json::Value& v) {
    return v.get("method", "").asString() == "TEARDOWN";
  }));
}

// The user's clicks: the orientation button turns the window and the picture and back; in either
// shape the toolbar's last buttons are there and take clicks (arrange asks the main window, more
// widens the window for its menu and back); the close button ends the player.
TEST(PlayerProcess, TheOrientationAndCloseButtonsWork) {
  Player p;
  ASSERT_TRUE(p.Start({}, 0, "buttons"));
  ASSERT_TRUE(p.Shown());
  PictureCheck c;
  ASSERT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks() && !k.turned(); }, &c));
  auto click = [&](const char16_t* name) {
    RECT client{};
    p.screen.Geometry(p.xwin, &client);
    RECT b = ControlRectIn(name, RectWidth(client), RectHeight(client));
    p.screen.Click(client.left + (b.left + b.right) / 2, client.top + (b.top + b.bottom) / 2);
  };
  auto width = [&] {
    RECT client{};
    p.screen.Geometry(p.xwin, &client);
    return RectWidth(client);
  };
  for (bool portrait : {true, false}) {
    click(u"btn_orient");
    ASSERT_TRUE(p.main.PumpUntil([&] { return width() == (portrait ? 480 : 800); })) << portrait;
    EXPECT_TRUE(p.PictureBecomes(
        [&](const PictureCheck& k, const RECT&) { return k.Looks() && k.turned() == portrait; }, &c))
        << portrait << ": rows " << c.alongRows << " columns " << c.alongColumns;
    const int arranged = p.main.arrangeRequests, narrow = portrait ? 480 : 800;
    click(u"btn_arrange");
    EXPECT_TRUE(p.main.PumpUntil([&] { return p.main.arrangeRequests > arranged; })) << portrait;
    click(u"btn_more");
    EXPECT_TRUE(p.main.PumpUntil([&] { return width() == narrow + 40; })) << portrait;
    click(u"btn_more");
    EXPECT_TRUE(p.main.PumpUntil([&] { return width() == narrow; })) << portrait;
  }
  click(u"btn_close");
  EXPECT_TRUE(p.Ended());
  EXPECT_TRUE(p.peer.WaitForRecords("rtsp", 1, 20000, nullptr, [](const Json::Value& v) {
    return v.get("method", "").asString() == "TEARDOWN";
  }));
}

// The device's screen on the window: upright and in proportion (the sign's triangle as wide as
// it is high) where the window's shape is the screen's, in the landscape window and after the
// orientation button; turned a quarter where the device's screen has turned and the window has
// not followed (the player tells the device nothing).
TEST(PlayerProcess, TheDeviceScreenStandsUprightInProportionWhereTheWindowFollowsIt) {
  Player p;
  ASSERT_TRUE(p.Start({}, 0, "upright"));
  ASSERT_TRUE(p.Shown());
  const struct {
    const char* what;
    const char* deviceCommand;  // the peer's stdin, or null
    bool clickOrient;
    long windowWidth;
    zvtest::Pointing pointing;  // where the sign's triangle points on the screen
  } steps[] = {
      {"a landscape screen in the landscape window", nullptr, false, 800, zvtest::Pointing::Up},
      {"the device's screen turns to portrait", "orient portrait", false, 800, zvtest::Pointing::Left},
      {"the window follows it", nullptr, true, 480, zvtest::Pointing::Up},
      {"the device's screen turns back", "orient landscape", false, 480, zvtest::Pointing::Right},
      {"the window follows it again", nullptr, true, 800, zvtest::Pointing::Up},
  };
  for (const auto& s : steps) {
    if (s.deviceCommand) {
      ASSERT_TRUE(p.peer.SendCommand(s.deviceCommand)) << s.what;
    }
    if (s.clickOrient) p.Click(u"btn_orient");
    ASSERT_TRUE(p.main.PumpUntil([&] { return RectWidth(p.Client()) == s.windowWidth; })) << s.what;
    zvtest::SignReading sign;
    PictureCheck c;
    EXPECT_TRUE(p.PictureBecomes(
        [&](const PictureCheck& k, const RECT& media) {
          const std::vector<uint32_t> px = p.screen.Capture(media);
          const long w = RectWidth(media);
          sign = zvtest::ReadSign(
              [&](long x, long y) {
                const uint32_t v = px[static_cast<size_t>(y * w + x)];
                return ((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255) < 3 * 80;
              },
              px.empty() ? 0 : w, px.empty() ? 0 : RectHeight(media));
          return k.Looks() && sign.pointing == s.pointing && sign.Square(0.05);
        },
        &c))
        << s.what << ": the triangle points " << zvtest::PointingName(sign.pointing) << ", " << sign.width << "x"
        << sign.height << " on the screen; bars matched " << c.matched;
  }
  PostMessage(p.main.registered, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.Ended());
}

TEST(PlayerProcess, APortraitSessionTurnsThePictureAndLetterboxesItMaximised) {
  Player p;
  ASSERT_TRUE(p.Start({}, 1, "portrait"));
  ASSERT_TRUE(p.Shown());
  PictureCheck c;
  // Portrait window: the picture is turned and fills the area, so the bars lie across it.
  EXPECT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks() && k.turned(); }, &c))
      << "matched " << c.matched << " bars " << c.bars << " rows " << c.alongRows << " columns " << c.alongColumns;
  RECT client{};
  p.screen.Geometry(p.xwin, &client);
  EXPECT_EQ(RectWidth(client), 480);

  // Maximised and turned: letterboxed with the picture's aspect; outside it the area is black.
  ASSERT_TRUE(PostMessage(p.main.registered, WM_SYSCOMMAND, SC_MAXIMIZE, 0));
  ASSERT_TRUE(p.main.PumpUntil([&] { return p.Maximized(); }));
  RECT inside{}, band{};
  EXPECT_TRUE(p.PictureBecomes(
      [&](const PictureCheck&, const RECT& media) {
        PresentLayout l = ComputePresentLayout(PresentInput{static_cast<int>(RectWidth(media)),
                                                            static_cast<int>(RectHeight(media)), kPeerPictureWidth,
                                                            kPeerPictureHeight, true, true, true});
        inside = RECT{media.left + l.videoRect.left, media.top + l.videoRect.top, media.left + l.videoRect.right,
                      media.top + l.videoRect.bottom};
        // The widest band of the letterbox.
        band = l.videoRect.left > l.videoRect.top
                   ? RECT{media.left, media.top, inside.left - 1, media.bottom}
                   : RECT{media.left, media.top, media.right, inside.top - 1};
        PictureCheck k = CheckPicture(p.screen, inside);
        c = k;
        return k.Looks() && k.turned() && RectWidth(band) > 0 && RectHeight(band) > 0 &&
               BlackShare(p.screen, band) > 0.95;
      },
      &c))
      << "matched " << c.matched << " rows " << c.alongRows << " columns " << c.alongColumns;
  PostMessage(p.main.registered, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.Ended());
}

TEST(PlayerProcess, TheStoredQualityGoesIntoTheSetupAndAChangeReconnects) {
  Player p;
  ASSERT_TRUE(p.folder.SetSetting("key_setimg_qt", "3"));
  ASSERT_TRUE(p.Start({}, 0, "quality"));
  ASSERT_TRUE(p.Shown());
  ASSERT_TRUE(p.main.PumpUntil([&] { return Contains(SetupBodies(p.peer), "imagelevel#1#platform#1#heartbeat#5"); }));
  EXPECT_FALSE(Contains(SetupBodies(p.peer), "imagelevel#2#platform#1#heartbeat#5"));
  EXPECT_TRUE(p.main.qualityPosts.empty()) << "the stored quality is only remembered";

  // A new choice (the quality popup's message): a new session with the new level, and the main
  // window is told.
  ASSERT_TRUE(PostMessage(p.main.registered, WM_PLAYER_SET_QUALITY, 1, 0));
  EXPECT_TRUE(p.main.PumpUntil([&] { return Contains(SetupBodies(p.peer), "imagelevel#3#platform#1#heartbeat#5"); }));
  EXPECT_TRUE(p.main.PumpUntil([&] { return !p.main.qualityPosts.empty(); }));
  EXPECT_EQ(p.main.qualityPosts.size(), 1u);
  EXPECT_TRUE(SawMethod(p.peer, "TEARDOWN"));
  PictureCheck c;
  EXPECT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks(); }, &c));
  PostMessage(p.main.registered, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.Ended());
}

// The two ways a player ends by itself: no picture within 10 s of the start (connect time-out),
// and no input for the idle limit. Each shows its box over the window, then the player ends.
// The idle box says the device has been disconnected: its session has ended before anyone answers.
TEST(PlayerProcess, TimeOutsShowTheirBoxAndEndThePlayer) {
  struct Row {
    const char* name;
    std::vector<std::string> peerArgs;
    int idleSeconds;
    const char* logLine;  // code page 936, as the log holds it
    uint64_t atLeastMs;
    bool endsSessionUnderTheBox;
  } rows[] = {
      {"a device that never sends a picture", {"--video-paused"}, 600, "连接超时 ", 9500, false},
      {"a user who does nothing", {}, 2, "空闲超时 ", 1500, true},
  };
  for (const Row& r : rows) {
    Player p;
    uint64_t start = MonotonicMs();
    p.session.idleSeconds = r.idleSeconds;
    ASSERT_TRUE(p.Start(r.peerArgs, 0, "timeout")) << r.name;
    ASSERT_TRUE(p.Shown()) << r.name;
    Window box = 0;
    ASSERT_TRUE(p.main.PumpUntil([&] { return (box = p.screen.Find(u8"温馨提示")) != 0; })) << r.name;
    EXPECT_GE(MonotonicMs() - start, r.atLeastMs) << r.name;
    EXPECT_NE(p.folder.Log().find(std::string(r.logLine) + p.session.deviceId), std::string::npos) << r.name;
    if (r.endsSessionUnderTheBox)
      EXPECT_TRUE(SawMethod(p.peer, "TEARDOWN")) << r.name << ": the session ends while the box is up";
    else
      EXPECT_EQ(CountMethod(p.peer, "TEARDOWN"), 0) << r.name << ": the session ends with the window";
    EXPECT_EQ(p.process->Wait(0), WaitResult::Timeout) << r.name << ": the box waits for the user";
    EXPECT_NE(p.screen.Find(u8"温馨提示"), 0u) << r.name;
    p.screen.RequestClose(box);
    EXPECT_TRUE(p.Ended()) << r.name;
    EXPECT_TRUE(SawMethod(p.peer, "TEARDOWN")) << r.name;
  }
}

TEST(PlayerProcess, AStalledDeviceGetsOneDropToTheFastestQualityPerStall) {
  Player p;
  ASSERT_TRUE(p.Start({}, 0, "stall"));
  ASSERT_TRUE(p.Shown());
  PictureCheck c;
  ASSERT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks(); }, &c));

  for (size_t stall = 1; stall <= 2; ++stall) {
    p.peer.SendCommand("video pause");
    ASSERT_TRUE(p.main.PumpUntil([&] { return p.main.qualityPosts.size() >= stall; }, 90000)) << stall;
    EXPECT_EQ(p.main.qualityPosts.back(), 1u);
    // The drop reconnects at the fastest level.
    EXPECT_TRUE(p.main.PumpUntil([&] { return Contains(SetupBodies(p.peer), "imagelevel#3#platform#1#heartbeat#5"); }));
    // While the stall lasts, no second drop.
    p.main.PumpFor(3000);
    EXPECT_EQ(p.main.qualityPosts.size(), stall);
    // Pictures again: the count starts anew.
    size_t before = p.peer.Records("picture_sent").size();
    p.peer.SendCommand("video resume");
    ASSERT_TRUE(p.main.PumpUntil([&] { return p.peer.Records("picture_sent").size() > before + 30; }));
    ASSERT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks(); }, &c));
  }
  EXPECT_EQ(p.main.qualityPosts.size(), 2u);
  PostMessage(p.main.registered, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.Ended());
}

// Hostile devices: streams that stall or end as no device's should, each row with what the user
// sees and when. The monitor counts a stall from the last picture: its reconnect at the
// fastest quality comes no sooner than 12 s after it; the connect time-out of the start shows its
// box no sooner than 10 s after it. All players run at once, each against its own peer.
TEST(PlayerProcess, HostileStreamsEndAsALostConnectionDoes) {
  enum class Sees {
    kConnectTimeout,     // no picture: the box "连接超时" after the connect time-out
    kStallReconnect,     // a frozen picture, then the monitor's fastest quality and reconnect
    kEndThenReconnect,   // the session ends at once (the waiting page), then the same reconnect
    kPlaysOn,            // the picture goes on
  };
  struct Row {
    const char* name;
    std::vector<std::string> peerArgs;
    const char* fault;  // the peer's record of the fault, "" when the stream is hostile from the start
    Sees sees;
    int setups;  // SETUP requests the device may receive, -1: any
  } rows[] = {
      {"one picture, then one that never ends", {"--endless-fragment-after", "1"}, "endless_fragment",
       Sees::kConnectTimeout, -1},
      {"pictures, then one that never ends", {"--endless-fragment-after", "15"}, "endless_fragment",
       Sees::kStallReconnect, -1},
      // The device streams on after its BYE: only a session that the BYE ended stops its pictures.
      {"an RTCP BYE for the video", {"--bye-video-after", "15", "--send-after-bye"}, "bye_sent",
       Sees::kEndThenReconnect, -1},
      {"an RTCP BYE for the sound", {"--bye-audio-after", "15"}, "bye_sent", Sees::kPlaysOn, -1},
      {"a control path with a blank", {"--video-control", "track 1"}, "", Sees::kConnectTimeout, 0},
  };
  constexpr uint64_t kStallMs = 12000, kNoPictureMs = 9500;
  const std::string fastest = "imagelevel#3#platform#1#heartbeat#5";
  struct State {
    std::unique_ptr<Player> player;
    uint64_t launched = 0, faultAt = 0, boxAt = 0, postAt = 0, teardownAt = 0;
    bool done = false;
  };
  std::vector<State> states(sizeof rows / sizeof rows[0]);
  for (size_t i = 0; i < states.size(); ++i) {
    // Each player is launched before the next main window exists: it reports to its own.
    states[i].player = std::make_unique<Player>();
    std::vector<std::string> args = {"--width", "360", "--height", "640"};
    args.insert(args.end(), rows[i].peerArgs.begin(), rows[i].peerArgs.end());
    states[i].launched = MonotonicMs();
    ASSERT_TRUE(states[i].player->Start(args, 0, "hostile")) << rows[i].name;
  }
  auto recordTime = [](const zvtest::DevicePeerRunner& peer, const char* kind, uint64_t after) -> uint64_t {
    for (const Json::Value& v : peer.Records(kind))
      if (v.get("t", 0).asUInt64() >= after) return v.get("t", 0).asUInt64();
    return 0;
  };
  auto teardownTime = [](const zvtest::DevicePeerRunner& peer, uint64_t after) -> uint64_t {
    for (const Json::Value& v : peer.Records("rtsp"))
      if (v.get("method", "").asString() == "TEARDOWN" && v.get("t", 0).asUInt64() >= after)
        return v.get("t", 0).asUInt64();
    return 0;
  };
  // Pumps every player's main window (one thread); a row not done in time fails below.
  states[0].player->main.PumpUntil([&] {
    const uint64_t now = MonotonicMs();
    bool all = true;
    for (size_t i = 0; i < states.size(); ++i) {
      State& st = states[i];
      Player& p = *st.player;
      const Row& r = rows[i];
      if (*r.fault && !st.faultAt) st.faultAt = recordTime(p.peer, r.fault, 0);
      if (!st.boxAt && p.folder.Log().find("连接超时 " + p.session.deviceId) != std::string::npos) st.boxAt = now;
      if (!st.postAt && !p.main.qualityPosts.empty()) st.postAt = now;
      if (st.faultAt && !st.teardownAt) st.teardownAt = teardownTime(p.peer, st.faultAt);
      switch (r.sees) {
        case Sees::kConnectTimeout:
          st.done = st.boxAt != 0;
          break;
        case Sees::kStallReconnect:
        case Sees::kEndThenReconnect:
          st.done = st.postAt && Contains(SetupBodies(p.peer), fastest);
          break;
        case Sees::kPlaysOn:
          // Long enough for the monitor to have acted on a picture that stopped at the fault.
          st.done = st.faultAt && now > st.faultAt + kStallMs + 2000;
          break;
      }
      all = all && st.done;
    }
    return all;
  }, 120000);
  for (size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const State& st = states[i];
    Player& p = *st.player;
    EXPECT_TRUE(st.done);
    if (!st.done) continue;
    if (rows[i].setups >= 0) {
      EXPECT_EQ(CountMethod(p.peer, "SETUP"), rows[i].setups);
    }
    switch (rows[i].sees) {
      case Sees::kConnectTimeout:
        EXPECT_GE(st.boxAt - st.launched, kNoPictureMs);
        EXPECT_TRUE(p.main.qualityPosts.empty());
        break;
      case Sees::kEndThenReconnect:
        // Ended by the device's BYE: the pictures that went on after it stopped only because the
        // session ended.
        EXPECT_NE(st.teardownAt, 0u);
        [[fallthrough]];
      case Sees::kStallReconnect:
        EXPECT_GE(st.postAt - st.faultAt, kStallMs);
        EXPECT_EQ(p.main.qualityPosts.front(), 1u);
        break;
      case Sees::kPlaysOn:
        EXPECT_EQ(st.teardownAt, 0u);
        EXPECT_TRUE(p.main.qualityPosts.empty());
        break;
    }
  }
  // The boxes wait for the user; the other players are closed.
  for (State& st : states) {
    Player& p = *st.player;
    if (st.boxAt) {
      ASSERT_TRUE(p.main.PumpUntil([&] {
        if (Window box = p.screen.Find(u8"温馨提示")) p.screen.RequestClose(box);
        return p.process->Wait(0) == WaitResult::Signaled;
      }));
    } else {
      PostMessage(p.main.registered, WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(p.Ended());
  }
}

TEST(PlayerProcess, AStreamThatChangesSizeKeepsShowingPictures) {
  Player p;
  ASSERT_TRUE(p.Start({}, 0, "resize"));
  ASSERT_TRUE(p.Shown());
  PictureCheck c;
  ASSERT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks(); }, &c));
  p.peer.SendCommand("video size 480x848");
  ASSERT_TRUE(p.main.PumpUntil([&] {
    for (const Json::Value& v : p.peer.Records("picture_sent"))
      if (v.get("width", 0).asInt() == 480) return true;
    return false;
  }));
  // The window where the player put itself takes the new picture's shape: tall.
  ASSERT_TRUE(p.main.PumpUntil([&] { return RectHeight(p.Client()) > RectWidth(p.Client()); }));
  // The picture keeps changing (the white square travels) and keeps its bars.
  RECT media = p.MediaOnScreen();
  std::vector<uint32_t> first;
  ASSERT_TRUE(p.main.PumpUntil([&] {
    PictureCheck k = CheckPicture(p.screen, media);
    if (!k.Looks()) return false;
    std::vector<uint32_t> now = p.screen.Capture(media);
    if (first.empty()) {
      first = now;
      return false;
    }
    return now != first;
  }));
  PostMessage(p.main.registered, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.Ended());
}

// The share of a screen rectangle that has exactly one colour (0xRRGGBB).
double ColourShare(XScreen& screen, const RECT& rc, uint32_t rgb) {
  std::vector<uint32_t> px = screen.Capture(rc);
  size_t same = 0;
  for (uint32_t p : px) same += (p & 0xFFFFFF) == rgb;
  return px.empty() ? 0 : static_cast<double>(same) / px.size();
}

// With either renderer the window looks right in every shape: the picture where the layout puts
// it, and the title bar and the toolbar around it, which a new picture does not draw again.
TEST(PlayerProcess, EitherRendererShowsThePictureAndTheWindowAroundItInEveryShape) {
  constexpr uint32_t kBar = 0x262D3B, kBorder = 0x2D7BD8;  // the skin's bars and the window's border
  for (const char* renderer : {"opengl", "software"}) {
    Player p;
    ASSERT_TRUE(p.Start({}, 0, "renderer", renderer)) << renderer;
    ASSERT_TRUE(p.Shown()) << renderer;
    auto framed = [&] {
      // Rows of the title bar above the device's name, and of the toolbar above its first
      // button: nothing but the bars' colour; the border goes on over the picture's edges.
      const RECT c = p.Client();
      const RECT left{c.left, c.top + 40, c.left + 1, c.bottom - 48}, right{c.right - 1, c.top + 40, c.right, c.bottom - 48};
      if (ColourShare(p.screen, left, kBorder) < 0.99 || ColourShare(p.screen, right, kBorder) < 0.99) return false;
      const RECT name = ControlRectIn(u"devinfo", RectWidth(c), RectHeight(c)),
                 back = ControlRectIn(u"btn_back", RectWidth(c), RectHeight(c));
      const RECT title{c.left + name.left, c.top + name.top + 2, c.left + name.right, c.top + name.top + 5},
                 tools{c.left + back.left, c.top + back.top - 3, c.left + back.right, c.top + back.top - 1};
      return ColourShare(p.screen, title, kBar) > 0.99 && ColourShare(p.screen, tools, kBar) > 0.99;
    };
    PictureCheck c;
    EXPECT_TRUE(p.PictureBecomes([&](const PictureCheck& k, const RECT&) { return k.Looks() && !k.turned() && framed(); },
                                 &c))
        << renderer << ": matched " << c.matched << " bars " << c.bars;
    // Sized as a window manager would size it.
    p.screen.Resize(p.xwin, 700, 480);
    EXPECT_TRUE(p.main.PumpUntil([&] { return RectWidth(p.Client()) == 700 && RectHeight(p.Client()) == 480; }))
        << renderer;
    EXPECT_TRUE(p.PictureBecomes([&](const PictureCheck& k, const RECT&) { return k.Looks() && !k.turned() && framed(); },
                                 &c))
        << renderer << " after a resize: matched " << c.matched << " bars " << c.bars;
    // Portrait: the picture turned over the narrow window.
    p.Click(u"btn_orient");
    EXPECT_TRUE(p.main.PumpUntil([&] { return RectWidth(p.Client()) == 480; })) << renderer;
    EXPECT_TRUE(p.PictureBecomes([&](const PictureCheck& k, const RECT&) { return k.Looks() && k.turned() && framed(); },
                                 &c))
        << renderer << " portrait: rows " << c.alongRows << " columns " << c.alongColumns;
    // Maximised and turned: letterboxed, black beside the picture.
    ASSERT_TRUE(PostMessage(p.main.registered, WM_SYSCOMMAND, SC_MAXIMIZE, 0));
    ASSERT_TRUE(p.main.PumpUntil([&] { return p.Maximized(); })) << renderer;
    EXPECT_TRUE(p.PictureBecomes(
        [&](const PictureCheck&, const RECT& media) {
          PresentLayout l = ComputePresentLayout(PresentInput{static_cast<int>(RectWidth(media)),
                                                              static_cast<int>(RectHeight(media)), kPeerPictureWidth,
                                                              kPeerPictureHeight, true, true, true});
          const RECT inside{media.left + l.videoRect.left, media.top + l.videoRect.top,
                            media.left + l.videoRect.right, media.top + l.videoRect.bottom};
          // The wider band of the letterbox.
          const RECT band = l.videoRect.left > l.videoRect.top
                                ? RECT{media.left, media.top, inside.left - 1, media.bottom}
                                : RECT{media.left, media.top, media.right, inside.top - 1};
          PictureCheck k = CheckPicture(p.screen, inside);
          c = k;
          return k.Looks() && k.turned() && RectWidth(band) > 0 && RectHeight(band) > 0 &&
                 BlackShare(p.screen, band) > 0.95 && framed();
        },
        &c))
        << renderer << " maximised: matched " << c.matched;
    PostMessage(p.main.registered, WM_CLOSE, 0, 0);
    EXPECT_TRUE(p.Ended()) << renderer;
    EXPECT_NE(p.folder.Log().find(std::string("video renderer: ") + renderer), std::string::npos) << renderer;
  }
}

// The bar colours that FFmpeg's own conversion gives for the first picture of a dumped stream,
// with the matrix and range the stream signals; *colorspace is what the decoder reported.
std::vector<uint32_t> ReferenceBars(const std::string& dump, int* colorspace) {
  std::vector<uint32_t> bars;
  videotest::DecodeAnnexBFile(dump, [&](const AVFrame* f) {
    *colorspace = f->colorspace;
    const int w = f->width, h = f->height;
    SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGB24, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    if (!sws) return false;
    const int* matrix = sws_getCoefficients(f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, matrix, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    uint8_t* out[1] = {rgb.data()};
    const int stride[1] = {w * 3};
    sws_scale(sws, f->data, f->linesize, 0, h, out, stride);
    sws_freeContext(sws);
    // The first picture's bars stand in eighths; below the white square's start.
    for (int i = 0; i < 8; ++i) {
      const uint8_t* px = rgb.data() + (static_cast<size_t>(h) * 3 / 4 * w + (2 * i + 1) * w / 16) * 3;
      bars.push_back((static_cast<uint32_t>(px[0]) << 16) | (px[1] << 8) | px[2]);
    }
    return false;
  });
  return bars;
}

// What the window shows of the bars, against the reference: the share of samples within the
// rounding tolerance of one of them, and how many of the eight were seen so.
void CompareBars(XScreen& screen, const RECT& rc, const std::vector<uint32_t>& bars, double* share, int* seen) {
  constexpr int kTolerance = 8;  // per channel: SDL's fixed-point conversion against swscale's
  const int n = 24;
  std::vector<uint32_t> px = screen.Capture(rc);
  const long w = RectWidth(rc), h = RectHeight(rc);
  int matched = 0;
  bool found[8] = {};
  for (int j = 0; j < n && !px.empty(); ++j)
    for (int i = 0; i < n; ++i) {
      const uint32_t p = px[static_cast<size_t>(h * (2 * j + 1) / (2 * n) * w + w * (2 * i + 1) / (2 * n))];
      for (size_t b = 0; b < bars.size(); ++b) {
        int worst = 0;
        for (int shift : {16, 8, 0})
          worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 255) - static_cast<int>((bars[b] >> shift) & 255)));
        if (worst <= kTolerance) {
          ++matched;
          found[b] = true;
          break;
        }
      }
    }
  *share = static_cast<double>(matched) / (n * n);
  *seen = 0;
  for (bool f : found) *seen += f;
}

// The colours on screen are what the stream means: its colour matrix and range honoured with
// either renderer, BT.601 where it says nothing.
TEST(PlayerProcess, TheBarsShowTheColoursTheStreamSignals) {
  const struct {
    const char* name;
    std::vector<std::string> peerArgs;
    const char* renderer;
    int colorspace;  // what the stream signals
  } rows[] = {
      {"BT.709", {"--color-matrix", "bt709"}, "software", AVCOL_SPC_BT709},
      {"BT.709 with OpenGL", {"--color-matrix", "bt709"}, "opengl", AVCOL_SPC_BT709},
      {"BT.601", {"--color-matrix", "bt601"}, "software", AVCOL_SPC_SMPTE170M},
      {"BT.709 full range with OpenGL", {"--color-matrix", "bt709", "--full-range"}, "opengl", AVCOL_SPC_BT709},
      {"nothing said", {}, "software", AVCOL_SPC_UNSPECIFIED},
  };
  for (const auto& r : rows) {
    const std::string dump = ::testing::TempDir() + "zv-colours-" + std::to_string(getpid()) + ".h264";
    std::remove(dump.c_str());
    Player p;
    std::vector<std::string> args = r.peerArgs;
    args.insert(args.end(), {"--dump-video", dump});
    ASSERT_TRUE(p.Start(args, 0, "colours", r.renderer)) << r.name;
    ASSERT_TRUE(p.Shown()) << r.name;
    PictureCheck c;
    ASSERT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks(); }, &c)) << r.name;
    int colorspace = -1;
    const std::vector<uint32_t> bars = ReferenceBars(dump, &colorspace);
    ASSERT_EQ(bars.size(), 8u) << r.name;
    EXPECT_EQ(colorspace, r.colorspace) << r.name;
    double share = 0;
    int seen = 0;
    EXPECT_TRUE(p.main.PumpUntil([&] {
      CompareBars(p.screen, p.MediaOnScreen(), bars, &share, &seen);
      return share > 0.85 && seen == 8;
    }, 20000))
        << r.name << ": " << share << " of the samples within the tolerance, " << seen << " of 8 bars";
    PostMessage(p.main.registered, WM_CLOSE, 0, 0);
    EXPECT_TRUE(p.Ended()) << r.name;
    std::remove(dump.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) { return pwtest::RunPlayerTests(argc, argv); }
