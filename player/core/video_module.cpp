/*
 * Implements the video module record. Init allocates a padded assembly buffer for each of the two
 * channels. The media-init ioctl opens an H.264 decoder on a channel, optionally primed with sprop
 * extradata, and the media-data ioctl gathers payload pieces into access units by presentation
 * time and marker bit. Each finished unit passes the drop rule and goes to the decoder; decoded
 * pictures go to the channel's output pipe, which the first picture creates and a size change
 * recreates, with events to the host. Deinit frees the buffers and decoders and closes the pipes.
 */
#include "player/core/video_module.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "player/core/codec_table.h"
#include "player/core/core_log.h"
#include "player/core/core_state.h"
#include "player/core/sprop_parameter_sets.h"
#include "player/core/video_drop_rule.h"
#include "player/core/video_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace {
// Channel numbers in configurations and frames must be 0 or 1; any other number is logged and
// refused.
constexpr int kChannels = 2;
// The decoder reads up to this many bytes past the end of its input; they are kept zeroed.
constexpr int kPadding = AV_INPUT_BUFFER_PADDING_SIZE;
// Pictures one packet may yield; the decoder gives at most one per access unit here.
constexpr int kMaxPicturesPerUnit = 64;

// The access unit being gathered: `used` bytes so far, all carrying presentation time `pts`.
struct Assembly {
  uint8_t* data = nullptr;  // VIDEO_ASSEMBLY_SIZE usable bytes plus the decoder's padding
  int used = 0;
  ZvPresentationTime pts{0, 0};
};

struct VideoChannel {
  AVCodecContext* decoder = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  Assembly assembly;
  VideoDropState drop{};
  VideoOutput output;
  // False until the pipe exists, and again while it is being made anew, so the next picture sets
  // it up.
  bool first_picture_seen = false;
};

struct VideoState {
  int codec_id = 0;
  int64_t max_delay = 0;
  VideoChannel channels[kChannels];
};

// One state shared by every ioctl. `codec_id` is not per channel: the last configuration of either
// channel sets it.
VideoState g_video;

// av_freep nulls each pointer, so a repeated call does nothing more, and Gather then discards
// frames.
void FreeAssemblies() {
  for (VideoChannel& c : g_video.channels) {
    av_freep(&c.assembly.data);
    c.assembly.used = 0;
    c.assembly.pts = ZvPresentationTime{0, 0};
  }
}

// Each FFmpeg free call nulls its pointer, so closing an unopened or already closed channel is
// harmless.
void CloseDecoder(VideoChannel& c) {
  av_frame_free(&c.frame);
  av_packet_free(&c.packet);
  avcodec_free_context(&c.decoder);
}

bool SameTime(const ZvPresentationTime& a, const ZvPresentationTime& b) {
  return a.sec == b.sec && a.usec == b.usec;
}

// The first picture of the channel: the pipe is made for its size (the picture itself is not
// stored). Under the channel's video lock, which also covers event 0.
void FirstPicture(int channel, VideoChannel& c) {
  zv_core_state* state = core_state();
  std::lock_guard<std::mutex> lock(state->video_lock[channel]);
  zv_context* context = core_current_context();
  const bool showYuv = context != nullptr && context->b_show_yuv != 0;
  // If the pipe cannot be made, first_picture_seen stays false and the next picture tries again.
  if (!video_output_create(&c.output, channel, c.frame, showYuv ? 2 : 8, showYuv)) return;
  c.first_picture_seen = true;
  if (context != nullptr) {
    context->video_width[channel] = c.frame->width;
    context->video_height[channel] = c.frame->height;
  }
  const ZvVideoFormatEvent format{c.frame->width, c.frame->height, 0};
  core_raise_event(ZV_EVENT_VIDEO_FORMAT, &format, static_cast<int>(sizeof format));
}

// A picture whose size (or format) differs from the pipe's: the stream changed its size. The host
// lets go of the old pipe on the close event, as at the end of a session; a pipe of the new size
// takes its place and the size event tells the host to follow. The picture itself is stored.
void NewPictureSize(int channel, VideoChannel& c) {
  core_log("video decoder: picture %dx%d (format %d) replaces %dx%d (format %d); frame pipe made anew\n",
           c.frame->width, c.frame->height, c.frame->format, c.output.width, c.output.height, c.output.format);
  // The close event goes out before the old pipe is closed under the lock; FirstPicture then takes
  // the lock again on its own.
  core_raise_event(ZV_EVENT_VIDEO_CLOSE, nullptr, 0);
  {
    std::lock_guard<std::mutex> lock(core_state()->video_lock[channel]);
    video_output_close(&c.output, channel);
  }
  c.first_picture_seen = false;
  FirstPicture(channel, c);
  // Stored only if the new pipe was made; otherwise this picture is lost and the next one retries.
  if (c.first_picture_seen) video_output_store(&c.output, channel, c.frame);
}

