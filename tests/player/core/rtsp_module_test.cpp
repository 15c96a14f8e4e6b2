// The RTSP module against the device peer, over interleaved TCP and over UDP: the session's
// events, the SETUP bodies, whole H.264 and AAC frames at the media modules, command payloads,
// reconnect, shutdown, Digest authentication, USERMSG, refusals and a lost connection.
#include "player/core/rtsp_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "log_capture.h"
#include "player/core/audio_module.h"
#include "player/core/zv_api.h"
#include "rtsp_test_support.h"
#include "tests/peers/device_peer_runner.h"

namespace {
using Clock = std::chrono::steady_clock;

// The command payload "00 10 00 00 C M D 01 05".
const char* const kCommandHex = "00100000434D440105";

// Each test gets a fresh core context and recorders, and owns a device peer that TearDown stops
// after the core has been stopped and freed.
class CoreRtspModule : public ::testing::Test {
 protected:
  void SetUp() override {
    zv_stop();
    EventRecorder::Instance().Reset();
    VideoRecorder::Instance().Reset();
    VideoRecorder::Instance().Install();
    AudioOpenSeen::Answer() = 0;
    // Clearing the recorded queue lets a test prove that the audio module was opened during this
    // test and not an earlier one.
    AudioOpenSeen::Queue() = nullptr;
    context_ = zv_init(TestCallback);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    zv_stop();
    zv_deinit(context_);
    rtsp_set_video_module(nullptr);
    peer_.Stop();
  }
  // A small picture keeps the peer's encoder light.
  bool StartPeer(std::vector<std::string> extra = {}) {
    // The picture size set here is the one the playing test decodes back, 176 by 144. Extra
    // arguments go after these defaults.
    std::vector<std::string> args = {"--width", "176", "--height", "144", "--fps", "15"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    const bool ok = peer_.Start(args, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // Every option is set before zv_start so that the new session reads it. playarg is left
  // unchanged when it is null, and the peer's control port is always passed.
  void StartCore(bool overTcp, const char* playarg, int liveCheckTimer) {
    zv_setoptInt("rtsp_over_tcp", overTcp ? 1 : 0);
    if (playarg != nullptr) zv_setoption("playarg", playarg);
    zv_setoptInt("live_check_timer", liveCheckTimer);
    zv_setoptInt("port_ctrl", peer_.Ports().ctrl);
    ASSERT_EQ(zv_start(peer_.RtspUrl().c_str(), nullptr), 0);
  }
  // The RTSP methods the peer received, in order.
  std::vector<std::string> Methods() {
    std::vector<std::string> out;
    // Each record from the peer's "rtsp" log carries the request method. The order is the order in
    // which the peer logged the requests.
    for (const Json::Value& r : peer_.Records("rtsp")) out.push_back(r["method"].asString());
    return out;
  }
  int CountMethod(const std::string& method) {
    auto m = Methods();
    return static_cast<int>(std::count(m.begin(), m.end(), method));
  }
  bool WaitForMethod(const std::string& method, size_t count, int ms = 20000) {
    // True once at least count requests with this method are logged, or false after ms
    // milliseconds.
    return peer_.WaitForRecords("rtsp", count, ms, nullptr,
                                [&method](const Json::Value& r) { return r["method"].asString() == method; });
  }
  // The status pairs without the first-frame ones, which interleave with everything.
  std::vector<std::pair<int, int>> SessionStatuses() {
    std::vector<std::pair<int, int>> out;
    // The first-frame pair (2, 0) arrives once per subsession at times that depend on the stream.
    // Dropping it leaves a sequence that can be compared exactly.
    for (const auto& s : EventRecorder::Instance().Statuses(ZV_EVENT_RTSP_STATUS))
      if (s != std::make_pair(2, 0)) out.push_back(s);
    return out;
  }
  static std::string Header(const Json::Value& record, const std::string& name) {
    // Headers are stored as [name, value] arrays and matched by exact, case-sensitive name. The
    // first match wins, and "(absent)" lets a SetupCase expect a missing header.
    for (const Json::Value& h : record["headers"])
      if (h[0].asString() == name) return h[1].asString();
    return "(absent)";
  }

  zvtest::DevicePeerRunner peer_;
  zv_context* context_ = nullptr;
};

// body and contentLength are what each SETUP must carry. contentLength holds the header's text, or
// "(absent)" when no header may be sent.
struct SetupCase {
  const char* name;
  bool overTcp;
  const char* playarg;
  int liveCheckTimer;
  const char* body;
  const char* contentLength;
};

class CoreRtspModulePlays : public CoreRtspModule, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(CoreRtspModulePlays, EverySubsessionDeliversWholeFrames) {
  const SetupCase& c = GetParam();
  LogCapture log;
  ASSERT_TRUE(StartPeer({"--zvcmd", kCommandHex}));
  StartCore(c.overTcp, c.playarg, c.liveCheckTimer);

  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
  // One first frame per subsession: video, audio and the command payload.
  ASSERT_TRUE(WaitForStatusCount(2, 0, 3));
  // The command subsession reports its payload as event (1, 5), which matches the last two bytes
  // of kCommandHex.
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_COMMAND, 1, 5));

  // AAC frames in the audio queue, each behind its ADTS header.
  PacketQueue* queue = AudioOpenSeen::Queue().load();
  // The audio module must have been opened with its own queue, the one drained below.
  ASSERT_EQ(queue, audio_module_queue());
  std::vector<std::vector<uint8_t>> packets;
  for (auto deadline = Clock::now() + std::chrono::seconds(20); packets.size() < 40 && Clock::now() < deadline;) {
    auto more = DrainAudioQueue(queue);
    packets.insert(packets.end(), more.begin(), more.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(packets.size(), 40u);
  for (const auto& p : packets) {
    // 0xF1 sets protection_absent, so the ADTS header is 7 bytes without a CRC, and every packet
    // must carry payload beyond it.
    ASSERT_GT(p.size(), 7u);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xF1);
    EXPECT_EQ(p[2], 0x4C);  // AAC LC, 48000 Hz
    EXPECT_EQ(p[3] >> 6, 2);  // two channels
    // ADTS frame_length is 13 bits spread over bytes 3 to 5 and includes the header. For example,
    // p[3]&3 = 0, p[4] = 0x2E (46) and p[5]>>5 = 3 give 46*8+3 = 371, which must equal the packet
    // size.
    const size_t length = static_cast<size_t>((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
    EXPECT_EQ(length, p.size());
  }
  int rate = 0, channels = 0;
  EXPECT_GE(DecodeAdts(packets, &rate, &channels), 30);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, 2);
  {
    // The audio open is recorded from the core's own thread, so its fields are read under the
    // recorder's mutex.
    std::lock_guard<std::mutex> lock(AudioOpenSeen::Mutex());
    EXPECT_EQ(AudioOpenSeen::Last().samplerate, 48000);
    EXPECT_EQ(AudioOpenSeen::Last().channels, 2);
    EXPECT_EQ(AudioOpenSeen::Codec(), "MPEG4-GENERIC");
  }

  // H.264 NAL units with their start code, decodable into the peer's picture.
  for (auto deadline = Clock::now() + std::chrono::seconds(20);
       VideoRecorder::Instance().FrameCount() < 60 && Clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto frames = VideoRecorder::Instance().Frames();
  ASSERT_GE(frames.size(), 60u);
  for (const auto& f : frames) {
    ASSERT_GT(f.bytes.size(), 4u);
    // Each frame reaches the video module in Annex B form, behind a four-byte start code, on
    // channel 0, the only video subsession.
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(f.channel, 0);
  }
  int width = 0, height = 0;
  ASSERT_TRUE(DecodeH264Picture(frames, &width, &height));
  EXPECT_EQ(width, 176);
  EXPECT_EQ(height, 144);
  auto configs = VideoRecorder::Instance().Configs();
  // There is exactly one configuration for the single video subsession, with payload type 96 and
  // the sprop text from the SDP.
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].channel, 0);
  EXPECT_EQ(configs[0].codec, "H264");
  EXPECT_EQ(configs[0].payloadFormat, 96);
  EXPECT_TRUE(configs[0].hasSprop);
  EXPECT_FALSE(configs[0].sprop.empty());

  ASSERT_EQ(zv_stop(), 0);
  // The stop ends the session without a status of its own; the paths are closed.
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {1, 1}, {1, 2}};
  EXPECT_EQ(SessionStatuses(), expected);
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_VIDEO_CLOSE).size(), 1u);
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_AUDIO_CLOSE).size(), 1u);
  EXPECT_EQ(VideoRecorder::Instance().Deinits(), 1);
  // The TEARDOWN may reach the peer after zv_stop returns, so it is awaited rather than counted at
  // once.
  ASSERT_TRUE(WaitForMethod("TEARDOWN", 1));

  std::vector<Json::Value> setups;
  for (const Json::Value& r : peer_.Records("rtsp"))
    if (r["method"].asString() == "SETUP") setups.push_back(r);
  // There are three SETUPs, one each for video, audio and the command subsession. Each one carries
  // the same body and a Transport header for the chosen transport.
  ASSERT_EQ(setups.size(), 3u);
  for (const Json::Value& s : setups) {
    EXPECT_EQ(s["body"].asString(), c.body);
    EXPECT_EQ(Header(s, "Content-Length"), c.contentLength);
    EXPECT_NE(Header(s, "Transport").find(c.overTcp ? "RTP/AVP/TCP;unicast;interleaved=" : "RTP/AVP;unicast;client_port="),
              std::string::npos);
  }
  const std::vector<std::string> methods = {"DESCRIBE", "SETUP", "SETUP", "SETUP", "PLAY"};
  auto got = Methods();
  ASSERT_GE(got.size(), methods.size());
  // Only the first five requests are compared. A TEARDOWN, and any later request, may follow them.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5), methods);
  EXPECT_TRUE(log.Has("qos-measurement: initialized.\n"));
  EXPECT_TRUE(log.Has("link-measurement: deinitialized.\n"));
  EXPECT_TRUE(log.Has("zvcmd fmt (98)\n"));
  EXPECT_TRUE(log.Has("Closing the stream.\n"));
  // Only a stream over UDP has a socket of its own whose buffer is raised.
  int raised = 0;
  // rfind(prefix, 0) == 0 is a starts-with test. Over UDP each of the three subsessions raises its
  // socket's buffer once, which gives 3.
  for (const std::string& line : log.Lines()) raised += line.rfind("Receiver buffer increased to ", 0) == 0;
  EXPECT_EQ(raised, c.overTcp ? 0 : 3);
}

