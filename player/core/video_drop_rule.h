// The rule that drops video access units lagging too far behind real time (enabled only when the
// context's max video delay is above 0).
#pragma once
#include <stdint.h>

#include "player/core/zv_types.h"

struct VideoDropState {
  int64_t real_sec;    // clock reference; 0 until the channel's first unit sets it
  int64_t real_usec;
  int64_t stream_sec;  // presentation time of that first unit
  int64_t stream_usec;
  int32_t grace;       // units still kept whatever their lag (set by SPS, PPS and FU-A units)
};

// The current time of the drop rule's clock (monotonic), in microseconds.
int64_t video_drop_now_us();

// True when the unit is to be discarded. `now_us` is the current time of the drop rule's clock.
bool video_drop_frame(VideoDropState* state, int64_t max_delay_us, int codec_id,
                      const uint8_t* data, int size, const ZvPresentationTime& pts,
                      int64_t now_us);
