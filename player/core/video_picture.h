// The picture record that every buffer of a video frame pipe ("channel-%d") holds: the planes of
// one decoded picture in planar YUV 4:2:0, rows of exactly `width` (luma) and `width` / 2
// (chroma) bytes, allocated once when the pipe is made and reused for every picture. The planes
// are always limited range (16-235 luma); `colorspace` tells which matrix turns them into RGB.
#pragma once
#include <stdint.h>

enum { VIDEO_PICTURE_PLANES = 8 };

struct VideoPicture {
  uint8_t* data[VIDEO_PICTURE_PLANES];   // planes 0 (luma), 1 (blue difference), 2 (red difference)
  int32_t linesize[VIDEO_PICTURE_PLANES];
  int32_t width;                         // size of the planes, equal for every buffer of a pipe
  int32_t height;
  int64_t pts;                           // the picture's presentation time, microseconds
  int32_t colorspace;                    // the matrix the stream signals (an AVColorSpace;
                                         // AVCOL_SPC_UNSPECIFIED when it says nothing)
};