// The SETUP body is playarg followed by "#heartbeat#" and the live_check_timer value.
// "imagelevel#2#platform#1#heartbeat#5" has 35 characters, hence Content-Length 35. With neither
// option set, the body is empty and no Content-Length is sent.
INSTANTIATE_TEST_SUITE_P(
    Transports, CoreRtspModulePlays,
    ::testing::Values(
        SetupCase{"TcpWithPlayerOptions", true, "imagelevel#2#platform#1", 5, "imagelevel#2#platform#1#heartbeat#5", "35"},
        SetupCase{"UdpWithPlayerOptions", false, "imagelevel#2#platform#1", 5, "imagelevel#2#platform#1#heartbeat#5", "35"},
        SetupCase{"UdpWithoutOptions", false, nullptr, 0, "", "(absent)"}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

TEST_F(CoreRtspModule, ReconnectTearsDownAndStartsANewSession) {
  ASSERT_TRUE(StartPeer());
  StartCore(true, "imagelevel#2#platform#1", 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
  EXPECT_EQ(zv_reconnect(), 0);
  ASSERT_TRUE(WaitForStatusCount(1, 2, 2));
  // After zv_reconnect the first session ends, and a second one runs through (1, 1) again and then
  // (1, 2).
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {1, 1}, {1, 2}, {1, 1}, {1, 1}, {1, 2}};
  EXPECT_EQ(SessionStatuses(), expected);
  // Between the sessions the video and audio paths were closed.
  auto events = EventRecorder::Instance().Events();
  // plays counts (1, 2) events, so closes seen while plays is 1 fall between the two sessions: one
  // video close and one audio close make 2.
  int plays = 0, closesBetween = 0;
  for (const auto& e : events) {
    if (e.event == ZV_EVENT_RTSP_STATUS && e.state == 1 && e.detail == 2) ++plays;
    if ((e.event == ZV_EVENT_VIDEO_CLOSE || e.event == ZV_EVENT_AUDIO_CLOSE) && plays == 1) ++closesBetween;
  }
  EXPECT_EQ(closesBetween, 2);
  // Each session on its own connection (the peer serves them on separate threads, so only the
  // order within a connection is kept in its records).
  ASSERT_TRUE(WaitForMethod("TEARDOWN", 1));
  // std::map orders the connection ids, so begin() is the lower id, checked as the first session,
  // which alone has a TEARDOWN.
  std::map<int, std::vector<std::string>> byConnection;
  for (const Json::Value& r : peer_.Records("rtsp")) byConnection[r["conn"].asInt()].push_back(r["method"].asString());
  const std::vector<std::string> first = {"DESCRIBE", "SETUP", "SETUP", "SETUP", "PLAY", "TEARDOWN"};
  const std::vector<std::string> second = {"DESCRIBE", "SETUP", "SETUP", "SETUP", "PLAY"};
  ASSERT_EQ(byConnection.size(), 2u);
  EXPECT_EQ(byConnection.begin()->second, first);
  EXPECT_EQ(byConnection.rbegin()->second, second);

  // The served reconnect's post starts nothing later: a shutdown ends the session and stays.
  EXPECT_EQ(zv_shutdown(), 0);
  // A shutdown reports (3, 0) and tears the second session down. The 1.5 s wait gives a stray
  // restart time to show as a third DESCRIBE or a fourth (1, 1).
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 3, 0));
  ASSERT_TRUE(WaitForMethod("TEARDOWN", 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(CountMethod("DESCRIBE"), 2);
  EXPECT_EQ(CountStatus(1, 1), 3);
  // With no stream open, zv_setClarity returns 0. The clarity test gets 1 while a session plays.
  EXPECT_EQ(zv_setClarity(2), 0);  // no stream open

  // A reconnect after the shutdown starts the next session.
  EXPECT_EQ(zv_reconnect(), 0);
  // A third play and a third DESCRIBE show that zv_reconnect works after zv_shutdown.
  ASSERT_TRUE(WaitForStatusCount(1, 2, 3));
  EXPECT_EQ(CountMethod("DESCRIBE"), 3);
}

TEST_F(CoreRtspModule, DigestProtectedDeviceTakesOnlyTheRightPassword) {
  struct Case {
    const char* pass;
    bool plays;
  };
  // The peer always demands the right password. Only the first case may play, and the second must
  // fail at DESCRIBE.
  for (const Case& c : {Case{"s3cret-pass", true}, Case{"wrong-pass", false}}) {
    SCOPED_TRACE(c.pass);
    zv_stop();
    EventRecorder::Instance().Reset();
    peer_.Stop();
    LogCapture log;
    ASSERT_TRUE(StartPeer({"--user", "zvuser", "--password", "s3cret-pass"}));
    // The context is rebuilt for each case, after the peer restarts, so that the auth options
    // below go to a fresh session.
    zv_deinit(context_);
    context_ = zv_init(TestCallback);
    zv_setoptInt("auth", 1);
    zv_setoption("user", "zvuser");
    zv_setoption("pass", c.pass);
    StartCore(false, "imagelevel#2#platform#1", 0);
    if (c.plays) {
      ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
      for (const Json::Value& r : peer_.Records("rtsp")) {
        if (r["method"].asString() == "SETUP") {
          // The peer marks each request whose Digest credentials it accepted. Every SETUP must
          // have been authorised.
          EXPECT_EQ(r["auth"].asString(), "ok");
        }
      }
    } else {
      ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, -1, -2, std::chrono::seconds(30)));
      // The pause gives a late (3, 0) or SETUP time to appear before the exact comparison.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::vector<std::pair<int, int>> expected = {{1, 0}, {-1, -2}};  // no {3, 0} after a failed DESCRIBE
      EXPECT_EQ(SessionStatuses(), expected);
      EXPECT_EQ(CountMethod("SETUP"), 0);
    }
    ASSERT_EQ(zv_stop(), 0);
    // No log line may reveal the password or the Digest credentials that were sent.
    for (const std::string& line : log.Lines()) {
      EXPECT_EQ(line.find(c.pass), std::string::npos) << line;
      EXPECT_EQ(line.find("Digest username"), std::string::npos) << line;
    }
  }
}

