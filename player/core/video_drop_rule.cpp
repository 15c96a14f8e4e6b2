/*
 * Decides for each video unit whether it lags too far behind real time. The first unit pins a
 * clock reference and its own presentation time; a later H.264 unit is dropped when the monotonic
 * time passed exceeds the presentation time passed by more than max_delay_us. SPS, PPS and FU-A
 * units set a grace count that keeps units regardless of their lag.
 */
#include "player/core/video_drop_rule.h"

#include <chrono>

#include "player/core/core_log.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

int64_t video_drop_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool video_drop_frame(VideoDropState* state, int64_t max_delay_us, int codec_id,
                      const uint8_t* data, int size, const ZvPresentationTime& pts,
                      int64_t now_us) {
  // When disabled, the rule neither drops units nor pins the reference.
  if (max_delay_us <= 0) return false;
  if (state->real_sec == 0) {
    // Clock time 0 marks "not set": a clock reading of less than a second counts as one second.
    state->real_sec = now_us / 1000000 > 0 ? now_us / 1000000 : 1;
    state->real_usec = now_us % 1000000;
    state->stream_sec = pts.sec;
    state->stream_usec = pts.usec;
    core_log("rtspclient: frame dropping initialized real=%lu.%06ld stream=%lu.%06ld (latency=%lld).\n",
             static_cast<unsigned long>(state->real_sec), static_cast<long>(state->real_usec),
             static_cast<unsigned long>(state->stream_sec), static_cast<long>(state->stream_usec),
             static_cast<long long>(max_delay_us));
    // The unit that sets the reference is always kept, whatever its codec.
    return false;
  }
  if (codec_id != AV_CODEC_ID_H264 || data == nullptr) return false;
  int offset;
  // Only units starting with a 3- or 4-byte start code are judged; the NAL type is the low 5 bits
  // of the byte after the start code.
  if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) offset = 4;
  else if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) offset = 3;
  else return false;
  if (offset < size) {
    switch (data[offset] & 0x1F) {
      case 28: state->grace = 2; break;  // FU-A
      case 7: state->grace = 4; break;   // SPS
      case 8: state->grace = 3; break;   // PPS
      default: break;
    }
  }
  const int64_t real = now_us - (state->real_sec * 1000000 + state->real_usec);
  const int64_t stream = (static_cast<int64_t>(pts.sec) - state->stream_sec) * 1000000 +
                         (static_cast<int64_t>(pts.usec) - state->stream_usec);
  // Example: 2.5 s of clock time against 2.0 s of stream time gives a lag of 500000; with a limit
  // of 300000 the unit is dropped unless grace remains.
  const int64_t lag = real - stream;
  // Grace is decremented before the test: an SPS (4) keeps itself and the next two units, a PPS
  // (3) itself and one more, and an FU-A (2) only itself.
  if (state->grace > 0) --state->grace;
  if (lag <= max_delay_us || state->grace > 0) return false;
  core_log("drop_frame: packet dropped (delay=%lldus)\n", static_cast<long long>(lag));
  return true;
}
