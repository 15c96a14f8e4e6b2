// The PCM output layer: SDL2 audio run by SDL's "dummy" and "disk" drivers, the recording
// output and the factory the player takes its output from.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/audio/recording_pcm_output.h"
#include "platform/audio/sdl_pcm_output.h"

namespace {
// 16-bit stereo samples that are never zero, so they can be found among the device's silence.
std::vector<uint8_t> Pattern(size_t frames, int seed) {
  // Values run from 1000 to 20999 and never reach zero; with seed 1 the first sample is 1001,
  // written low byte first as 0xE9, 0x03.
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < frames * 2; ++i) {
    const int16_t value = static_cast<int16_t>(1000 + (i * 7 + seed) % 20000);
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  }
  return bytes;
}

// Overwrites any earlier driver choice; each test sets it before its first Open.
void UseDriver(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }

TEST(SdlPcmOutput, DummyDriverReportsEveryBufferDone) {
  UseDriver("dummy");
  SdlPcmOutput output;
  ASSERT_TRUE(output.Open(2, 48000)) << output.LastError();
  const auto buffer = Pattern(1200, 1);  // 25 ms
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(output.Write(buffer.data(), buffer.size()));
  // Exactly one notification per written buffer: the fourth wait must time out after 100 ms.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(output.WaitBufferDone(10000)) << "buffer " << i;
  EXPECT_FALSE(output.WaitBufferDone(100)) << "a fourth notification without a fourth buffer";
  output.Close();
  EXPECT_FALSE(output.Write(buffer.data(), buffer.size()));
  // Closed and opened again, as each audio session does.
  ASSERT_TRUE(output.Open(1, 44100)) << output.LastError();
  ASSERT_TRUE(output.Write(buffer.data(), buffer.size()));
  EXPECT_TRUE(output.WaitBufferDone(10000));
  output.Close();
}

TEST(SdlPcmOutput, DiskDriverPlaysTheWrittenBytesInOrder) {
  const std::string file = testing::TempDir() + "zv_pcm_output_disk.raw";
  // A file left by an earlier run would otherwise be read as played audio.
  remove(file.c_str());
  UseDriver("disk");
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  std::vector<uint8_t> expected;
  {
    SdlPcmOutput output;
    ASSERT_TRUE(output.Open(2, 48000)) << output.LastError();
    for (int i = 0; i < 4; ++i) {
      // Seeds 0, 13, 26 and 39 give each 10240-byte buffer different content, so a swapped or
      // repeated buffer shows in the comparison.
      const auto buffer = Pattern(2560, i * 13);
      expected.insert(expected.end(), buffer.begin(), buffer.end());
      ASSERT_TRUE(output.Write(buffer.data(), buffer.size()));
    }
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(output.WaitBufferDone(10000)) << "buffer " << i;
    output.Close();
  }
  // The output is closed and destroyed at the end of the block, so the file is complete; dummy is
  // restored for the tests that follow.
  UseDriver("dummy");
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  remove(file.c_str());
  // Silence before the first buffer, then every byte in order.
  size_t start = 0;
  while (start < played.size() && played[start] == 0) ++start;
  // Silence may also follow the buffers; only the stretch right after the leading silence is
  // compared.
  ASSERT_GE(played.size(), start + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + start));
}

TEST(SdlPcmOutput, RefusesUnusableFormatsAndUseWhileClosed) {
  UseDriver("dummy");
  SdlPcmOutput output;
  const auto buffer = Pattern(100, 0);
  // A never-opened output refuses Write, and a zero-timeout wait reports no finished buffer.
  EXPECT_FALSE(output.Write(buffer.data(), buffer.size()));
  EXPECT_FALSE(output.WaitBufferDone(0));
  struct Format {
    int channels;
    int rate;
  };
  // Zero or negative channels or rate, and nine channels, are all refused.
  for (Format format : {Format{0, 48000}, Format{2, 0}, Format{-1, 48000}, Format{2, -8000}, Format{9, 48000}}) {
    EXPECT_FALSE(output.Open(format.channels, format.rate)) << format.channels << " x " << format.rate;
  }
  ASSERT_TRUE(output.Open(2, 48000));
  // A second Open without Close fails, and a repeated Close is tolerated.
  EXPECT_FALSE(output.Open(2, 48000)) << "open while open";
  output.Close();
  output.Close();
}

TEST(SdlPcmOutput, CloseDropsPendingBuffersAndEndsAWait) {
  UseDriver("dummy");
  SdlPcmOutput output;
  ASSERT_TRUE(output.Open(2, 48000));
  // Ten one-second buffers keep the output busy far beyond the 50 ms before Close, so the
  // unbounded wait (-1) is still blocked when Close comes.
  const auto buffer = Pattern(48000, 3);  // 1 s each
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(output.Write(buffer.data(), buffer.size()));
  auto waiter = std::async(std::launch::async, [&output] { return output.WaitBufferDone(-1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  output.Close();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Close must wake the waiter within 20 s, and a wait ended by Close reports false.
  EXPECT_FALSE(waiter.get());
}

TEST(RecordingPcmOutput, KeepsEveryByteAndReportsEachBufferDone) {
  auto recording = std::make_shared<PcmRecording>();
  RecordingPcmOutput output(recording);
  const auto a = Pattern(10, 1);
  const auto b = Pattern(7, 2);
  // Write before Open fails here too and records nothing, as the byte comparison below confirms.
  EXPECT_FALSE(output.Write(a.data(), a.size()));
  ASSERT_TRUE(output.Open(1, 8000));
  ASSERT_TRUE(output.Write(a.data(), a.size()));
  ASSERT_TRUE(output.Write(b.data(), b.size()));
  // Zero-timeout waits succeed once per written buffer, then report false.
  EXPECT_TRUE(output.WaitBufferDone(0));
  EXPECT_TRUE(output.WaitBufferDone(0));
  EXPECT_FALSE(output.WaitBufferDone(0));
  output.Close();
  std::vector<uint8_t> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(recording->Bytes(), expected);
  EXPECT_EQ(recording->Channels(), 1);
  EXPECT_EQ(recording->Rate(), 8000);
  EXPECT_EQ(recording->Opens(), 1);
  EXPECT_EQ(recording->Closes(), 1);

  // The fail flag lives on the shared recording, so a new output built on it fails Open.
  recording->SetFailOpen(true);
  RecordingPcmOutput failing(recording);
  EXPECT_FALSE(failing.Open(2, 48000));
}

TEST(PcmOutputFactory, PlayerTakesTheInstalledOutput) {
  auto recording = std::make_shared<PcmRecording>();
  PcmOutputFactory previous = SetPcmOutputFactory(RecordingPcmOutputFactory(recording));
  auto output = CreatePcmOutput();
  ASSERT_NE(output, nullptr);
  EXPECT_NE(dynamic_cast<RecordingPcmOutput*>(output.get()), nullptr);
  SetPcmOutputFactory(previous);
  // With no factory installed, CreatePcmOutput falls back to SdlPcmOutput.
  SetPcmOutputFactory(nullptr);
  auto fallback = CreatePcmOutput();
  EXPECT_NE(dynamic_cast<SdlPcmOutput*>(fallback.get()), nullptr);
}
}  // namespace
