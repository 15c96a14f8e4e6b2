/*
 * Feeds received audio frames into one process-wide packet queue and tells the host about them
 * through core events. A media-init ioctl with a config initializes the queue. It then raises the
 * audio-open event, which carries the queue pointer and the channel count and sample rate from the
 * current context. The shared open flag is set only when the host's handler returns 0. Later
 * media-data ioctls copy each frame into the queue as a packet while that flag is set. Deinit
 * clears the flag and raises the close event before it deinitializes the queue, so the host
 * answers the close first.
 */
#include "player/core/audio_module.h"

#include <atomic>

extern "C" {
#include <libavcodec/packet.h>
}

#include "platform/sys/tick.h"
#include "player/core/core_state.h"
#include "player/core/packet_queue.h"

namespace {
// Shared open flag: OpenQueue, PutFrame, init, deinit and audio_module_is_open all touch it,
// possibly from different threads, hence atomic.
std::atomic<int> g_audioOpen{0};

PacketQueue& Queue() {
  // Never destroyed: the player's decode thread may still hold it while the process ends.
  static PacketQueue* queue = new PacketQueue();
  return *queue;
}

int OpenQueue(const ZvMediaConfig* config) {
  PacketQueue* queue = &Queue();
  packet_queue_init(queue);
  zv_context* context = core_current_context();
  ZvAudioOpenEvent open{};
  // Without a current context the open event still goes out, with 0 channels and sample rate 0.
  open.channels = context != nullptr ? context->audio_channels : 0;
  open.samplerate = context != nullptr ? context->audio_samplerate : 0;
  open.codec_name = config->codec_name;
  open.queue = queue;
  if (core_raise_event(ZV_EVENT_AUDIO_OPEN, &open, static_cast<int>(sizeof open)) == 0) {
    g_audioOpen = 1;
    return 0;
  }
  g_audioOpen = 0;
  return -1;
}

void PutFrame(const ZvMediaFrame* frame) {
  // Frames that arrive before an accepted open, or that are empty or have no data, are dropped
  // without a log line.
  if (!g_audioOpen || frame->size <= 0 || frame->data == nullptr) return;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) {
    core_log("audio: cannot allocate a packet, frame dropped\n");
    return;
  }
  // Not reference-counted: the queue copies the bytes, the receive buffer is reused at once.
  packet->data = const_cast<uint8_t*>(frame->data);
  packet->size = frame->size;
  packet->pts = GetTickCount();
  packet->dts = 0;
  packet_queue_put(&Queue(), packet);
  av_packet_free(&packet);
}
}  // namespace

PacketQueue* audio_module_queue() { return &Queue(); }

int audio_module_is_open() { return g_audioOpen.load(); }

int audio_module_init(void*) {
  g_audioOpen = 0;
  return 0;
}

int audio_module_deinit(void*) {
  g_audioOpen = 0;
  core_raise_event(ZV_EVENT_AUDIO_CLOSE, nullptr, 0);
  // After the host's answer to the close event nothing takes packets any more.
  packet_queue_deinit(&Queue());
  return 0;
}

int audio_module_ioctl(int cmd, void* data, int len) {
  if (data == nullptr) return 0;
  if (cmd == ZV_IOCTL_MEDIA_INIT && len == static_cast<int>(sizeof(ZvMediaConfig))) {
    const auto* config = static_cast<const ZvMediaConfig*>(data);
    if (config->codec_name == nullptr) return 0;
    return OpenQueue(config);
  }
  if (cmd == ZV_IOCTL_MEDIA_DATA && len == static_cast<int>(sizeof(ZvMediaFrame))) {
    PutFrame(static_cast<const ZvMediaFrame*>(data));
  }
  return 0;
}

void audio_module_fill(zv_module* module) {
  module->init = audio_module_init;
  module->deinit = audio_module_deinit;
  module->start = nullptr;
  module->stop = nullptr;
  module->ioctl = audio_module_ioctl;
}
