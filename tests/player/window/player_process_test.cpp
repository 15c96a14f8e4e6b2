// The real program started as a player against the device peer, as the main program starts it:
// the window, its picture read back from the screen, the session the peer sees, the quality,
// the connect time-out, the stall monitor and the teardown.
#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "tests/child_sanitizer.h"
#include "tests/player/window/player_session.h"

namespace {

using namespace pwtest;

std::string UniqueName(const char* what) {
  static int n = 0;
  return std::string("zv-player-") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// One player against one peer, and the way to its pixels.
struct Player {
  ProgramFolder folder;
  zvtest::DevicePeerRunner peer;
  MainWindow main;
  XScreen screen;
  SessionParams session;
  ProcessPtr process;
  Window xwin = 0;

  bool Start(const std::vector<std::string>& peerArgs, int orientation, const char* what) {
    session.deviceId = UniqueName(what);
    session.name = session.deviceId;
    session.orientation = orientation;
    std::string why;
    std::vector<std::string> args = {"--user", "tester", "--password", "s3cret-pass", "--record-pictures"};
    args.insert(args.end(), peerArgs.begin(), peerArgs.end());
    if (!peer.Start(args, &why)) {
      ADD_FAILURE() << why;
      return false;
    }
    process = LaunchPlayer(folder, peer, session);
    return process != nullptr;
  }
  // Waits for the registration and the window on the screen.
  bool Shown() {
    if (!main.PumpUntil([&] { return main.registered != 0 || main.launchFailed != -1; })) return false;
    return main.PumpUntil([&] { return (xwin = screen.Find(session.name)) != 0; });
  }
  // The video area on the screen, and the picture's place in it by the window's rule.
  RECT MediaOnScreen() {
    RECT client{};
    screen.Geometry(xwin, &client);
    RECT m = MediaRectIn(RectWidth(client), RectHeight(client));
    return RECT{client.left + m.left, client.top + m.top, client.left + m.right, client.top + m.bottom};
  }
  bool Maximized() {
    RECT client{};
    return screen.Geometry(xwin, &client) && RectWidth(client) >= RectWidth(screen.ScreenRect()) - 4;
  }
  // Waits until the picture in the area passes `pred`.
  bool PictureBecomes(const std::function<bool(const PictureCheck&, const RECT&)>& pred, PictureCheck* last) {
    return main.PumpUntil([&] {
      RECT media = MediaOnScreen();
      *last = CheckPicture(screen, media);
      return pred(*last, media);
    });
  }
  bool Ended(int ms = 60000) {
    return main.PumpUntil([&] { return process->Wait(0) == WaitResult::Signaled; }, ms);
  }
};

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
                                                            static_cast<int>(RectHeight(media)), 720, 1280, true,
                                                            true, true});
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
  EXPECT_GE(CountMethod(p.peer, "TEARDOWN"), 1);
  PictureCheck c;
  EXPECT_TRUE(p.PictureBecomes([](const PictureCheck& k, const RECT&) { return k.Looks(); }, &c));
  PostMessage(p.main.registered, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.Ended());
}

// The two ways a player ends by itself: no picture within 10 s of the start (connect time-out),
// and no input for the idle limit. Each shows its box over the window, then the player ends.
TEST(PlayerProcess, TimeOutsShowTheirBoxAndEndThePlayer) {
  struct Row {
    const char* name;
    std::vector<std::string> peerArgs;
    int idleSeconds;
    const char* logLine;  // code page 936, as the log holds it
    uint64_t atLeastMs;
  } rows[] = {
      {"a device that never sends a picture", {"--video-paused"}, 600, "连接超时 ", 9500},
      {"a user who does nothing", {}, 2, "空闲超时 ", 1500},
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
    EXPECT_EQ(p.process->Wait(0), WaitResult::Timeout) << r.name << ": the box waits for the user";
    p.screen.RequestClose(box);
    EXPECT_TRUE(p.Ended()) << r.name;
    EXPECT_GE(CountMethod(p.peer, "TEARDOWN"), 1) << r.name;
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

}  // namespace

// Started by the launch as a player, this program becomes the program of the test's folder.
int main(int argc, char** argv) {
  if (const char* program = getenv(kExecPlayerVariable)) {
    execv(program, argv);
    return 127;
  }
  zvtest::SetChildSanitizerOptions();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
