// The player's audio decoder: AAC packets from the core's queue reach the PCM output as 16-bit
// PCM of the right length and pitch; refusals, repeated open and close, decode errors.
#include "player/audio/audio_decoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/audio/recording_pcm_output.h"
#include "platform/sys/tick.h"
#include "player/core/core_log.h"
#include "player/core/packet_queue.h"
#include "tests/player/audio/pcm_analysis.h"
#include "tests/player/audio/tone_aac.h"

namespace {
using Clock = std::chrono::steady_clock;
// The tone's rate and pitch. ExpectToneAt1kHz looks for energy at kToneHz.
constexpr int kRate = 48000;
constexpr double kToneHz = 1000.0;
constexpr char kAac[] = "MPEG4-GENERIC";

// While it lives, it takes the core's log sink and records every line; count with the trailing
// newline included. The mutex lets the sink run on any thread while the test counts.
class LogLines {
 public:
  LogLines() { core_log_set_sink(&LogLines::Sink, this); }
  ~LogLines() { core_log_set_sink(nullptr, nullptr); }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), text));
  }

 private:
  static void Sink(const char* text, void* user) {
    auto* self = static_cast<LogLines*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Puts one frame into the queue the way the core's audio module does: the data copied, the
// arrival tick as presentation time.
void PutFrame(PacketQueue* queue, const std::vector<uint8_t>& frame, uint32_t stamp) {
  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  // av_new_packet allocates the payload, which is then filled with a copy of the frame. A failed
  // allocation ends the helper through ASSERT before anything is queued.
  ASSERT_EQ(av_new_packet(packet, static_cast<int>(frame.size())), 0);
  std::copy(frame.begin(), frame.end(), packet->data);
  packet->pts = stamp;
  packet->dts = 0;
  EXPECT_EQ(packet_queue_put(queue, packet), 0);
  av_packet_free(&packet);
}

// Feeds the frames at the pace a device sends them, each stamped with its arrival tick.
void FeedInRealTime(PacketQueue* queue, const std::vector<std::vector<uint8_t>>& frames, int samplerate) {
  const auto start = Clock::now();
  for (size_t i = 0; i < frames.size(); ++i) {
    // Each deadline is measured from the start, not from the last wake-up, so late wake-ups do not
    // add up. Frame i is due at i × kAacFrameSamples / samplerate seconds; the multiplication by
    // 1000000LL comes before the division, so no precision is lost.
    std::this_thread::sleep_until(start + std::chrono::microseconds(i * kAacFrameSamples * 1000000LL / samplerate));
    PutFrame(queue, frames[i], GetTickCount());
  }
}

// Waits until the recording has at least `bytes` and then stops growing (bounded).
void WaitForRecording(const PcmRecording& recording, size_t bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (recording.ByteCount() < bytes && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Second phase: the size must stay unchanged for 10 polls in a row, about 300 ms, and any growth
  // resets the count. Both phases share the 30 s deadline, so a stall returns and leaves the
  // failure to the caller's checks.
  size_t last = recording.ByteCount();
  for (int quiet = 0; quiet < 10 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const size_t now = recording.ByteCount();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
}

// The 1 kHz bin must carry far more energy than its neighbours and the rest of the band.
void ExpectToneAt1kHz(const std::vector<double>& samples, int samplerate) {
  ASSERT_GT(samples.size(), 4096u);
  // The first 2048 and last 1024 samples, where start-up and close happen, are dropped; the size
  // check above leaves at least 1024 to analyse. A 1.5 s tone at 48000 Hz has 72000 samples, of
  // which 68928 remain.
  const std::vector<double> steady(samples.begin() + 2048, samples.end() - 1024);
  const double tone = GoertzelPower(steady, samplerate, kToneHz);
  EXPECT_GT(tone, 0.0);
  for (double other : {250.0, 500.0, 750.0, 1250.0, 1500.0, 2000.0, 3000.0, 5000.0, 8000.0}) {
    // Each other frequency must carry less than a hundredth of the tone's power.
    EXPECT_GT(tone, 100.0 * GoertzelPower(steady, samplerate, other)) << "at " << other << " Hz";
  }
}

class AudioDecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    packet_queue_init(&queue_);
    // The decoder's output goes to the recording; the previous factory is kept for TearDown.
    previous_ = SetPcmOutputFactory(RecordingPcmOutputFactory(recording_));
  }
  void TearDown() override {
    // Close runs even when the test has already closed, and it runs before the queue is
    // deinitialised, since the open event pointed the decoder at queue_.
    AudioDecoderClose();
    packet_queue_deinit(&queue_);
    SetPcmOutputFactory(previous_);
  }
  uint32_t QueuedPackets() {
    // Taken under the queue's own mutex, because the decoder removes packets concurrently.
    std::lock_guard<std::mutex> lock(queue_.mutex);
    return queue_.nb_packets;
  }
  ZvAudioOpenEvent Event(int channels, int samplerate = kRate, const char* codec = kAac) {
    return ZvAudioOpenEvent{channels, samplerate, codec, &queue_};
  }

  LogLines log_;
  PacketQueue queue_;
  // Shared so that the fixture and the factory's outputs see the same recording.
  std::shared_ptr<PcmRecording> recording_ = std::make_shared<PcmRecording>();
  PcmOutputFactory previous_;
};

struct ToneCase {
  int streamChannels;  // what the AAC stream carries
  int eventChannels;   // what the SDP announced
};

class ToneTest : public AudioDecoderTest, public testing::WithParamInterface<ToneCase> {};

TEST_P(ToneTest, ReachesTheDeviceAsPcmOfTheRightLengthAndPitch) {
  const ToneCase c = GetParam();
  const double seconds = 1.5;
  const auto frames = EncodeToneAdts(c.streamChannels, kRate, kToneHz, seconds);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(AudioDecoderOpen(Event(c.eventChannels)), 0);
  FeedInRealTime(&queue_, frames, kRate);
  // 16-bit samples take 2 bytes per channel, sized by the announced channels because those are
  // what the device plays. With 2 channels the wait is for 64800 frames × 4 = 259200 bytes.
  const size_t frameBytes = static_cast<size_t>(c.eventChannels) * 2;
  WaitForRecording(*recording_, static_cast<size_t>(seconds * 0.9 * kRate) * frameBytes);
  EXPECT_EQ(AudioDecoderClose(), 0);

  EXPECT_EQ(recording_->Opens(), 1);
  EXPECT_EQ(recording_->Closes(), 1);
  EXPECT_EQ(recording_->Channels(), c.eventChannels) << "the device plays what the PCM carries";
  EXPECT_EQ(recording_->Rate(), kRate);
  const std::vector<uint8_t> pcm = recording_->Bytes();
  EXPECT_EQ(pcm.size() % 10240, 0u) << "whole blocks";
  // Seconds played = bytes / bytes per frame / rate, which must be within 10% of 1.5 s.
  const double played = static_cast<double>(pcm.size()) / frameBytes / kRate;
  EXPECT_NEAR(played, seconds, seconds * 0.1);
  for (int channel = 0; channel < c.eventChannels; ++channel) {
    SCOPED_TRACE(channel);
    ExpectToneAt1kHz(ChannelSamples(pcm, c.eventChannels, channel), kRate);
  }
  EXPECT_EQ(log_.Count("audio decoder: on-the-fly audio format conversion enabled.\n"), 1);
  EXPECT_EQ(log_.Count("audio decoder: deinit\n"), 1);
  EXPECT_EQ(log_.Count("decode audio failed.\n"), 0);
}

INSTANTIATE_TEST_SUITE_P(AudioChannels, ToneTest,
                         testing::Values(ToneCase{2, 2}, ToneCase{1, 1}, ToneCase{1, 2}, ToneCase{2, 1}),
                         [](const testing::TestParamInfo<ToneCase>& info) {
                           // The names must be unique and made only of letters, digits and
                           // underscores: {1, 2} gives "stream1_device2".
                           return "stream" + std::to_string(info.param.streamChannels) + "_device" +
                                  std::to_string(info.param.eventChannels);
                         });

TEST_F(AudioDecoderTest, ToneThroughSdlDiskDriver) {
  const std::string file = testing::TempDir() + "zv_audio_decoder_disk.raw";
  remove(file.c_str());
  // These are set before the open, so SDL's disk driver writes the played sound to the file.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  SetPcmOutputFactory(nullptr);  // the player's own choice: SDL audio
  const double seconds = 1.5;
  const auto frames = EncodeToneAdts(2, kRate, kToneHz, seconds);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(AudioDecoderOpen(Event(2)), 0);
  FeedInRealTime(&queue_, frames, kRate);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the device plays the rest
  EXPECT_EQ(AudioDecoderClose(), 0);

  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  remove(file.c_str());
  const auto left = ChannelSamples(played, 2, 0);
  // Silence surrounds the sound; the tone itself is all there (allowing for a block or two
  // dropped at close) and at 1 kHz.
  EXPECT_GT(LoudSamples(left, 500.0), static_cast<size_t>(seconds * kRate * 0.5));
  ExpectToneAt1kHz(left, kRate);
}

// The process may end while the sound plays (the player's window closed, a signal): that is an
// ordinary exit, never an abort from a thread left running.
TEST_F(AudioDecoderTest, EndingTheProcessWhileTheSoundIsOpenIsAnOrdinaryExit) {
  // The threadsafe style runs the death test in a fresh run of the test binary. std::exit there
  // happens while the decoder's threads still run, and an abort would fail ExitedWithCode(0); exit
  // code 3 marks a failed open instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto frames = EncodeToneAdts(2, kRate, kToneHz, 0.2);
  ASSERT_FALSE(frames.empty());
  EXPECT_EXIT(
      {
        if (AudioDecoderOpen(Event(2)) != 0) std::exit(3);
        FeedInRealTime(&queue_, frames, kRate);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(AudioDecoderTest, DeviceThatCannotOpenDiscardsTheSoundAndDecodingGoesOn) {
  // Every device open fails from here on, and Opens stays 0 below.
  recording_->SetFailOpen(true);
  const auto frames = EncodeToneAdts(2, kRate, kToneHz, 0.5);
  ASSERT_EQ(AudioDecoderOpen(Event(2)), 0);
  FeedInRealTime(&queue_, frames, kRate);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (QueuedPackets() > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(QueuedPackets(), 0u) << "the decoder keeps taking packets";
  EXPECT_EQ(AudioDecoderClose(), 0);
  EXPECT_EQ(recording_->Opens(), 0);
  EXPECT_EQ(recording_->ByteCount(), 0u);
}

TEST_F(AudioDecoderTest, RefusesUnusableAudio) {
  struct Refused {
    int channels;
    int samplerate;
    const char* codec;
    bool queue;
    const char* line;  // the diagnostic, or nullptr
  };
  const Refused cases[] = {
      {0, kRate, kAac, true, nullptr},
      {2, 0, kAac, true, nullptr},
      {-2, kRate, kAac, true, nullptr},
      {2, -44100, kAac, true, nullptr},
      {2, kRate, kAac, false, nullptr},
      {2, kRate, "PCMU", true, "ga_lookup[PCMU]: codec id not found\n"},
      {2, kRate, "H264", true, nullptr},
      {2, kRate, nullptr, true, nullptr},
  };
  for (const Refused& r : cases) {
    SCOPED_TRACE(std::string(r.codec ? r.codec : "(null)") + " " + std::to_string(r.channels) + " x " +
                 std::to_string(r.samplerate));
    // A false queue flag gives the event a null queue.
    ZvAudioOpenEvent event{r.channels, r.samplerate, r.codec, r.queue ? &queue_ : nullptr};
    EXPECT_EQ(AudioDecoderOpen(event), -1);
    if (r.line != nullptr) {
      EXPECT_EQ(log_.Count(r.line), 1);
    }
    // Nothing is left behind: the next good open works.
    ASSERT_EQ(AudioDecoderOpen(Event(2)), 0);
    EXPECT_EQ(AudioDecoderClose(), 0);
  }
  // Refused opens never reach the device, so only the one good reopen per case counts.
  EXPECT_EQ(recording_->Opens(), static_cast<int>(std::size(cases)));
}

TEST_F(AudioDecoderTest, OpenWhileOpenIsRefusedAndTheFirstKeepsPlaying) {
  ASSERT_EQ(AudioDecoderOpen(Event(2)), 0);
  PacketQueue other;
  packet_queue_init(&other);
  // Differs from the first open in channels, rate and queue.
  ZvAudioOpenEvent second{1, 44100, kAac, &other};
  EXPECT_EQ(AudioDecoderOpen(second), -1);
  const auto frames = EncodeToneAdts(2, kRate, kToneHz, 0.5);
  FeedInRealTime(&queue_, frames, kRate);
  // At least four blocks of 10240 bytes.
  WaitForRecording(*recording_, 10240 * 4);
  EXPECT_EQ(AudioDecoderClose(), 0);
  packet_queue_deinit(&other);
  EXPECT_GE(recording_->ByteCount(), 10240u * 4);
  EXPECT_EQ(recording_->Channels(), 2);
  ExpectToneAt1kHz(ChannelSamples(recording_->Bytes(), 2, 0), kRate);
  // After the close the decoder opens again.
  ASSERT_EQ(AudioDecoderOpen(second), 0);
  EXPECT_EQ(AudioDecoderClose(), 0);
}

TEST_F(AudioDecoderTest, OpenAndClose200TimesNeverHangs) {
  const auto frames = EncodeToneAdts(2, kRate, kToneHz, 0.2);
  ASSERT_FALSE(frames.empty());
  for (int round = 0; round < 200; ++round) {
    // Alternates between 1 and 2 channels from round to round.
    ASSERT_EQ(AudioDecoderOpen(Event(round % 2 + 1)), 0) << "round " << round;
    // Every other session has sound queued while it is closed.
    if (round % 2 == 0) {
      for (const auto& frame : frames) PutFrame(&queue_, frame, GetTickCount());
    }
    ASSERT_EQ(AudioDecoderClose(), 0) << "round " << round;
  }
  // One deinit line per close: 200.
  EXPECT_EQ(log_.Count("audio decoder: deinit\n"), 200);
}

TEST_F(AudioDecoderTest, UndecodablePacketsCostTheirBlockButNotThePipe) {
  ASSERT_EQ(AudioDecoderOpen(Event(2)), 0);
  // More failures than the pipe has blocks: a block lost per failure would stop the sound.
  std::vector<uint8_t> garbage(200);
  // A fixed, deterministic byte pattern.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  // Six bad packets are queued ahead of the tone.
  for (int i = 0; i < 6; ++i) PutFrame(&queue_, garbage, GetTickCount());
  const auto frames = EncodeToneAdts(2, kRate, kToneHz, 1.0);
  FeedInRealTime(&queue_, frames, kRate);
  WaitForRecording(*recording_, 10240 * 10);
  EXPECT_EQ(AudioDecoderClose(), 0);
  EXPECT_GE(log_.Count("decode audio failed.\n"), 4) << "more failures than blocks";
  EXPECT_GE(recording_->ByteCount(), 10240u * 10);
  ExpectToneAt1kHz(ChannelSamples(recording_->Bytes(), 2, 0), kRate);
}

TEST(DecodeAudioPacket, RefusesWithoutAnOpenDecoder) {
  AVPacket* packet = av_packet_alloc();
  ASSERT_EQ(av_new_packet(packet, 16), 0);
  uint8_t out[64];
  // No fixture and no open decoder here, so the call is refused with -1.
  EXPECT_EQ(DecodeAudioPacket(packet, out, sizeof out), -1);
  EXPECT_EQ(packet->data, nullptr) << "the packet's data is released";
  av_packet_free(&packet);
}
}  // namespace
