/*
 * Builds and feeds the frame pipe of one video channel. video_output_create takes the channel's
 * first decoded picture and decides by its format and range whether pictures are copied or
 * converted. It then creates the pipe "channel-%d", gives each of its buffers planes of that
 * picture's size and publishes the pipe in the core state. video_output_store checks each later
 * picture against that size, format and copy-or-convert choice, fills a free buffer, stamps and
 * stores it, and raises ZV_EVENT_VIDEO_FRAME. video_output_close destroys the pipe before it frees
 * the plane blocks and the scaler.
 */
#include "player/core/video_output.h"

#include <cstdio>
#include <cstring>

#include "platform/sys/tick.h"
#include "player/core/core_log.h"
#include "player/core/core_state.h"
#include "player/core/dpipe.h"
#include "player/core/video_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {
// This is the longest wait for a free buffer when wait_for_free is set; without it, a full pipe
// drops the picture at once.
constexpr int kShowYuvWaitMs = 20;

void PipeName(int channel, char* name, size_t size) { std::snprintf(name, size, "channel-%d", channel); }

// Only limited-range planar 4:2:0 is copied as it is; everything else (other layouts, full range
// whether as yuvj420p or as yuv420p marked full) is converted to it, so that the display needs
// to know the colour matrix only.
bool CopiedAsItIs(const AVFrame* frame) {
  return frame->format == AV_PIX_FMT_YUV420P && frame->color_range != AVCOL_RANGE_JPEG;
}

// Source and destination size are the same, so only the pixel layout and the range change.
SwsContext* MakeScaler(const AVFrame* frame) {
  const int width = frame->width, height = frame->height;
  SwsContext* scaler = sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaler != nullptr && frame->format == AV_PIX_FMT_YUV420P) {
    // The same layout marked full range: the range alone is converted (yuvj formats say it
    // themselves).
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // Source range 1 (full) goes to destination range 0 (limited) with the same matrix on both
    // sides. Brightness 0, with contrast and saturation 1 << 16 (1.0 in 16.16 fixed point), leaves
    // the levels otherwise as they are.
    sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  }
  return scaler;
}

void FreePlanes(VideoOutput* out) {
  for (uint8_t*& block : out->planes) av_freep(&block);
  out->planes.clear();
}

// Gives every buffer of a new pipe its planes; false when one cannot be allocated.
bool AllocatePictures(VideoOutput* out, dpipe* pipe, int count, int width, int height) {
  // Buffers are taken off the free list so that each one is filled only once. All of them are
  // handed back at the end, on success or failure.
  std::vector<dpipe_buffer*> taken;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    dpipe_buffer* buffer = dpipe_try_load_free(pipe);
    if (buffer == nullptr) break;
    taken.push_back(buffer);
    auto* picture = static_cast<VideoPicture*>(buffer->pointer);
    std::memset(picture, 0, sizeof *picture);
    uint8_t* data[4] = {};
    int linesize[4] = {};
    // Alignment 1 gives rows of exactly the width, e.g. 1280 luma and 640 chroma bytes for
    // 1280x720. data[0] is the single block that holds all planes, so it is the only pointer kept
    // in planes.
    if (av_image_alloc(data, linesize, width, height, AV_PIX_FMT_YUV420P, 1) < 0) {
      core_log("zv-client: per frame initialization failed.\n");
      ok = false;
      break;
    }
    out->planes.push_back(data[0]);
    for (int p = 0; p < 4; ++p) {
      picture->data[p] = data[p];
      picture->linesize[p] = linesize[p];
    }
    picture->width = width;
    picture->height = height;
  }
  // Fewer free buffers than count would leave some buffers without planes, so this also counts as
  // failure.
  if (ok && static_cast<int>(taken.size()) != count) ok = false;
  for (dpipe_buffer* buffer : taken) dpipe_put_free(pipe, buffer);
  return ok;
}
}  // namespace

