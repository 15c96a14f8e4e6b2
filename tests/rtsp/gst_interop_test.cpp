// Interoperability with an independent server: GStreamer's RTSP server (Debian packages)
// serving H.264 and AAC, played over UDP and over interleaved TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/rtsp/gst_rtsp_server_runner.h"
#include "rtsp/media_session.h"
#include "rtsp/rtsp_client.h"

using namespace zvrtsp;

namespace {

// One server process serves the whole suite; if it cannot start, every test is skipped with the
// reason Start gave.
class RtspGstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new zvtest::GstRtspServer();
    if (!server_->Start(&skipReason_)) return;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
  }

  void Play(bool overTcp);

  static zvtest::GstRtspServer* server_;
  static std::string skipReason_;
};
zvtest::GstRtspServer* RtspGstServer::server_ = nullptr;
std::string RtspGstServer::skipReason_;

// Steps the scheduler until done returns true; it returns false once the deadline has passed
// without that.
bool RunUntil(BasicTaskScheduler& s, const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    s.SingleStep(20000);
  }
  return true;
}

// code starts at -100 so a missing reply is told apart from any code the handler records; got
// marks that a reply came.
struct Result {
  bool got = false;
  int code = -100;
  std::string text;
  RTSPClient::ResponseHandler Handler() {
    return [this](int c, const std::string& t) {
      got = true;
      code = c;
      text = t;
    };
  }
};

void RtspGstServer::Play(bool overTcp) {
  BasicTaskScheduler sched;
  RTSPClient client(sched, server_->Url(), "desktop");
  Result describe;
  client.SendDescribe(describe.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return describe.got; }, 30));
  ASSERT_EQ(describe.code, 0) << describe.text;
  std::string err;
  // The DESCRIBE reply text is the SDP from which the session and its subsessions are built.
  auto session = MediaSession::CreateNew(sched, describe.text, &err);
  ASSERT_TRUE(session) << err;
  MediaSubsession* video = nullptr;
  MediaSubsession* audio = nullptr;
  for (size_t i = 0; i < session->SubsessionCount(); ++i) {
    MediaSubsession& s = session->Subsession(i);
    if (s.MediumName() == "video") video = &s;
    if (s.MediumName() == "audio") audio = &s;
  }
  ASSERT_TRUE(video && audio) << describe.text;
  EXPECT_EQ(video->CodecName(), "H264");
  EXPECT_EQ(video->RtpTimestampFrequency(), 90000u);
  EXPECT_EQ(audio->CodecName(), "MPEG4-GENERIC");
  EXPECT_EQ(audio->RtpTimestampFrequency(), 48000u);
  EXPECT_EQ(audio->NumChannels(), 2u);
  EXPECT_EQ(audio->Sdp().FmtpNumber("sizelength"), 13u);

  // Each subsession is initiated before its SETUP, and overTcp chooses interleaved transport
  // instead of UDP.
  for (MediaSubsession* s : {video, audio}) {
    ASSERT_TRUE(s->Initiate(&err)) << err;
    Result setup;
    client.SendSetup(*s, "", overTcp, setup.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return setup.got; }, 30));
    ASSERT_EQ(setup.code, 0) << setup.text;
    EXPECT_EQ(s->StreamingOverTcp(), overTcp);
  }

  // The buffers are static, so the 1 MiB video buffer does not sit on the stack.
  static uint8_t vbuf[1 << 20], abuf[1 << 16];
  int nalCount[32] = {0};
  size_t largestNal = 0, aacFrames = 0, aacBad = 0;
  video->StartReceiving(vbuf, sizeof vbuf, [&](const FrameInfo& f) {
    if (f.size == 0) return;
    // Each video frame begins with its NAL header, whose low five bits give the type used as the
    // index.
    nalCount[vbuf[0] & 0x1F]++;
    largestNal = std::max(largestNal, f.size);
  });
  audio->StartReceiving(abuf, sizeof abuf, [&](const FrameInfo& f) {
    ++aacFrames;
    if (f.size < 4 || f.size > 2048) ++aacBad;  // 1024 samples at 48 kHz stereo
  });
  Result play;
  client.SendPlay(*session, play.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return play.got; }, 30));
  ASSERT_EQ(play.code, 0) << play.text;
  // Waits for SPS (7), PPS (8), an IDR slice (5), more than five type-1 slices and more than 20
  // AAC frames.
  bool enough = RunUntil(
      sched, [&] { return nalCount[7] > 0 && nalCount[8] > 0 && nalCount[5] > 0 && nalCount[1] > 5 && aacFrames > 20; },
      30);
  EXPECT_TRUE(enough) << "SPS " << nalCount[7] << " PPS " << nalCount[8] << " IDR " << nalCount[5] << " P "
                      << nalCount[1] << " AAC " << aacFrames;
  EXPECT_EQ(aacBad, 0u);
  EXPECT_GT(largestNal, 100u);
  // The reception stats confirm that video packets really passed through the RTP source.
  const ReceptionStats* vs = video->RtpSource()->FirstStats();
  ASSERT_NE(vs, nullptr);
  EXPECT_GT(vs->packetsReceived, 10u);
  EXPECT_EQ(video->RtpSource()->TruncatedFrames(), 0u);

  // TEARDOWN must also succeed, so the session is closed cleanly on the server.
  Result teardown;
  client.SendTeardown(*session, teardown.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return teardown.got; }, 30));
  EXPECT_EQ(teardown.code, 0) << teardown.text;
}

}  // namespace

// The same scenario runs over UDP and over interleaved TCP.
TEST_F(RtspGstServer, PlaysH264AndAacOverUdp) { Play(false); }
TEST_F(RtspGstServer, PlaysH264AndAacOverInterleavedTcp) { Play(true); }
