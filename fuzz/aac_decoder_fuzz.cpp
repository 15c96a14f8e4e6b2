// What a device sends into the player's AAC decoder: ADTS frames of any configuration (the core
// passes them on as they come), decoded and converted to the device's PCM format.
// Input: packets, each [size16][bytes].
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "platform/audio/pcm_output.h"
#include "platform/audio/recording_pcm_output.h"
#include "player/audio/audio_decoder.h"
#include "player/core/packet_queue.h"

namespace {
// The decoder's threads wait on a queue that stays empty, so only this thread decodes.
bool OpenOnce() {
  static PacketQueue queue;
  packet_queue_init(&queue);
  SetPcmOutputFactory(RecordingPcmOutputFactory(std::make_shared<PcmRecording>()));
  return AudioDecoderOpen(ZvAudioOpenEvent{2, 48000, "MPEG4-GENERIC", &queue}) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool open = OpenOnce();
  if (!open) return 0;
  static std::vector<uint8_t> pcm(768000);
  AVPacket* packet = av_packet_alloc();
  size_t pos = 0;
  while (packet != nullptr && pos + 2 <= size) {
    const size_t length = std::min<size_t>((data[pos] << 8) | data[pos + 1], size - pos - 2);
    pos += 2;
    if (av_new_packet(packet, static_cast<int>(length)) < 0) break;
    std::copy(data + pos, data + pos + length, packet->data);
    pos += length;
    DecodeAudioPacket(packet, pcm.data(), static_cast<int>(pcm.size()));
  }
  av_packet_free(&packet);
  return 0;
}