void TakePictures(int channel, VideoChannel& c) {
  // Bounded so that a decoder which keeps yielding pictures cannot hold the RTSP thread.
  for (int i = 0; i < kMaxPicturesPerUnit; ++i) {
    const int r = avcodec_receive_frame(c.decoder, c.frame);
    // EAGAIN means the decoder wants more input, which is the normal end of the loop.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(r, text, sizeof text);
      core_log("video decoder: decoding failed (%s)\n", text);
      return;
    }
    // The first picture only sizes the pipe and is not stored.
    if (!c.first_picture_seen) FirstPicture(channel, c);
    else if (!video_output_fits(&c.output, c.frame)) NewPictureSize(channel, c);
    else video_output_store(&c.output, channel, c.frame);
    av_frame_unref(c.frame);
  }
}

// Decodes one gathered access unit. The decoder takes a unit whole or refuses it; a refused unit
// is discarded (kept, it would fail again with every later unit appended to it).
void Decode(int channel, uint8_t* data, int size, const ZvPresentationTime& pts) {
  VideoChannel& c = g_video.channels[channel];
  if (size <= 0) return;
  // The drop test runs before the decoder check, so the drop reference is pinned even while no
  // decoder is open.
  if (video_drop_frame(&c.drop, g_video.max_delay, g_video.codec_id, data, size, pts,
                       video_drop_now_us()))
    return;
  if (c.decoder == nullptr || c.frame == nullptr || c.packet == nullptr) {
    core_log("video decoder: no decoder open on channel %d, %d bytes discarded\n", channel, size);
    return;
  }
  // `size` is at most VIDEO_ASSEMBLY_SIZE, and the assembly block has kPadding more bytes, so the
  // zeroing stays inside it.
  std::memset(data + size, 0, kPadding);
  // The packet only points into the reused assembly buffer; it is cleared after sending so that it
  // never keeps that pointer.
  av_packet_unref(c.packet);
  c.packet->data = data;
  c.packet->size = size;
  // Microseconds: 12 s and 500 us give 12000500.
  c.packet->pts = static_cast<int64_t>(pts.sec) * 1000000 + pts.usec;
  int r = avcodec_send_packet(c.decoder, c.packet);
  // A full decoder is drained once and the unit is sent again; a second refusal is logged below.
  if (r == AVERROR(EAGAIN)) {
    TakePictures(channel, c);
    r = avcodec_send_packet(c.decoder, c.packet);
  }
  c.packet->data = nullptr;
  c.packet->size = 0;
  if (r < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(r, text, sizeof text);
    core_log("video decoder: decoding failed (%s), %d bytes discarded\n", text, size);
  }
  // The pictures this unit produced are collected even when sending failed.
  TakePictures(channel, c);
}

void DecodeGathered(int channel) {
  Assembly& a = g_video.channels[channel].assembly;
  // `used` is reset even when nothing was gathered, so the next piece starts a fresh unit.
  if (a.used > 0) Decode(channel, a.data, a.used, a.pts);
  a.used = 0;
}

int OpenDecoder(const ZvMediaConfig& config) {
  if (config.channel < 0 || config.channel >= kChannels) {
    core_log("video decoder: channel %d out of range\n", config.channel);
    return -1;
  }
  const char* name = config.codec_name != nullptr ? config.codec_name : "";
  const int id = ga_lookup_codec_id(name);
  // Stored before the checks, so an unknown or non-H.264 codec leaves the drop rule judging no
  // units.
  g_video.codec_id = id;
  if (id == 0) return -1;
  if (id != AV_CODEC_ID_H264) return -1;
  VideoChannel& c = g_video.channels[config.channel];
  // Closing first means a second configuration does not leak the first decoder.
  CloseDecoder(c);  // a second configuration of the channel replaces the first
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) {
    core_log("Could not find decoder\n");
    return -1;
  }
  c.decoder = avcodec_alloc_context3(codec);
  if (c.decoder == nullptr) {
    core_log("Could not allocate video codec context\n");
    return -1;
  }
  const char* sprop = config.sprop_parameter_sets;
  // When the sprop text does not decode, the decoder still opens, without extradata.
  if (sprop != nullptr && sprop[0] != '\0') {
    if (SetSpropParameterSets(c.decoder, sprop) != nullptr) {
      core_log("video decoder: sprop configured with '%s', decoded-size=%d\n", sprop,
               c.decoder->extradata_size);
      std::string dump;
      char hex[4];
      for (int i = 0; i < c.decoder->extradata_size; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", c.decoder->extradata[i]);
        dump += hex;
      }
      core_log("SPROP = [%s]\n", dump.c_str());
    }
  }
  if (avcodec_open2(c.decoder, codec, nullptr) < 0) {
    core_log("Could not open codec\n");
    CloseDecoder(c);
    return -1;
  }
  c.frame = av_frame_alloc();
  c.packet = av_packet_alloc();
  if (c.frame == nullptr || c.packet == nullptr) {
    core_log("video decoder: allocate frame failed\n");
    CloseDecoder(c);
    return -1;
  }
  return 0;
}

