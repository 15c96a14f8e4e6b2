// The core side of the audio path: the open event carries the context's format and the queue,
// frames are queued with their arrival tick while the host accepts the audio, close empties it.
#include "player/core/audio_module.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <vector>

#include "platform/sys/tick.h"
#include "player/core/packet_queue.h"
#include "player/core/zv_api.h"
#include "rtsp_test_support.h"

namespace {

class CoreAudioModule : public ::testing::Test {
 protected:
  void SetUp() override {
    EventRecorder::Instance().Reset();
    AudioOpenSeen::Answer() = 0;
    context_ = zv_init(TestCallback);
    ASSERT_NE(context_, nullptr);
    context_->audio_samplerate = 48000;
    context_->audio_channels = 2;
    audio_module_fill(&module_);
  }
  void TearDown() override { zv_deinit(context_); }
  int Open() {
    ZvMediaConfig config{0, "MPEG4-GENERIC", 97, nullptr, nullptr};
    return module_.ioctl(ZV_IOCTL_MEDIA_INIT, &config, sizeof config);
  }
  void Put(const std::vector<uint8_t>& bytes) {
    ZvPresentationTime pts{0, 0};
    ZvMediaFrame frame{0, bytes.data(), static_cast<int32_t>(bytes.size()), &pts, 0};
    EXPECT_EQ(module_.ioctl(ZV_IOCTL_MEDIA_DATA, &frame, sizeof frame), 0);
  }
  zv_context* context_ = nullptr;
  zv_module module_{};
};

TEST_F(CoreAudioModule, AcceptedOpenQueuesStampedCopiesUntilClose) {
  ASSERT_EQ(module_.init(nullptr), 0);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(audio_module_is_open(), 1);
  {
    std::lock_guard<std::mutex> lock(AudioOpenSeen::Mutex());
    const ZvAudioOpenEvent& open = AudioOpenSeen::Last();
    EXPECT_EQ(open.channels, 2);
    EXPECT_EQ(open.samplerate, 48000);
    EXPECT_EQ(AudioOpenSeen::Codec(), "MPEG4-GENERIC");
    EXPECT_EQ(open.queue, audio_module_queue());
  }
  const uint32_t before = GetTickCount();
  std::vector<uint8_t> frame = {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x1F, 0xFC, 1, 2};
  Put(frame);
  Put({});  // nothing to queue
  frame[8] = 9;  // the queue kept its own copy
  AVPacket* packet = av_packet_alloc();
  ASSERT_EQ(packet_queue_get(audio_module_queue(), packet, 0), 1);
  EXPECT_EQ(std::vector<uint8_t>(packet->data, packet->data + packet->size),
            (std::vector<uint8_t>{0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x1F, 0xFC, 1, 2}));
  EXPECT_LE(static_cast<uint32_t>(packet->pts) - before, 5000u);
  EXPECT_EQ(packet->dts, 0);
  av_packet_unref(packet);
  EXPECT_EQ(packet_queue_get(audio_module_queue(), packet, 0), 0);

  Put(frame);
  ASSERT_EQ(module_.deinit(nullptr), 0);
  auto events = EventRecorder::Instance().Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, ZV_EVENT_AUDIO_OPEN);
  EXPECT_EQ(events[1].event, ZV_EVENT_AUDIO_CLOSE);
  // The queue is gone with what it held; frames after the close are not queued.
  EXPECT_EQ(packet_queue_get(audio_module_queue(), packet, 0), -1);
  EXPECT_EQ(audio_module_is_open(), 0);
  Put(frame);
  EXPECT_EQ(packet_queue_get(audio_module_queue(), packet, 0), -1);
  av_packet_free(&packet);
}

TEST_F(CoreAudioModule, RefusedOpenQueuesNothing) {
  AudioOpenSeen::Answer() = -1;
  ASSERT_EQ(module_.init(nullptr), 0);
  EXPECT_EQ(Open(), -1);
  EXPECT_EQ(audio_module_is_open(), 0);
  Put({1, 2, 3});
  AVPacket* packet = av_packet_alloc();
  EXPECT_EQ(packet_queue_get(audio_module_queue(), packet, 0), 0);
  av_packet_free(&packet);
  // A configuration without codec name or of the wrong size opens nothing.
  ZvMediaConfig config{0, nullptr, 97, nullptr, nullptr};
  EXPECT_EQ(module_.ioctl(ZV_IOCTL_MEDIA_INIT, &config, sizeof config), 0);
  config.codec_name = "MPEG4-GENERIC";
  EXPECT_EQ(module_.ioctl(ZV_IOCTL_MEDIA_INIT, &config, sizeof config - 1), 0);
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_AUDIO_OPEN).size(), 1u);
  EXPECT_EQ(module_.deinit(nullptr), 0);
}

}  // namespace