bool video_output_create(VideoOutput* out, int channel, const AVFrame* frame, int count,
                         bool wait_for_free) {
  const int width = frame->width, height = frame->height;
  SwsContext* scaler = nullptr;
  if (!CopiedAsItIs(frame)) {
    scaler = MakeScaler(frame);
    if (scaler == nullptr) {
      core_log("zv-client: cannot create swsscale context.\n");
      return false;
    }
  }
  char name[32];
  PipeName(channel, name, sizeof name);
  dpipe* pipe = dpipe_create(channel, name, count, static_cast<int>(sizeof(VideoPicture)));
  if (pipe == nullptr) {
    core_log("zv-client: cannot create pipeline.\n");
    sws_freeContext(scaler);
    return false;
  }
  if (!AllocatePictures(out, pipe, count, width, height)) {
    // A pipe with buffers that have no planes would be written through null pointers.
    dpipe_destroy(pipe);
    FreePlanes(out);
    sws_freeContext(scaler);
    return false;
  }
  out->pipe = pipe;
  out->scaler = scaler;
  out->width = width;
  out->height = height;
  out->format = frame->format;
  out->wait_for_free = wait_for_free;
  out->mismatch_reported = false;
  // The pipe is published only after every buffer has its planes.
  core_state()->video_pipe[channel].store(pipe);
  return true;
}

// The copy-or-convert choice must match as well: a yuv420p stream that turns from limited to full
// range would otherwise be copied without its range being converted.
bool video_output_fits(const VideoOutput* out, const AVFrame* frame) {
  return out->pipe != nullptr && frame->width == out->width && frame->height == out->height &&
         frame->format == out->format && CopiedAsItIs(frame) == (out->scaler == nullptr);
}

bool video_output_store(VideoOutput* out, int channel, const AVFrame* frame) {
  if (out->pipe == nullptr) return false;
  if (!video_output_fits(out, frame)) {
    // The pipe's buffers and the scaler are made for the first picture's size and format.
    if (!out->mismatch_reported)
      core_log("video decoder: picture %dx%d (format %d) differs from the pipe's %dx%d (format %d), dropped\n",
               frame->width, frame->height, frame->format, out->width, out->height, out->format);
    out->mismatch_reported = true;
    return false;
  }
  // Clearing the flag lets a later mismatch, after pictures fit again, be logged once more.
  out->mismatch_reported = false;
  dpipe_buffer* buffer;
  if (out->wait_for_free) {
    const dpipe_deadline deadline = dpipe_deadline_after_ms(kShowYuvWaitMs);
    buffer = dpipe_load_free(out->pipe, &deadline);
  } else {
    buffer = dpipe_try_load_free(out->pipe);
  }
  if (buffer == nullptr) return false;
  auto* picture = static_cast<VideoPicture*>(buffer->pointer);
  if (out->scaler == nullptr) {
    av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(frame->data), frame->linesize,
                  AV_PIX_FMT_YUV420P, frame->width, frame->height);
  } else {
    sws_scale(out->scaler, frame->data, frame->linesize, 0, frame->height, picture->data, picture->linesize);
  }
  // When the picture carries no pts, the decoder's best-effort timestamp is used instead.
  picture->pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  picture->colorspace = frame->colorspace;
  buffer->value = GetTickCount();
  dpipe_store_data(out->pipe, buffer);
  // The channel number travels as the data pointer itself, with size 0.
  core_raise_event(ZV_EVENT_VIDEO_FRAME, reinterpret_cast<const void*>(static_cast<intptr_t>(channel)), 0);
  return true;
}

void video_output_close(VideoOutput* out, int channel) {
  if (out->pipe != nullptr) {
    dpipe_wake(out->pipe);
    // The planes are freed only after the pipe is gone, because its buffers point into them.
    dpipe_destroy(out->pipe);
  }
  out->pipe = nullptr;
  core_state()->video_pipe[channel].store(nullptr);
  FreePlanes(out);
  sws_freeContext(out->scaler);
  out->scaler = nullptr;
  // With these fields reset, close may run again and a later create starts from a clean record.
  out->width = out->height = 0;
  out->format = -1;
  out->mismatch_reported = false;
}
