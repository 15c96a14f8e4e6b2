// What the RTSP session puts around the device's media: the SETUP body, the codec prefixes of the
// receive buffer (Annex B start code, ADTS header) and the sample rate and channels of the audio.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

// The SETUP body: playarg (or nothing), then "#heartbeat#N" ("heartbeat#N" without playarg) when
// liveCheckTimer is above 0.
std::string rtsp_setup_body(const char* playarg, int liveCheckTimer);

// ADTS byte 3 (AAC LC, sampling-frequency index, no private bit) for a sample rate: 48000 gives
// 0x4C. A rate outside the ADTS table takes the index of the nearest rate in it.
uint8_t rtsp_adts_sampling_byte(int sampleRate);

// Bytes 1-3 of the ADTS header at `prefix` (sync word, MPEG-4, no CRC; byte 3 from the rate).
void rtsp_adts_start(uint8_t* prefix, int sampleRate);

// The longest ADTS frame, header included: the length field has 13 bits.
constexpr size_t kAdtsMaxFrame = 8191;
constexpr size_t kAdtsHeaderSize = 7;

// The ADTS channel configuration of a channel count: 1 to 6 as they are, 8 channels (7.1) as 7;
// -1 for counts that an ADTS header cannot describe.
int rtsp_adts_channel_configuration(int channels);

// Completes the header for a frame of `frameSize` bytes behind it: the channel configuration (its
// high bit in byte 3) and bytes 4-7. False, header untouched, when header and frame do not fit
// the 13-bit length or the channel count has no configuration.
bool rtsp_adts_finish(uint8_t* prefix, size_t frameSize, int channels);
