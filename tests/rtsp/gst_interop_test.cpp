// Interoperability with an independent server: GStreamer's RTSP server (Debian packages)
// serving H.264 and AAC, played over UDP and over interleaved TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/proc/process.h"
#include "rtsp/media_session.h"
#include "rtsp/rtsp_client.h"

using namespace zvrtsp;

namespace {

const char* kPython = "/usr/bin/python3";  // the python3 first on PATH may lack gi

class RtspGstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int inRead, outRead, outWrite;
    if (!CreatePipe(&inRead, &stdinWrite_) || !CreatePipe(&outRead, &outWrite)) {
      skipReason_ = "cannot create pipes";
      return;
    }
    SpawnOptions o;
    o.program = kPython;
    o.argv = {kPython, std::string(ZV_SOURCE_DIR) + "/tests/rtsp/gst_rtsp_server.py", "0"};  // it picks a free port and names it
    o.fds = {{0, inRead}, {1, outWrite}};
    std::string error;
    process_ = Spawn(o, &error);
    ClosePipe(inRead);
    ClosePipe(outWrite);
    if (!process_) {
      skipReason_ = "cannot start " + std::string(kPython) + ": " + error;
      ClosePipe(outRead);
      return;
    }
    // It prints "ready <port>" once it listens.
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto complete = [&] {
      size_t r = out.find("ready ");
      return r != std::string::npos && out.find('\n', r) != std::string::npos;
    };
    while (!complete() && std::chrono::steady_clock::now() < deadline) {
      PipeWait w = WaitPipeOrProcess(outRead, process_.get(), 1000);
      if (w == PipeWait::ProcessEnded || w == PipeWait::Failed) break;
      if (w != PipeWait::Readable) continue;
      char buf[256];
      long n = ReadPipe(outRead, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ClosePipe(outRead);
    if (complete()) port_ = static_cast<uint16_t>(atoi(out.c_str() + out.find("ready ") + 6));
    if (port_ == 0)
      skipReason_ = "GStreamer's RTSP server did not start (needs python3-gi, gir1.2-gst-rtsp-server-1.0, "
                    "gstreamer1.0-plugins-ugly/-libav); see its messages above";
  }
  static void TearDownTestSuite() {
    if (stdinWrite_ >= 0) ClosePipe(stdinWrite_);  // the server ends when its stdin closes
    stdinWrite_ = -1;
    if (process_ && process_->Wait(5000) != WaitResult::Signaled) process_->Terminate();
    process_.reset();
  }
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
  }

  void Play(bool overTcp);

  static uint16_t port_;
  static int stdinWrite_;
  static ProcessPtr process_;
  static std::string skipReason_;
};
uint16_t RtspGstServer::port_ = 0;
int RtspGstServer::stdinWrite_ = -1;
ProcessPtr RtspGstServer::process_;
std::string RtspGstServer::skipReason_;

bool RunUntil(BasicTaskScheduler& s, const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    s.SingleStep(20000);
  }
  return true;
}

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
  RTSPClient client(sched, "rtsp://127.0.0.1:" + std::to_string(port_) + "/desktop", "desktop");
  Result describe;
  client.SendDescribe(describe.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return describe.got; }, 30));
  ASSERT_EQ(describe.code, 0) << describe.text;
  std::string err;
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

  for (MediaSubsession* s : {video, audio}) {
    ASSERT_TRUE(s->Initiate(&err)) << err;
    Result setup;
    client.SendSetup(*s, "", overTcp, setup.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return setup.got; }, 30));
    ASSERT_EQ(setup.code, 0) << setup.text;
    EXPECT_EQ(s->StreamingOverTcp(), overTcp);
  }

  static uint8_t vbuf[1 << 20], abuf[1 << 16];
  int nalCount[32] = {0};
  size_t largestNal = 0, aacFrames = 0, aacBad = 0;
  video->StartReceiving(vbuf, sizeof vbuf, [&](const FrameInfo& f) {
    if (f.size == 0) return;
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
  bool enough = RunUntil(
      sched, [&] { return nalCount[7] > 0 && nalCount[8] > 0 && nalCount[5] > 0 && nalCount[1] > 5 && aacFrames > 20; },
      30);
  EXPECT_TRUE(enough) << "SPS " << nalCount[7] << " PPS " << nalCount[8] << " IDR " << nalCount[5] << " P "
                      << nalCount[1] << " AAC " << aacFrames;
  EXPECT_EQ(aacBad, 0u);
  EXPECT_GT(largestNal, 100u);
  const ReceptionStats* vs = video->RtpSource()->FirstStats();
  ASSERT_NE(vs, nullptr);
  EXPECT_GT(vs->packetsReceived, 10u);
  EXPECT_EQ(video->RtpSource()->TruncatedFrames(), 0u);

  Result teardown;
  client.SendTeardown(*session, teardown.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return teardown.got; }, 30));
  EXPECT_EQ(teardown.code, 0) << teardown.text;
}

}  // namespace

TEST_F(RtspGstServer, PlaysH264AndAacOverUdp) { Play(false); }
TEST_F(RtspGstServer, PlaysH264AndAacOverInterleavedTcp) { Play(true); }
