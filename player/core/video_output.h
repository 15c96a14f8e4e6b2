// The frame pipe of one video channel: made at the channel's first picture with buffers of that
// picture's size, then filled with every later picture converted to planar YUV 4:2:0.
#pragma once
#include <stdint.h>

#include <vector>

struct AVFrame;
struct SwsContext;
struct dpipe;

struct VideoOutput {
  dpipe* pipe = nullptr;
  SwsContext* scaler = nullptr;  // only for pictures that are not planar YUV 4:2:0 already
  int width = 0;               // the size and decoder format the pipe was made for
  int height = 0;
  int format = -1;
  bool wait_for_free = false;  // b_show_yuv: wait up to 20 ms for a free buffer
  bool mismatch_reported = false;
  std::vector<uint8_t*> planes;  // plane blocks of the pipe's buffers, freed after the pipe
};

// Makes the channel's scaler (when the picture needs converting) and pipe "channel-%d" (count buffers of pictures of the frame's
// size) and publishes the pipe in the core state. False, with nothing made, when any part fails.
bool video_output_create(VideoOutput* out, int channel, const AVFrame* frame, int count,
                         bool wait_for_free);

// True when the picture has the size and format that the pipe was made for.
bool video_output_fits(const VideoOutput* out, const AVFrame* frame);

// Converts the picture into a buffer of the pipe, stamps it with the tick count, stores it and
// raises ZV_EVENT_VIDEO_FRAME. A picture of another size or format than the pipe's, or one for
// which no buffer can be had, is dropped. True when stored.
bool video_output_store(VideoOutput* out, int channel, const AVFrame* frame);

// Wakes and destroys the pipe, frees its planes and the scaler, clears the core state's pointer.
void video_output_close(VideoOutput* out, int channel);
