/*
 * Builds the SETUP body and the 7-byte ADTS header that sits ahead of each AAC frame in a sink's
 * receive buffer. rtsp_adts_start fills the bytes that depend only on the sample rate, and
 * rtsp_adts_finish later adds the per-frame length and channel fields; finish keeps the rest of
 * byte 3, so start must run first on the same prefix.
 */
#include "player/core/rtsp_session_media.h"

#include <stdio.h>
#include <stdlib.h>

namespace {
// The sampling frequencies of the ADTS header, by index.
const int kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
constexpr uint8_t kAacLcProfile = 1;  // audio object type 2, written minus one
}  // namespace

std::string rtsp_setup_body(const char* playarg, int liveCheckTimer) {
  std::string body = playarg != nullptr ? playarg : "";
  if (liveCheckTimer > 0) {
    char heartbeat[32];
    // With playarg "x" and a timer of 30 this gives "x#heartbeat#30", and without playarg
    // "heartbeat#30"; 32 bytes hold any int.
    snprintf(heartbeat, sizeof heartbeat, playarg != nullptr ? "#heartbeat#%d" : "heartbeat#%d", liveCheckTimer);
    body += heartbeat;
  }
  return body;
}

uint8_t rtsp_adts_sampling_byte(int sampleRate) {
  int index = 0;
  long best = -1;
  // Nearest-rate search: 47000 is 1000 from 48000 and 2900 from 44100, so index 3 wins. On a tie
  // the strict comparison keeps the earlier, higher rate.
  for (int i = 0; i < static_cast<int>(sizeof kAdtsRates / sizeof kAdtsRates[0]); ++i) {
    long distance = labs(static_cast<long>(kAdtsRates[i]) - sampleRate);
    if (best < 0 || distance < best) {
      best = distance;
      index = i;
    }
  }
  // The profile goes in bits 7-6 and the index in bits 5-2; the private bit and the channel
  // configuration's high bit stay 0 for rtsp_adts_finish.
  return static_cast<uint8_t>(kAacLcProfile << 6 | index << 2);
}

void rtsp_adts_start(uint8_t* prefix, int sampleRate) {
  prefix[1] = 0xFF;
  prefix[2] = 0xF1;
  prefix[3] = rtsp_adts_sampling_byte(sampleRate);
}

int rtsp_adts_channel_configuration(int channels) {
  if (channels >= 1 && channels <= 6) return channels;
  if (channels == 8) return 7;  // 7.1
  return -1;
}

bool rtsp_adts_finish(uint8_t* prefix, size_t frameSize, int channels) {
  // The 13-bit length field counts the 7 header bytes, so the frame itself may hold at most 8184
  // bytes.
  if (frameSize > kAdtsMaxFrame - kAdtsHeaderSize) return false;
  const int configuration = rtsp_adts_channel_configuration(channels);
  if (configuration < 0) return false;
  const unsigned length = static_cast<unsigned>(frameSize + kAdtsHeaderSize);
  // The 3-bit configuration is split: the high bit goes to bit 0 of byte 3, the low two bits to
  // bits 7-6 of byte 4. For a 100-byte frame the length is 107, which gives byte 5 = 0x0D and byte
  // 6 = 0x7F.
  prefix[3] = static_cast<uint8_t>((prefix[3] & 0xFE) | configuration >> 2);
  prefix[4] = static_cast<uint8_t>((configuration & 3) << 6 | length >> 11);
  prefix[5] = static_cast<uint8_t>((length >> 3) & 0xFF);
  prefix[6] = static_cast<uint8_t>((length & 7) << 5 | 0x1F);
  prefix[7] = 0xFC;  // buffer fullness 0x7FF (variable rate), one raw data block
  return true;
}