TEST_F(CoreRtspModule, SetClarityReportsTheDevicesAnswer) {
  struct Case {
    const char* code;
    int detail;
  };
  // The device's answer code selects the reported detail: 200 gives (4, 1) and 500 gives (4, 0).
  for (const Case& c : {Case{"200", 1}, Case{"500", 0}}) {
    SCOPED_TRACE(c.code);
    zv_stop();
    EventRecorder::Instance().Reset();
    peer_.Stop();
    ASSERT_TRUE(StartPeer({"--usermsg-code", c.code}));
    zv_deinit(context_);
    context_ = zv_init(TestCallback);
    StartCore(true, nullptr, 0);
    ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
    // A return of 1 means a request was sent while a stream was open. The answer arrives later as
    // a status.
    EXPECT_EQ(zv_setClarity(3), 1);
    ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 4, c.detail));
    std::vector<Json::Value> found;
    ASSERT_TRUE(peer_.WaitForRecords("rtsp", 1, 10000, &found,
                                     [](const Json::Value& r) { return r["method"].asString() == "USERMSG"; }));
    EXPECT_EQ(found[0]["body"].asString(), "setclarity: 3\r\n");
    EXPECT_NE(Header(found[0], "Session"), "(absent)");
    // 1 - detail is the other outcome, which must never be reported alongside.
    EXPECT_EQ(CountStatus(4, 1 - c.detail), 0);
    ASSERT_EQ(zv_stop(), 0);
  }
}