int Gather(const ZvMediaFrame& frame) {
  if (frame.channel < 0 || frame.channel >= kChannels) {
    core_log("video decoder: channel %d out of range\n", frame.channel);
    return 0;
  }
  if (frame.size <= 0 || frame.data == nullptr) {
    core_log("empty buffer\n");
    return 0;
  }
  Assembly& a = g_video.channels[frame.channel].assembly;
  if (a.data == nullptr) {
    core_log("video decoder: no private buffer, frame discarded\n");
    return 0;
  }
  // A frame without a presentation time counts as time 0.0.
  const ZvPresentationTime pts = frame.pts != nullptr ? *frame.pts : ZvPresentationTime{0, 0};
  // Pieces at 1.00 s without a marker, followed by a piece at 1.04 s: the 1.00 s unit is decoded
  // before the new piece is stored.
  if (!SameTime(pts, a.pts)) {
    // A new access unit began without the marker of the last one: decode what was gathered.
    DecodeGathered(frame.channel);
    a.pts = pts;
  }
  // Widened so the sum cannot overflow int. On overflow the part already gathered is decoded and
  // this piece is dropped.
  if (static_cast<int64_t>(a.used) + frame.size > VIDEO_ASSEMBLY_SIZE) {
    core_log("WARNING: video private buffer overflow.\n");
    DecodeGathered(frame.channel);
    return 0;
  }
  std::memcpy(a.data + a.used, frame.data, static_cast<size_t>(frame.size));
  a.used += frame.size;
  // The marker bit ends the unit. Gather returns 0 in every case, so errors are reported only in
  // the log.
  if (frame.marker == 0) return 0;
  DecodeGathered(frame.channel);
  return 0;
}

int VideoTaker(void*) {
  zv_context* context = core_current_context();
  if (context != nullptr)
    core_raise_event(ZV_EVENT_VIDEO_CONFIG, &context->decode_video_hw,
                     static_cast<int>(sizeof context->decode_video_hw));
  // The codec is reset so that the drop rule judges nothing until a decoder is configured.
  g_video.codec_id = 0;
  g_video.max_delay = context != nullptr ? context->max_video_delay : 0;
  for (VideoChannel& c : g_video.channels) {
    c.first_picture_seen = false;
    // Zeroing sets real_sec to 0, so the next unit pins a new reference.
    c.drop = VideoDropState{};
  }
  if (g_video.max_delay > 0)
    core_log("VideoTaker: max tolerable video delay = %lldus\n",
             static_cast<long long>(g_video.max_delay));
  else
    core_log("VideoTaker: max tolerable video delay disabled.\n");
  // Buffers from an earlier init are freed first, so a repeated init does not leak.
  FreeAssemblies();
  for (int i = 0; i < kChannels; ++i) {
    void* block = av_malloc(static_cast<size_t>(VIDEO_ASSEMBLY_SIZE) + kPadding);
    if (block == nullptr) {
      core_log("FATAL: cannot allocate private buffer (%d:%d bytes): %s\n", i, VIDEO_ASSEMBLY_SIZE,
               std::strerror(ENOMEM));
      // On failure both buffers are released, and Gather then discards every frame.
      FreeAssemblies();
      return -1;
    }
    g_video.channels[i].assembly.data = static_cast<uint8_t*>(block);
  }
  return 0;
}

int VideoDeinit(void*) {
  FreeAssemblies();
  for (VideoChannel& c : g_video.channels) CloseDecoder(c);
  // As in NewPictureSize, the host is told to let go of its pipes before they are closed.
  core_raise_event(ZV_EVENT_VIDEO_CLOSE, nullptr, 0);
  for (int i = 0; i < kChannels; ++i) {
    VideoChannel& c = g_video.channels[i];
    video_output_close(&c.output, i);
    c.first_picture_seen = false;
  }
  return 0;
}

// A command is accepted only with a non-null buffer whose length equals the size of its struct;
// anything else gets -1.
int VideoIoctl(int cmd, void* data, int len) {
  if (data == nullptr) return -1;
  if (cmd == ZV_IOCTL_MEDIA_INIT && len == static_cast<int>(sizeof(ZvMediaConfig)))
    return OpenDecoder(*static_cast<const ZvMediaConfig*>(data));
  if (cmd == ZV_IOCTL_MEDIA_DATA && len == static_cast<int>(sizeof(ZvMediaFrame)))
    return Gather(*static_cast<const ZvMediaFrame*>(data));
  return -1;
}

// Built once during static initialisation; only init, deinit and ioctl are set, and the other
// fields stay zero.
const zv_module kVideoModule = [] {
  zv_module m{};
  m.init = VideoTaker;
  m.deinit = VideoDeinit;
  m.ioctl = VideoIoctl;
  return m;
}();
}  // namespace

const zv_module* video_module_record() { return &kVideoModule; }
