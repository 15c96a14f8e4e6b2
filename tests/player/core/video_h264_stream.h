// H.264 streams made in the test with libx264, cut into NAL units as the RTSP module hands them
// to the video module, and their reference decode done directly with libavcodec.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/base64.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace videotest {

using Bytes = std::vector<uint8_t>;

// One access unit: its NAL units without start codes.
struct AccessUnit {
  std::vector<Bytes> nals;
};

// A decoded picture, planes packed (rows of exactly width and width / 2 bytes).
struct Picture {
  int width = 0, height = 0;
  Bytes planes[3];
};

// NAL units of Annex B bytes.
inline std::vector<Bytes> SplitAnnexB(const uint8_t* d, size_t size) {
  std::vector<Bytes> nals;
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= size) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && d[end - 1] == 0) --end;
        nals.emplace_back(d + start, d + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX && start < size) nals.emplace_back(d + start, d + size);
  return nals;
}

inline Bytes WithStartCode(const Bytes& nal) {
  Bytes out = {0, 0, 0, 1};
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

// Draws a picture that differs from the ones before: a moving gradient and a moving block.
inline void DrawPicture(AVFrame* f, int n) {
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      const bool block = ((x - 3 * n) / 16) % 4 == 0 && ((y + 2 * n) / 16) % 3 == 1;
      f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(block ? 235 : (x + y + 5 * n) & 0xFF);
    }
  for (int y = 0; y < f->height / 2; ++y)
    for (int x = 0; x < f->width / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>((x * 2 + n) & 0xFF);
      f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>((y * 3 + 7 * n) & 0xFF);
    }
}

// Encodes `count` pictures at width x height (IDR every `gop` pictures, SPS and PPS in band in
// front of each). False when libx264 is missing or fails.
inline bool EncodeStream(int width, int height, int count, int gop, std::vector<AccessUnit>* units,
                         std::string* sprop = nullptr) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  bool ok = ctx && frame && pkt;
  if (ok) {
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 30};
    ctx->framerate = AVRational{30, 1};
    ctx->gop_size = gop;
    ctx->max_b_frames = 0;
    ctx->bit_rate = 400000;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    ok = avcodec_open2(ctx, codec, nullptr) >= 0;
  }
  if (ok) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  Bytes sps, pps;
  auto take = [&](bool flush) {
    for (int guard = 0; guard < 64; ++guard) {
      const int r = avcodec_receive_packet(ctx, pkt);
      if (r < 0) return r == AVERROR(EAGAIN) || (flush && r == AVERROR_EOF);
      AccessUnit unit;
      unit.nals = SplitAnnexB(pkt->data, static_cast<size_t>(pkt->size));
      for (const Bytes& n : unit.nals) {
        if (!n.empty() && (n[0] & 0x1F) == 7 && sps.empty()) sps = n;
        if (!n.empty() && (n[0] & 0x1F) == 8 && pps.empty()) pps = n;
      }
      units->push_back(unit);
      av_packet_unref(pkt);
    }
    return false;
  };
  for (int n = 0; ok && n < count; ++n) {
    ok = av_frame_make_writable(frame) >= 0;
    if (!ok) break;
    DrawPicture(frame, n);
    frame->pts = n;
    ok = avcodec_send_frame(ctx, frame) >= 0 && take(false);
  }
  if (ok) ok = avcodec_send_frame(ctx, nullptr) >= 0 && take(true);
  if (ok && sprop != nullptr) {
    auto b64 = [](const Bytes& n) {
      std::string out(AV_BASE64_SIZE(n.size()), '\0');
      av_base64_encode(&out[0], static_cast<int>(out.size()), n.data(), static_cast<int>(n.size()));
      return std::string(out.c_str());
    };
    *sprop = b64(sps) + "," + b64(pps);
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return ok && static_cast<int>(units->size()) == count;
}

inline Picture CopyPicture(const AVFrame* f) {
  Picture p;
  p.width = f->width;
  p.height = f->height;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? f->width : (f->width + 1) / 2;
    const int h = plane == 0 ? f->height : (f->height + 1) / 2;
    p.planes[plane].resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      std::memcpy(&p.planes[plane][static_cast<size_t>(y) * w], f->data[plane] + y * f->linesize[plane],
                  static_cast<size_t>(w));
  }
  return p;
}

// Decodes Annex B access units directly with libavcodec, one packet per unit.
class ReferenceDecoder {
 public:
  ReferenceDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok_ = ctx_ && avcodec_open2(ctx_, codec, nullptr) >= 0;
    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    ok_ = ok_ && frame_ && pkt_;
  }
  ~ReferenceDecoder() {
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  ReferenceDecoder(const ReferenceDecoder&) = delete;
  ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;
  bool ok() const { return ok_; }

  // Decodes one unit of Annex B bytes; its pictures are appended to *out.
  bool Decode(const Bytes& annexB, std::vector<Picture>* out) {
    if (!ok_) return false;
    Bytes padded = annexB;
    padded.resize(annexB.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt_->data = padded.data();
    pkt_->size = static_cast<int>(annexB.size());
    const int r = avcodec_send_packet(ctx_, pkt_);
    pkt_->data = nullptr;
    pkt_->size = 0;
    if (r < 0) return false;
    for (int guard = 0; guard < 64; ++guard) {
      if (avcodec_receive_frame(ctx_, frame_) < 0) break;
      out->push_back(CopyPicture(frame_));
      av_frame_unref(frame_);
    }
    return true;
  }
  bool Decode(const AccessUnit& unit, std::vector<Picture>* out) {
    Bytes annexB;
    for (const Bytes& n : unit.nals) {
      const Bytes withCode = WithStartCode(n);
      annexB.insert(annexB.end(), withCode.begin(), withCode.end());
    }
    return Decode(annexB, out);
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;
  bool ok_ = false;
};

}  // namespace videotest

namespace videotest {

// Decodes an Annex B elementary stream file with libavcodec's parser and decoder and hands each
// picture to `take` in display order; stops early when `take` returns false. False when the file
// cannot be read or the decoder refuses part of it.
template <typename Take>
bool DecodeAnnexBFile(const std::string& path, Take take) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  Bytes data;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) data.insert(data.end(), chunk, chunk + n);
  std::fclose(file);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  bool ok = parser && ctx && frame && pkt && avcodec_open2(ctx, codec, nullptr) >= 0;
  bool more = true;
  auto drain = [&] {
    while (more && avcodec_receive_frame(ctx, frame) >= 0) {
      more = take(frame);
      av_frame_unref(frame);
    }
  };
  const size_t size = data.size();
  data.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  size_t pos = 0;
  for (int guard = 0; ok && more && guard < 10000000; ++guard) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int left = static_cast<int>(size - pos);
    const int used = av_parser_parse2(parser, ctx, &out, &outSize, left > 0 ? data.data() + pos : nullptr,
                                      left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) ok = false;
    else pos += static_cast<size_t>(used);
    if (ok && outSize > 0) {
      Bytes unit(out, out + outSize);
      unit.resize(outSize + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      pkt->data = unit.data();
      pkt->size = outSize;
      ok = avcodec_send_packet(ctx, pkt) >= 0;
      pkt->data = nullptr;
      pkt->size = 0;
      drain();
    }
    if (left <= 0 && outSize <= 0) break;
  }
  if (ok && more && avcodec_send_packet(ctx, nullptr) >= 0) drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  if (parser) av_parser_close(parser);
  return ok;
}

}  // namespace videotest
