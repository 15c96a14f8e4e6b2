/*
 * Generates a sine tone and encodes it to AAC with libavcodec. Open finds the encoder, checks the
 * rate, allocates the context, frame and packet, and opens the encoder with a global header, so
 * the AudioSpecificConfig ends up in extradata for ConfigHex. EncodeNext and ConfigHex use ctx_
 * and frame_ directly, so they need a successful Open first. Each EncodeNext fills one frame,
 * keeps the phase going from samples_, sends the frame and collects the packets that are ready.
 */
#include "peers/device/aac_source.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

// The libavcodec free functions accept pointers that are still null and reset them to null, so
// this also runs after a failed Open.
AacSource::~AacSource() {
  av_packet_free(&pkt_);
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

bool AacSource::Open(int sampleRate, int channels, int toneHz, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) {
    *error = "aac encoder not available";
    return false;
  }
  bool rateOk = false;
  // The list ends with a zero; when it is null, every rate is refused here.
  for (const int* r = codec->supported_samplerates; r && *r; ++r) rateOk |= *r == sampleRate;
  if (!rateOk) {
    *error = "aac: unsupported sample rate " + std::to_string(sampleRate);
    return false;
  }
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  pkt_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !pkt_) {
    *error = "aac: out of memory";
    return false;
  }
  ctx_->sample_rate = sampleRate;
  ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&ctx_->ch_layout, channels);
  // 64 kbit/s per channel, so stereo gets 128000.
  ctx_->bit_rate = 64000 * channels;
  ctx_->time_base = AVRational{1, sampleRate};
  ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    *error = "aac: cannot open the encoder";
    return false;
  }
  // With a global header the config is not sent in-band, so an encoder that leaves extradata
  // nearly empty gives no usable SDP config.
  if (ctx_->extradata_size < 2) {
    *error = "aac: encoder gave no AudioSpecificConfig";
    return false;
  }
  // Uses the frame size the opened encoder asks for; 1024 is only a fallback.
  frameSamples_ = ctx_->frame_size > 0 ? ctx_->frame_size : 1024;
  toneHz_ = toneHz;
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->nb_samples = frameSamples_;
  frame_->sample_rate = sampleRate;
  if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0 ||
      av_frame_get_buffer(frame_, 0) < 0) {
    *error = "aac: cannot allocate the sample frame";
    return false;
  }
  return true;
}

bool AacSource::EncodeNext(std::vector<std::vector<uint8_t>>* frames, std::string* error) {
  frames->clear();
  // The encoder may still hold the buffer it was sent last time; this gives the frame its own
  // buffer before it is overwritten.
  if (av_frame_make_writable(frame_) < 0) {
    *error = "aac: frame not writable";
    return false;
  }
  // Phase advance per sample: a 1000 Hz tone at 48000 Hz gives about 0.1309 radians. The amplitude
  // is 0.3.
  const double step = 2.0 * M_PI * toneHz_ / ctx_->sample_rate;
  for (int c = 0; c < ctx_->ch_layout.nb_channels; ++c) {
    float* out = reinterpret_cast<float*>(frame_->data[c]);
    for (int i = 0; i < frameSamples_; ++i)
      out[i] = static_cast<float>(0.3 * std::sin(step * static_cast<double>(samples_ + i)));
  }
  // The time base is 1/sampleRate, so pts counts samples: with 1024-sample frames the second frame
  // has pts 1024.
  frame_->pts = samples_;
  samples_ += frameSamples_;
  if (avcodec_send_frame(ctx_, frame_) < 0) {
    *error = "aac: send_frame failed";
    return false;
  }
  // At most 16 packets per call; EAGAIN means the encoder wants more input, and any packets left
  // come out on later calls.
  for (int guard = 0; guard < 16; ++guard) {
    int r = avcodec_receive_packet(ctx_, pkt_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      *error = "aac: receive_packet failed";
      return false;
    }
    frames->emplace_back(pkt_->data, pkt_->data + pkt_->size);
    av_packet_unref(pkt_);
  }
  return true;
}

// Two lower-case hex digits per extradata byte, for example 0x11 0x90 gives "1190".
std::string AacSource::ConfigHex() const {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < ctx_->extradata_size; ++i) {
    out += hex[ctx_->extradata[i] >> 4];
    out += hex[ctx_->extradata[i] & 15];
  }
  return out;
}
