#include "peers/device/test_pattern.h"

#include <cmath>
#include <cstring>


extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// White, yellow, cyan, green, magenta, red, blue, black at full strength.
constexpr uint8_t kBarRgb[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

uint8_t Round(double v) { return static_cast<uint8_t>(std::lround(v < 0 ? 0 : v > 255 ? 255 : v)); }

}  // namespace

void PatternBars(const PatternStyle& style, BarYuv out[8]) {
  const bool bt709 = style.matrix == ColorMatrix::Bt709;
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  const double yScale = style.fullRange ? 255 : 219, cScale = style.fullRange ? 255 : 224;
  const double yOffset = style.fullRange ? 0 : 16;
  for (int i = 0; i < 8; ++i) {
    const double r = kBarRgb[i][0] / 255.0, g = kBarRgb[i][1] / 255.0, b = kBarRgb[i][2] / 255.0;
    const double y = kr * r + kg * g + kb * b;
    out[i] = BarYuv{Round(yOffset + yScale * y), Round(128 + cScale * (b - y) / (2 * (1 - kb))),
                    Round(128 + cScale * (r - y) / (2 * (1 - kr)))};
  }
}

void DrawTestPattern(AVFrame* f, int64_t n, const PatternStyle& style) {
  const int w = f->width, h = f->height;
  const int shift = static_cast<int>((n * 4) % w);
  BarYuv bars[8];
  PatternBars(style, bars);
  const uint8_t white = bars[0].y, black = bars[7].y;
  std::vector<uint8_t> rowY(w), rowU(w / 2), rowV(w / 2);
  for (int x = 0; x < w; ++x) {
    const BarYuv& c = bars[((x + shift) % w) * 8 / w];
    rowY[x] = c.y;
    if (x % 2 == 0) {
      rowU[x / 2] = c.u;
      rowV[x / 2] = c.v;
    }
  }
  const int side = w / 8;
  const int travel = h - side > 0 ? h - side : 1;
  const int top = static_cast<int>((n * 8) % travel);
  const int left = (w - side) / 2;
  for (int y = 0; y < h; ++y) {
    uint8_t* line = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    std::memcpy(line, rowY.data(), w);
    if (y >= top && y < top + side) std::memset(line + left, white, side);
  }
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* u = f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1];
    uint8_t* v = f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2];
    std::memcpy(u, rowU.data(), w / 2);
    std::memcpy(v, rowV.data(), w / 2);
    if (y * 2 >= top && y * 2 < top + side) {
      std::memset(u + left / 2, 128, side / 2);
      std::memset(v + left / 2, 128, side / 2);
    }
  }
}

bool EncodePatternPng(int width, int height, int64_t n, std::vector<uint8_t>* png,
                      std::string* error) {
  bool ok = false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* yuv = av_frame_alloc();
  AVFrame* rgb = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height,
                                   AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
  do {
    if (!ctx || !yuv || !rgb || !pkt || !sws) {
      *error = "png: cannot allocate the encoder";
      break;
    }
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    ctx->time_base = AVRational{1, 1};
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
      *error = "png: cannot open the encoder";
      break;
    }
    yuv->format = AV_PIX_FMT_YUV420P;
    rgb->format = AV_PIX_FMT_RGB24;
    yuv->width = rgb->width = width;
    yuv->height = rgb->height = height;
    if (av_frame_get_buffer(yuv, 0) < 0 || av_frame_get_buffer(rgb, 0) < 0) {
      *error = "png: cannot allocate pictures";
      break;
    }
    DrawTestPattern(yuv, n);
    sws_scale(sws, yuv->data, yuv->linesize, 0, height, rgb->data, rgb->linesize);
    if (avcodec_send_frame(ctx, rgb) < 0 || avcodec_receive_packet(ctx, pkt) < 0) {
      *error = "png: encoding failed";
      break;
    }
    png->assign(pkt->data, pkt->data + pkt->size);
    ok = true;
  } while (false);
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&rgb);
  av_frame_free(&yuv);
  avcodec_free_context(&ctx);
  return ok;
}
