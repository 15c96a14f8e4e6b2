// The RTSP module plays an independent server, GStreamer's RTSP server (H.264 and AAC), over
// interleaved TCP and over UDP; without a link test it sends nothing the server does not know.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "platform/proc/process.h"
#include "player/core/audio_module.h"
#include "player/core/zv_api.h"
#include "rtsp_test_support.h"

namespace {
using Clock = std::chrono::steady_clock;
const char* kPython = "/usr/bin/python3";  // the python3 first on PATH may lack gi

class CoreRtspGstInterop : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    int inRead, outRead, outWrite;
    if (!CreatePipe(&inRead, &stdinWrite_) || !CreatePipe(&outRead, &outWrite)) {
      skipReason_ = "cannot create pipes";
      return;
    }
    SpawnOptions o;
    o.program = kPython;
    o.argv = {kPython, std::string(ZV_SOURCE_DIR) + "/tests/rtsp/gst_rtsp_server.py", "0"};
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
    std::string out;
    auto complete = [&] {
      size_t r = out.find("ready ");
      return r != std::string::npos && out.find('\n', r) != std::string::npos;
    };
    for (auto deadline = Clock::now() + std::chrono::seconds(30); !complete() && Clock::now() < deadline;) {
      PipeWait w = WaitPipeOrProcess(outRead, process_.get(), 1000);
      if (w == PipeWait::ProcessEnded || w == PipeWait::Failed) break;
      if (w != PipeWait::Readable) continue;
      char buf[256];
      long n = ReadPipe(outRead, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ClosePipe(outRead);
    if (complete()) port_ = atoi(out.c_str() + out.find("ready ") + 6);
    if (port_ == 0) skipReason_ = "GStreamer's RTSP server did not start; see its messages above";
  }
  static void TearDownTestSuite() {
    if (stdinWrite_ >= 0) ClosePipe(stdinWrite_);  // the server ends when its stdin closes
    stdinWrite_ = -1;
    if (process_ && process_->Wait(5000) != WaitResult::Signaled) process_->Terminate();
    process_.reset();
  }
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

  static int port_;
  static int stdinWrite_;
  static ProcessPtr process_;
  static std::string skipReason_;
  zv_context* context_ = nullptr;
};
int CoreRtspGstInterop::port_ = 0;
int CoreRtspGstInterop::stdinWrite_ = -1;
ProcessPtr CoreRtspGstInterop::process_;
std::string CoreRtspGstInterop::skipReason_;

TEST_P(CoreRtspGstInterop, PlaysVideoAndSound) {
  zv_setoptInt("rtsp_over_tcp", GetParam() ? 1 : 0);
  zv_setoptInt("live_check_timer", 0);
  ASSERT_EQ(zv_start(("rtsp://127.0.0.1:" + std::to_string(port_) + "/desktop").c_str(), nullptr), 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 1, 2, std::chrono::seconds(40)));
  ASSERT_TRUE(WaitForStatusCount(2, 0, 2, 30));

  std::vector<std::vector<uint8_t>> packets;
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
