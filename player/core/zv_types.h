// Records shared between the streaming core and its host: the option record, the module record,
// the events of the host callback with their data records, and the ioctl codes.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AVClass;
struct PacketQueue;
typedef struct zv_context zv_context;
typedef struct zv_module zv_module;

// The host callback: called on the core's threads, never under zv_core_mutex. Only the result for
// ZV_EVENT_AUDIO_OPEN matters (0 accepts the audio).
typedef int (*zv_event_callback)(int event, const void* data, int size);

// One record per zv_init, zero-filled at creation. The first member must stay the option class:
// the option layer finds the table through it and reaches the fields below by their offsets.
struct zv_context {
  const struct AVClass* options_class;
  char* user;
  char* pass;
  char* playarg;
  int32_t auth;
  int32_t rtsp_over_tcp;
  int32_t control_over_tcp;
  int32_t audio_samplerate;
  int32_t audio_channels;
  int32_t live_check_timer;
  int32_t max_video_delay;  // microseconds; no option sets it, so dropping stays disabled
  int32_t decode_video_hw;
  int32_t video_width[2];
  int32_t video_height[2];
  int32_t b_show_yuv;
  int32_t maxshow;
  int32_t port_ctrl;
  zv_event_callback callback;
};

// Player states of the core.
enum {
  ZV_STATE_IDLE = 0,
  ZV_STATE_RUNNING = 1,
  ZV_STATE_PAUSED = 2,
  ZV_STATE_RESUMED = 4,
};

// Events of the host callback.
enum {
  ZV_EVENT_VIDEO_FORMAT = 0,
  ZV_EVENT_VIDEO_FRAME = 4,
  ZV_EVENT_AUDIO_OPEN = 6,
  ZV_EVENT_AUDIO_CLOSE = 8,
  ZV_EVENT_VIDEO_CLOSE = 9,
  ZV_EVENT_VIDEO_CONFIG = 10,
  ZV_EVENT_CTRL_STATUS = 12,
  ZV_EVENT_RTSP_STATUS = 13,
  ZV_EVENT_COMMAND = 16,
};

// Data of ZV_EVENT_CTRL_STATUS and ZV_EVENT_RTSP_STATUS.
struct ZvStatusEvent {
  int32_t state;
  int32_t detail;
};

// Data of ZV_EVENT_COMMAND: bytes 7 and 8 of the command payload.
struct ZvCommandEvent {
  int32_t value1;
  int32_t value2;
};

// Data of ZV_EVENT_VIDEO_FORMAT.
struct ZvVideoFormatEvent {
  int32_t width;
  int32_t height;
  int32_t reserved;
};

// Data of ZV_EVENT_AUDIO_OPEN. The core puts one AVPacket per AAC frame (ADTS header included,
// pts = arrival tick in milliseconds) into the queue.
struct ZvAudioOpenEvent {
  int32_t channels;
  int32_t samplerate;
  const char* codec_name;
  struct PacketQueue* queue;
};

// ioctl codes of the module records.
enum {
  ZV_IOCTL_MEDIA_INIT = 0,
  ZV_IOCTL_MEDIA_DATA = 1,
  ZV_IOCTL_CTRL_SENDMSG = 15,
  ZV_IOCTL_RTSP_SHUTDOWN = 256,
  ZV_IOCTL_RTSP_SETCLARITY = 257,
  ZV_IOCTL_RTSP_RECONNECT = 258,
};

// Data of ZV_IOCTL_MEDIA_INIT; a call whose len is not sizeof(ZvMediaConfig) is ignored.
struct ZvMediaConfig {
  int32_t channel;
  const char* codec_name;
  int32_t payload_format;
  const char* sprop_parameter_sets;  // H264 video only; "" when the SDP has none
  void* reserved;
};

struct ZvPresentationTime {
  int32_t sec;
  int32_t usec;
};

// Data of ZV_IOCTL_MEDIA_DATA; a call whose len is not sizeof(ZvMediaFrame) is ignored.
struct ZvMediaFrame {
  int32_t channel;
  const uint8_t* data;  // the frame with its codec prefix
  int32_t size;
  const struct ZvPresentationTime* pts;
  int32_t marker;
};

// A module of the core: five words of module data and five operations. Word 1 of the data holds
// the zv_core_state* of the process once the module is installed; the RTSP module keeps its
// scheduler's environment in word 0.
// stop() returns only after the module's own threads have ended: zv_stop relies on it so that no
// callback reaches the host after zv_stop has returned.
struct zv_module {
  void* data[5];
  int (*init)(void* arg);
  int (*deinit)(void* arg);
  int (*start)(void* arg);
  int (*stop)(void* arg);
  int (*ioctl)(int cmd, void* data, int len);
};

#ifdef __cplusplus
}  // extern "C"
#endif
