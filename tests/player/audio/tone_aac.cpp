/*
 * Encodes a sine tone with libavcodec's AAC encoder and prefixes each packet with an ADTS header.
 * EncodeToneAdts fills planar float frames, sends each, drains ready packets through Drain into
 * WithAdtsHeader, and flushes at the end; any setup or send failure jumps to the shared cleanup
 * and returns the frames gathered so far.
 */
#include "tests/player/audio/tone_aac.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {
// Position in the MPEG-4 sampling-frequency table, so 48000 gives 3; -1 for a rate not listed,
// which makes EncodeToneAdts return nothing.
int SamplingIndex(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate) return i;
  }
  return -1;
}

std::vector<uint8_t> WithAdtsHeader(const uint8_t* data, int size, int channels, int rateIndex) {
  const int length = size + 7;
  std::vector<uint8_t> frame(7);
  frame[0] = 0xFF;
  frame[1] = 0xF1;  // MPEG-4, no CRC
  // The three-bit channel configuration is split: its top bit ends byte 2 and its low two bits
  // start byte 3; for 2 channels byte 2 gets 0 and byte 3 starts with binary 10.
  frame[2] = static_cast<uint8_t>((1 << 6) | (rateIndex << 2) | ((channels >> 2) & 1));  // AAC LC
  frame[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
  // The 13-bit frame length includes the header: a 200-byte packet gives 207, so byte 3 takes 0,
  // byte 4 takes 25 and byte 5 takes 7 << 5 | 0x1F = 255.
  frame[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
  frame[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
  frame[6] = 0xFC;
  frame.insert(frame.end(), data, data + size);
  return frame;
}

void Drain(AVCodecContext* context, AVPacket* packet, int channels, int rateIndex,
           std::vector<std::vector<uint8_t>>* out) {
  while (avcodec_receive_packet(context, packet) == 0) {
    out->push_back(WithAdtsHeader(packet->data, packet->size, channels, rateIndex));
    av_packet_unref(packet);
  }
}
}  // namespace

std::vector<std::vector<uint8_t>> EncodeToneAdts(int channels, int samplerate, double frequency, double seconds) {
  std::vector<std::vector<uint8_t>> frames;
  const int rateIndex = SamplingIndex(samplerate);
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (rateIndex < 0 || codec == nullptr) return frames;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (context == nullptr || frame == nullptr || packet == nullptr) goto done;
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = samplerate;
  av_channel_layout_default(&context->ch_layout, channels);
  context->bit_rate = 64000 * channels;
  if (avcodec_open2(context, codec, nullptr) < 0) goto done;
  {
    const int total = static_cast<int>(seconds * samplerate);
    const int frameSize = context->frame_size > 0 ? context->frame_size : kAacFrameSamples;
    for (int start = 0; start < total; start += frameSize) {
      frame->nb_samples = frameSize;
      frame->format = AV_SAMPLE_FMT_FLTP;
      frame->sample_rate = samplerate;
      av_channel_layout_default(&frame->ch_layout, channels);
      if (av_frame_get_buffer(frame, 0) < 0) goto done;
      for (int c = 0; c < channels; ++c) {
        float* plane = reinterpret_cast<float*>(frame->data[c]);
        for (int i = 0; i < frameSize; ++i) {
          const int n = start + i;
          // Amplitude 0.5; past `total` the frame is padded with silence, so 1 s at 48000 Hz needs
          // 47 frames, the last ending in 128 silent samples.
          plane[i] = n < total ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * n / samplerate)) : 0.0f;
        }
      }
      frame->pts = start;
      const int sent = avcodec_send_frame(context, frame);
      av_frame_unref(frame);
      if (sent < 0) goto done;
      Drain(context, packet, channels, rateIndex, &frames);
    }
    // A null frame flushes the encoder so its delayed packets are drained as well.
    avcodec_send_frame(context, nullptr);
    Drain(context, packet, channels, rateIndex, &frames);
  }
done:
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return frames;
}
