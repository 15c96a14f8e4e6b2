// The RTSP module against a scripted server: its error paths, each row a server's behaviour and
// the status events the player must see for it (the first-frame events left out); reconnects that
// pile up; options that the host changes while sessions run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "player/core/zv_api.h"
#include "rtsp_test_support.h"
#include "tests/rtsp/fake_rtsp_server.h"

namespace {
using Statuses = std::vector<std::pair<int, int>>;

std::string Sdp(const std::string& sessionExtra, const std::string& videoCodec, bool withMedia = true) {
  std::string s = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=desktop\r\nt=0 0\r\na=control:*\r\n" + sessionExtra;
  if (!withMedia) return s;
  s += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + videoCodec + "/90000\r\na=control:track1\r\n";
  s += "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
       "a=fmtp:97 streamtype=5;profile-level-id=15;mode=AAC-hbr;config=1190;sizelength=13;indexlength=3;"
       "indexdeltalength=3\r\na=control:track2\r\n";
  return s;
}

// The interleaved channel pair that the client asked for in a SETUP ("" over UDP).
int RtcpChannel(const FakeRequest& r) {
  const std::string t = r.Header("Transport");
  const size_t p = t.find("interleaved=");
  if (p == std::string::npos) return -1;
  return atoi(t.c_str() + p + 12) + 1;
}

struct Script {
  std::string sdp = Sdp("", "H264");
  std::function<bool(int setupIndex)> refuseSetup = [](int) { return false; };
  std::string setupRefusal = "461 Unsupported Transport";
  bool refusePlay = false;
  bool byeAfterPlay = false;  // an RTCP BYE on every subsession's channel once playing
  int byeOnlyOn = -1;         // with byeAfterPlay: only on the channel of this SETUP (0: video)
  bool byeAndDropOnPlay = false;  // PLAY unanswered: BYEs, then the connection is closed
};

// An RTCP BYE on an interleaved channel, behind the empty receiver report that begins the packet.
std::string InterleavedBye(int channel) {
  const uint8_t bye[] = {'$', static_cast<uint8_t>(channel), 0, 16, 0x80, 201, 0, 1, 0, 0, 0, 0,
                         0x81, 203, 0, 1, 0, 0, 0x12, 0x34};
  return std::string(reinterpret_cast<const char*>(bye), sizeof bye);
}

// Answers as the script says; keeps the RTCP channels of the SETUPs for the BYEs.
void Serve(const Script& script, FakeRtspServer& server, const FakeRequest& r, std::vector<int>* rtcpChannels,
           int* setups) {
  const std::string session = "Session: 5A17;timeout=60\r\n";
  if (r.method == "OPTIONS") {
    server.Reply(r, "200 OK", "Public: DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n");
  } else if (r.method == "DESCRIBE") {
    server.Reply(r, "200 OK", "Content-Type: application/sdp\r\nContent-Base: " + r.url + "/\r\n", script.sdp);
  } else if (r.method == "SETUP") {
    const int index = (*setups)++;
    if (script.refuseSetup(index)) {
      server.Reply(r, script.setupRefusal);
      return;
    }
    std::string transport = r.Header("Transport");
    if (transport.find("client_port") != std::string::npos) transport += ";server_port=9";
    rtcpChannels->push_back(RtcpChannel(r));
    server.Reply(r, "200 OK", "Transport: " + transport + "\r\n" + session);
  } else if (r.method == "PLAY") {
    if (script.byeAndDropOnPlay) {
      for (int channel : *rtcpChannels) server.Send(InterleavedBye(channel));
      server.DropConnection();
      return;
    }
    if (script.refusePlay) {
      server.Reply(r, "454 Session Not Found");
      return;
    }
    server.Reply(r, "200 OK", session + "Range: npt=0.000-\r\n");
    if (script.byeAfterPlay) {
      for (size_t i = 0; i < rtcpChannels->size(); ++i) {
        if (script.byeOnlyOn >= 0 && static_cast<int>(i) != script.byeOnlyOn) continue;
        server.Send(InterleavedBye((*rtcpChannels)[i]));
      }
    }
  } else {
    server.Reply(r, "200 OK", session);
  }
}

struct Row {
  const char* name;
  bool overTcp;
  Script script;
  Statuses expected;  // in order, until the last one
  bool playSent;
};

Row MakeRow(const char* name, bool overTcp, Script script, Statuses expected, bool playSent) {
  return Row{name, overTcp, std::move(script), std::move(expected), playSent};
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  Script refuseAll;
  refuseAll.refuseSetup = [](int) { return true; };
  rows.push_back(MakeRow("every SETUP refused over TCP", true, refuseAll, {{1, 0}, {-1, -2}}, false));
  rows.push_back(MakeRow("every SETUP refused over UDP", false, refuseAll, {{1, 0}, {-1, -2}}, false));
  Script refuseAudio;
  refuseAudio.refuseSetup = [](int index) { return index == 1; };
  refuseAudio.setupRefusal = "453 Not Enough Bandwidth";
  refuseAudio.byeAfterPlay = true;
  rows.push_back(MakeRow("SETUP refused for one subsession", true, refuseAudio, {{1, 0}, {1, 1}, {1, 2}, {3, 0}}, true));
  Script refusePlay;
  refusePlay.refusePlay = true;
  rows.push_back(MakeRow("PLAY refused", true, refusePlay, {{1, 0}, {1, 1}, {3, 0}}, true));
  Script noMedia;
  noMedia.sdp = Sdp("", "H264", false);
  rows.push_back(MakeRow("SDP without media", true, noMedia, {{1, 0}, {-1, -2}}, false));
  Script ranged;
  ranged.sdp = Sdp("a=range:npt=0-0.5\r\n", "H264");
  rows.push_back(MakeRow("a=range duration ends the stream", true, ranged, {{1, 0}, {1, 1}, {1, 2}, {3, 0}}, true));
  Script bye;
  bye.byeAfterPlay = true;
  rows.push_back(MakeRow("RTCP BYE on every subsession", true, bye, {{1, 0}, {1, 1}, {1, 2}, {3, 0}}, true));
  // Without its picture the session ends, sound or not.
  Script byeVideo;
  byeVideo.byeAfterPlay = true;
  byeVideo.byeOnlyOn = 0;
  rows.push_back(MakeRow("RTCP BYE on the video subsession", true, byeVideo, {{1, 0}, {1, 1}, {1, 2}, {3, 0}}, true));
  Script gone;
  gone.byeAndDropOnPlay = true;
  rows.push_back(MakeRow("RTCP BYE and the device gone while PLAY waits", true, gone, {{1, 0}, {1, 1}, {3, 0}}, true));
  Script h265;
  h265.sdp = Sdp("", "H265");
  rows.push_back(MakeRow("H.265 stream", true, h265, {{1, 0}, {-1, -3}, {3, 0}}, false));
  return rows;
}

class CoreRtspErrorPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    zv_stop();
    EventRecorder::Instance().Reset();
    VideoRecorder::Instance().Reset();
    AudioOpenSeen::Answer() = 0;
  }
  void TearDown() override {
    EventRecorder::Instance().SetHook(nullptr);
    rtsp_set_video_module(nullptr);
  }
  static Statuses SessionStatuses() {
    Statuses out;
    for (const auto& s : EventRecorder::Instance().Statuses(ZV_EVENT_RTSP_STATUS))
      if (s != std::make_pair(2, 0)) out.push_back(s);
    return out;
  }
};

