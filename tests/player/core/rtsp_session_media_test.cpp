// What the RTSP session puts around the device's media: SETUP bodies and ADTS headers.
#include "player/core/rtsp_session_media.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The body joins the playarg and "heartbeat#<timer>" with '#'. A null playarg drops the first part
// and a zero timer drops the heartbeat, so both together give an empty body. An empty playarg
// still leaves the joining '#', as in "#heartbeat#100".
TEST(CoreRtspSessionMedia, SetupBodyCarriesPlayargAndHeartbeat) {
  struct Case {
    const char* playarg;
    int liveCheckTimer;
    const char* body;
  };
  const Case cases[] = {
      {"imagelevel#2#platform#1", 5, "imagelevel#2#platform#1#heartbeat#5"},
      {nullptr, 5, "heartbeat#5"},
      {nullptr, 0, ""},
      {"imagelevel#3#platform#1", 0, "imagelevel#3#platform#1"},
      {"", 100, "#heartbeat#100"},
  };
  for (const Case& c : cases) EXPECT_EQ(rtsp_setup_body(c.playarg, c.liveCheckTimer), c.body) << c.body;
}

// Rates between entries get a neighbouring entry's byte, as 47999 gets 48000's. Out-of-range rates
// such as 0 and 1000000 are not rejected and land on the end bytes 0x70 and 0x40.
TEST(CoreRtspSessionMedia, AdtsSamplingByteFollowsTheRate) {
  const std::pair<int, uint8_t> cases[] = {
      {16000, 0x60}, {32000, 0x54}, {44100, 0x50}, {48000, 0x4C}, {96000, 0x40},
      {8000, 0x6C},  {22050, 0x5C}, {47999, 0x4C}, {0, 0x70},     {1000000, 0x40},
  };
  for (const auto& c : cases) EXPECT_EQ(rtsp_adts_sampling_byte(c.first), c.second) << c.first;
}

TEST(CoreRtspSessionMedia, AdtsHeaderOfAFrame) {
  struct Case {
    size_t frameSize;
    int channels;
    bool fits;
    std::vector<uint8_t> header;  // bytes 1-7
  };
  const Case cases[] = {
      {300, 2, true, {0xFF, 0xF1, 0x4C, 0x80, 0x26, 0x7F, 0xFC}},
      {300, 1, true, {0xFF, 0xF1, 0x4C, 0x40, 0x26, 0x7F, 0xFC}},
      {300, 3, true, {0xFF, 0xF1, 0x4C, 0xC0, 0x26, 0x7F, 0xFC}},
      {300, 4, true, {0xFF, 0xF1, 0x4D, 0x00, 0x26, 0x7F, 0xFC}},  // the configuration's high bit in byte 3
      {300, 6, true, {0xFF, 0xF1, 0x4D, 0x80, 0x26, 0x7F, 0xFC}},
      {300, 8, true, {0xFF, 0xF1, 0x4D, 0xC0, 0x26, 0x7F, 0xFC}},   // 7.1 is configuration 7
      {300, 7, false, {0xFF, 0xF1, 0x4C, 0, 0, 0, 0}},              // no configuration for 7
      {300, 9, false, {0xFF, 0xF1, 0x4C, 0, 0, 0, 0}},
      {8184, 2, true, {0xFF, 0xF1, 0x4C, 0x83, 0xFF, 0xFF, 0xFC}},  // 8191 bytes in all
      {8185, 2, false, {0xFF, 0xF1, 0x4C, 0, 0, 0, 0}},
      {0, 2, true, {0xFF, 0xF1, 0x4C, 0x80, 0x00, 0xFF, 0xFC}},
  };
  // Each case starts from a zeroed prefix set for 48000 Hz, so when finish fails only bytes 1 to 3
  // carry the start's values and the rest stay zero. Byte 0 is never compared. With the 7-byte
  // ADTS header, 8184 gives 8191, the largest 13-bit frame length, so 8185 fails.
  for (const Case& c : cases) {
    uint8_t prefix[8] = {};
    rtsp_adts_start(prefix, 48000);
    EXPECT_EQ(rtsp_adts_finish(prefix, c.frameSize, c.channels), c.fits) << c.frameSize;
    EXPECT_EQ(std::vector<uint8_t>(prefix + 1, prefix + 8), c.header) << c.frameSize << " " << c.channels;
  }
}

}  // namespace
