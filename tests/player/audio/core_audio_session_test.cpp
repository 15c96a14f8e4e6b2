// The whole audio path: the device peer's AAC tone through the core's RTSP session and audio
// queue into the player's decoder, out of the PCM output; a reconnect closes and reopens it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/audio/recording_pcm_output.h"
#include "player/audio/audio_decoder.h"
#include "player/core/rtsp_module.h"
#include "player/core/zv_api.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/player/audio/pcm_analysis.h"

namespace {
using Clock = std::chrono::steady_clock;
// Sample rate the tone is analysed at; the test also requires the recording to report it.
constexpr int kRate = 48000;

// Counted by Callback on the core's threads and read by the test thread, hence atomic; each test
// resets both.
std::atomic<int> g_opens{0};
std::atomic<int> g_closes{0};

// Only an open event whose payload is exactly a ZvAudioOpenEvent opens the decoder, and the
// decoder's status goes back to the core; every other event answers 0.
int Callback(int event, const void* data, int size) {
  if (event == ZV_EVENT_AUDIO_OPEN && data != nullptr && size == static_cast<int>(sizeof(ZvAudioOpenEvent))) {
    ++g_opens;
    return AudioDecoderOpen(*static_cast<const ZvAudioOpenEvent*>(data));
  }
  if (event == ZV_EVENT_AUDIO_CLOSE) {
    ++g_closes;
    AudioDecoderClose();
  }
  return 0;
}

// The picture is not looked at here.
int NoVideoInit(void*) { return 0; }
int NoVideoIoctl(int, void*, int) { return 0; }

// Polls every 20 ms until the recording holds `bytes`, returning false once `seconds` pass, so a
// stalled stream fails the assertion instead of hanging.
bool WaitForBytes(const PcmRecording& recording, size_t bytes, int seconds) {
  for (auto deadline = Clock::now() + std::chrono::seconds(seconds); recording.ByteCount() < bytes;) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void ExpectToneAt1kHz(const std::vector<double>& samples) {
  ASSERT_GT(samples.size(), 8192u);
  // Only the steady middle is measured: two seconds at 48000 Hz give 96000 samples, leaving 90880
  // after dropping 4096 at the start and 1024 at the end.
  const std::vector<double> steady(samples.begin() + 4096, samples.end() - 1024);
  const double tone = GoertzelPower(steady, kRate, 1000.0);
  EXPECT_GT(tone, 0.0);
  // The 1 kHz power must exceed each other probe by a factor of 100, that is 20 dB.
  for (double other : {250.0, 500.0, 1500.0, 3000.0, 8000.0}) {
    EXPECT_GT(tone, 100.0 * GoertzelPower(steady, kRate, other)) << "at " << other << " Hz";
  }
}

class AudioCoreSession : public ::testing::TestWithParam<int> {};

TEST_P(AudioCoreSession, DeviceToneReachesThePcmOutputAcrossAReconnect) {
  const int channels = GetParam();
  g_opens = 0;
  g_closes = 0;
  auto recording = std::make_shared<PcmRecording>();
  // The player's output now writes into `recording` instead of a device; the previous factory is
  // put back at the end.
  PcmOutputFactory previous = SetPcmOutputFactory(RecordingPcmOutputFactory(recording));
  zv_module video{};
  video.init = NoVideoInit;
  video.deinit = NoVideoInit;
  video.ioctl = NoVideoIoctl;
  rtsp_set_video_module(&video);

  zvtest::DevicePeerRunner peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--width", "176", "--height", "144", "--fps", "15", "--audio-channels",
                          std::to_string(channels)},
                         &error))
      << error;
  zv_context* context = zv_init(Callback);
  ASSERT_NE(context, nullptr);
  zv_setoptInt("rtsp_over_tcp", 1);
  zv_setoptInt("port_ctrl", peer.Ports().ctrl);
  ASSERT_EQ(zv_start(peer.RtspUrl().c_str(), nullptr), 0);

  // Two seconds of 16-bit samples; the output has the stream's channel count.
  const size_t twoSeconds = static_cast<size_t>(kRate) * 2 * 2 * static_cast<size_t>(channels);
  ASSERT_TRUE(WaitForBytes(*recording, twoSeconds, 30));
  EXPECT_EQ(recording->Channels(), channels);
  EXPECT_EQ(recording->Rate(), kRate);
  for (int c = 0; c < channels; ++c) ExpectToneAt1kHz(ChannelSamples(recording->Bytes(), channels, c));

  EXPECT_EQ(zv_reconnect(), 0);
  // The reopen is awaited by polling for up to 30 s; the reconnect must close the audio exactly
  // once and open it once more.
  for (auto deadline = Clock::now() + std::chrono::seconds(30); g_opens < 2 && Clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_opens.load(), 2);
  EXPECT_EQ(g_closes.load(), 1);
  // Dropping the first session's bytes makes the next wait count only audio decoded after the
  // reopen.
  recording->Clear();
  ASSERT_TRUE(WaitForBytes(*recording, twoSeconds, 30));
  ExpectToneAt1kHz(ChannelSamples(recording->Bytes(), channels, 0));

  EXPECT_EQ(zv_stop(), 0);
  EXPECT_EQ(g_closes.load(), 2);
  zv_deinit(context);
  rtsp_set_video_module(nullptr);
  SetPcmOutputFactory(previous);
}

INSTANTIATE_TEST_SUITE_P(Channels, AudioCoreSession, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 2 ? "Stereo" : "Mono");
                         });

}  // namespace
