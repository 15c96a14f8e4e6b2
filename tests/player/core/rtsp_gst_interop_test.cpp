// The RTSP module plays an independent server, GStreamer's RTSP server (H.264 and AAC), over
// interleaved TCP and over UDP; without a link test it sends nothing the server does not know.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "tests/rtsp/gst_rtsp_server_runner.h"
#include "player/core/audio_module.h"
#include "player/core/zv_api.h"
#include "rtsp_test_support.h"

namespace {
using Clock = std::chrono::steady_clock;

// The parameter picks the transport: true sets rtsp_over_tcp to 1 (interleaved TCP) and false sets
// it to 0 (UDP). The instantiation below names the two runs Tcp and Udp.
class CoreRtspGstInterop : public ::testing::TestWithParam<bool> {
 protected:
  // One server serves every test of the suite. Any reason that Start writes into skipReason_ makes
  // SetUp skip each test instead of failing it.
  static void SetUpTestSuite() {
    server_ = new zvtest::GstRtspServer();
    server_->Start(&skipReason_);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // zv_stop ends any session an earlier test left running. The recorders are cleared before
  // zv_init so that every count starts from zero for this test.
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    zv_stop();
    EventRecorder::Instance().Reset();
    VideoRecorder::Instance().Reset();
    VideoRecorder::Instance().Install();
    AudioOpenSeen::Answer() = 0;
    context_ = zv_init(TestCallback);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    zv_stop();
    if (context_ != nullptr) zv_deinit(context_);
    rtsp_set_video_module(nullptr);
  }

  static zvtest::GstRtspServer* server_;
  static std::string skipReason_;
  zv_context* context_ = nullptr;
};
zvtest::GstRtspServer* CoreRtspGstInterop::server_ = nullptr;
std::string CoreRtspGstInterop::skipReason_;

TEST_P(CoreRtspGstInterop, PlaysVideoAndSound) {
  zv_setoptInt("rtsp_over_tcp", GetParam() ? 1 : 0);
  zv_setoptInt("live_check_timer", 0);
  ASSERT_EQ(zv_start(server_->Url().c_str(), nullptr), 0);
  // Waits up to 40 s for status (1, 2), which the reconnect test counts as a play. It then waits
  // for two first-frame statuses (2, 0), one from the video subsession and one from the audio
  // subsession.
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(40)));
  ASSERT_TRUE(WaitForStatusCount(2, 0, 2, 30));

  std::vector<std::vector<uint8_t>> packets;
  // Gathers queued audio packets until 30 have arrived or 20 s have passed, draining the queue
  // every 50 ms.
  for (auto deadline = Clock::now() + std::chrono::seconds(20); packets.size() < 30 && Clock::now() < deadline;) {
    auto more = DrainAudioQueue(audio_module_queue());
    packets.insert(packets.end(), more.begin(), more.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int rate = 0, channels = 0;
  EXPECT_GE(DecodeAdts(packets, &rate, &channels), 20);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, 2);

  for (auto deadline = Clock::now() + std::chrono::seconds(20);
       VideoRecorder::Instance().FrameCount() < 60 && Clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int width = 0, height = 0;
  ASSERT_TRUE(DecodeH264Picture(VideoRecorder::Instance().Frames(), &width, &height));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // None of these may appear: the status that other tests get on a failed DESCRIBE (-1, -2), the
  // one for a refused audio path (-1, -4), or the session end (3, 0) before the stop.
  EXPECT_EQ(CountStatus(-1, -2), 0);
  EXPECT_EQ(CountStatus(-1, -4), 0);
  EXPECT_EQ(CountStatus(3, 0), 0);
  ASSERT_EQ(zv_stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, CoreRtspGstInterop, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Tcp" : "Udp");
                         });

}  // namespace