TEST_F(CoreRtspModule, RefusedVideoDecoderEndsTheSessionBeforeAnySetup) {
  // The argument -1 makes the video recorder refuse initialisation. The session ends with (-1, -3)
  // and (3, 0) before any SETUP, so there is no TEARDOWN.
  VideoRecorder::Instance().Reset(-1);
  ASSERT_TRUE(StartPeer());
  StartCore(true, nullptr, 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 3, 0, std::chrono::seconds(30)));
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {-1, -3}, {3, 0}};
  EXPECT_EQ(SessionStatuses(), expected);
  EXPECT_EQ(CountMethod("SETUP"), 0);
  EXPECT_EQ(CountMethod("TEARDOWN"), 0);
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_VIDEO_CLOSE).size(), 1u);
}

TEST_F(CoreRtspModule, RefusedAudioLeavesTheSessionPlayingWithoutSound) {
  AudioOpenSeen::Answer() = -1;
  ASSERT_TRUE(StartPeer());
  StartCore(false, nullptr, 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
  ASSERT_TRUE(WaitForStatusCount(2, 0, 2));  // video and audio frames arrive
  // The refused audio open is reported once as (-1, -4). The audio SETUP is still sent and video
  // keeps flowing.
  EXPECT_EQ(CountStatus(-1, -4), 1);
  EXPECT_EQ(CountMethod("SETUP"), 3);
  // The half-second wait lets audio pile up in the queue if any were wrongly delivered.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(audio_module_is_open(), 0);
  EXPECT_TRUE(DrainAudioQueue(audio_module_queue()).empty());
  EXPECT_GT(VideoRecorder::Instance().FrameCount(), 0u);
}

// AAC of more than two channels: the ADTS header in front of each frame carries the stream's
// channel configuration, so the frames decode; a count that ADTS cannot describe is refused with
// the audio error event and the picture plays on.
TEST_F(CoreRtspModule, AudioOfManyChannelsDecodesOrIsRefused) {
  struct Case {
    int channels;
    bool decodes;
  };
  // ADTS channel configurations 1 to 6 give those channel counts, and configuration 7 means eight
  // channels. Six and eight can therefore be described, and seven cannot.
  for (const Case& c : {Case{6, true}, Case{8, true}, Case{7, false}}) {
    SCOPED_TRACE(c.channels);
    zv_stop();
    zv_deinit(context_);
    context_ = zv_init(TestCallback);  // a new session begins with a new context
    ASSERT_NE(context_, nullptr);
    EventRecorder::Instance().Reset();
    VideoRecorder::Instance().Reset();
    peer_.Stop();
    ASSERT_TRUE(StartPeer({"--audio-channels", std::to_string(c.channels)}));
    StartCore(true, nullptr, 0);
    ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
    if (c.decodes) {
      std::vector<std::vector<uint8_t>> packets;
      for (auto deadline = Clock::now() + std::chrono::seconds(20); packets.size() < 10 && Clock::now() < deadline;) {
        auto more = DrainAudioQueue(audio_module_queue());
        packets.insert(packets.end(), more.begin(), more.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      int rate = 0, channels = 0;
      // Every drained packet must decode, and together they must report the stream's channel
      // count.
      EXPECT_EQ(DecodeAdts(packets, &rate, &channels), static_cast<int>(packets.size()));
      EXPECT_GE(packets.size(), 10u);
      EXPECT_EQ(channels, c.channels);
      EXPECT_EQ(CountStatus(-1, -4), 0);
    } else {
      EXPECT_EQ(CountStatus(-1, -4), 1);
      // Refused audio must not stop the picture: the video's first frame still arrives.
      ASSERT_TRUE(WaitForStatusCount(2, 0, 1));
      EXPECT_GT(VideoRecorder::Instance().FrameCount(), 0u);
    }
    ASSERT_EQ(zv_stop(), 0);
  }
}

class CoreRtspModuleLosesTheDevice : public CoreRtspModule, public ::testing::WithParamInterface<bool> {};

TEST_P(CoreRtspModuleLosesTheDevice, LostConnectionEndsTheSessionButNotForGood) {
  ASSERT_TRUE(StartPeer());
  // A live_check_timer of 1 enables the link test that notices the vanished peer and ends the
  // session with (3, 0).
  StartCore(GetParam(), "imagelevel#2#platform#1", 1);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
  peer_.Stop();
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 3, 0, std::chrono::seconds(30)));
  // The player may reconnect: a new session starts (and finds no device).
  EXPECT_EQ(zv_reconnect(), 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, -1, -2, std::chrono::seconds(30)));
  // Status (1, 1) is counted twice: once for the first session and once for the reconnect that
  // fails with (-1, -2).
  EXPECT_EQ(CountStatus(1, 1), 2);
}

TEST_F(CoreRtspModule, DroppedConnectionEndsAUdpSessionWithoutLinkTest) {
  ASSERT_TRUE(StartPeer());
  // Over UDP with no link test, the dropped RTSP connection alone must end the session.
  StartCore(false, nullptr, 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(30)));
  ASSERT_TRUE(peer_.SendCommand("drop"));
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 3, 0, std::chrono::seconds(30)));
  // The device is still there: a reconnect plays again.
  EXPECT_EQ(zv_reconnect(), 0);
  ASSERT_TRUE(WaitForStatusCount(1, 2, 2));
}

INSTANTIATE_TEST_SUITE_P(Transports, CoreRtspModuleLosesTheDevice, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Tcp" : "Udp");
                         });

}  // namespace