TEST_F(CoreRtspErrorPaths, EachServerFailureEndsTheSessionWithItsEvents) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    EventRecorder::Instance().Reset();
    // The real video path refuses H.265; the recorder takes everything else.
    if (row.script.sdp.find("H265") != std::string::npos) {
      rtsp_set_video_module(nullptr);
    } else {
      VideoRecorder::Instance().Reset();
      VideoRecorder::Instance().Install();
    }
    std::vector<int> rtcpChannels;
    int setups = 0;
    FakeRtspServer server([&](FakeRtspServer& s, const FakeRequest& r) { Serve(row.script, s, r, &rtcpChannels, &setups); });
    zv_context* context = zv_init(TestCallback);
    ASSERT_NE(context, nullptr);
    zv_setoptInt("rtsp_over_tcp", row.overTcp ? 1 : 0);
    zv_setoptInt("live_check_timer", 0);
    ASSERT_EQ(zv_start(server.Url().c_str(), nullptr), 0);
    const std::pair<int, int> last = row.expected.back();
    EXPECT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, last.first, last.second,
                                                        std::chrono::seconds(30)));
    zv_stop();
    zv_deinit(context);
    EXPECT_EQ(SessionStatuses(), row.expected);
    bool played = false;
    for (const FakeRequest& r : server.Requests()) played |= r.method == "PLAY";
    EXPECT_EQ(played, row.playSent);
  }
}

// Two reconnects asked for before the first session got anywhere: one new session follows, and
// it plays.
TEST_F(CoreRtspErrorPaths, TwoReconnectsBeforeTheFirstIsServedStartOneSession) {
  VideoRecorder::Instance().Install();
  Script script;
  std::vector<int> rtcpChannels;
  int setups = 0;
  FakeRtspServer server([&](FakeRtspServer& s, const FakeRequest& r) { Serve(script, s, r, &rtcpChannels, &setups); });
  server.AcceptAgain();
  // The core's thread is held in the event of the first session's start until both reconnects are
  // in.
  std::mutex mutex;
  std::condition_variable cond;
  bool held = false, release = false;
  EventRecorder::Instance().SetHook([&](const RecordedEvent& e) {
    if (e.event != ZV_EVENT_RTSP_STATUS || e.state != 1 || e.detail != 0) return;
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    cond.notify_all();
    cond.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
  });
  zv_context* context = zv_init(TestCallback);
  ASSERT_NE(context, nullptr);
  zv_setoptInt("rtsp_over_tcp", 1);
  zv_setoptInt("live_check_timer", 0);
  ASSERT_EQ(zv_start(server.Url().c_str(), nullptr), 0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
  }
  EXPECT_EQ(zv_reconnect(), 0);
  EXPECT_EQ(zv_reconnect(), 0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  cond.notify_all();
  EXPECT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
  // A session started by a stale reconnect would show as a second "reconnecting" event.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  zv_stop();
  zv_deinit(context);
  EXPECT_EQ(SessionStatuses(), (Statuses{{1, 0}, {1, 1}, {1, 1}, {1, 2}}));
}

// The player sets "playarg" (and the credentials) whenever the quality changes, from its own
// thread, while the session's thread reads them for every SETUP and every new session.
TEST_F(CoreRtspErrorPaths, OptionsChangedWhileSessionsReconnectAreReadWhole) {
  VideoRecorder::Instance().Install();
  Script script;
  std::vector<int> rtcpChannels;
  int setups = 0;
  FakeRtspServer server([&](FakeRtspServer& s, const FakeRequest& r) { Serve(script, s, r, &rtcpChannels, &setups); });
  server.AcceptAgain();
  zv_context* context = zv_init(TestCallback);
  ASSERT_NE(context, nullptr);
  zv_setoptInt("rtsp_over_tcp", 1);
  zv_setoptInt("live_check_timer", 0);
  zv_setoptInt("auth", 1);
  zv_setoption("playarg", "imagelevel#1#platform#1");
  auto playarg = [](int n) { return "imagelevel#" + std::to_string(n % 4) + "#platform#1" + std::string(n % 50, 'x'); };
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int n = 0; !done; ++n) {
      zv_setoption("playarg", playarg(n).c_str());
      zv_setoption("user", ("user" + std::string(n % 40, 'u')).c_str());
      zv_setoption("pass", ("pass" + std::string(n % 40, 'p')).c_str());
    }
  });
  ASSERT_EQ(zv_start(server.Url().c_str(), nullptr), 0);
  constexpr int kSessions = 12;
  for (int i = 1; i <= kSessions; ++i) {
    EXPECT_TRUE(WaitForStatusCount(1, 2, i)) << "session " << i;
    if (i < kSessions) {
      EXPECT_EQ(zv_reconnect(), 0);
    }
  }
  done = true;
  changer.join();
  zv_stop();
  zv_deinit(context);
  int bodies = 0;
  for (const FakeRequest& r : server.Requests()) {
    if (r.method != "SETUP") continue;
    ++bodies;
    bool known = r.body == "imagelevel#1#platform#1";
    for (int n = 0; n < 200 && !known; ++n) known = r.body == playarg(n);
    EXPECT_TRUE(known) << "SETUP body \"" << r.body << "\"";
  }
  EXPECT_GE(bodies, 2 * kSessions);
}

}  // namespace
