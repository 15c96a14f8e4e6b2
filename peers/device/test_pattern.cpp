#include "peers/device/test_pattern.h"

#include <algorithm>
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

namespace {

// The planes of one YUV 4:2:0 picture.
struct Planes {
  uint8_t* data[3];
  int linesize[3];
  int width, height;
};

// Letters of the sign, 5 x 7 cells, one row per byte, bit 4 the leftmost cell.
constexpr uint8_t kLetterU[7] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
constexpr uint8_t kLetterP[7] = {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10};

void FillLuma(const Planes& p, int x, int y, int w, int h, uint8_t value) {
  for (int row = y; row < y + h; ++row)
    std::memset(p.data[0] + static_cast<ptrdiff_t>(row) * p.linesize[0] + x, value, w);
}

void DrawLetter(const Planes& p, const uint8_t (&letter)[7], int x, int y, int cell, uint8_t ink) {
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col)
      if (letter[row] & (0x10 >> col)) FillLuma(p, x + col * cell, y + row * cell, cell, cell, ink);
}

void DrawBarsAndSquare(const Planes& p, int64_t n, const BarYuv bars[8]) {
  const int w = p.width, h = p.height;
  const int shift = static_cast<int>((n * 4) % w);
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
    uint8_t* line = p.data[0] + static_cast<ptrdiff_t>(y) * p.linesize[0];
    std::memcpy(line, rowY.data(), w);
    if (y >= top && y < top + side) std::memset(line + left, bars[0].y, side);
  }
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* u = p.data[1] + static_cast<ptrdiff_t>(y) * p.linesize[1];
    uint8_t* v = p.data[2] + static_cast<ptrdiff_t>(y) * p.linesize[2];
    std::memcpy(u, rowU.data(), w / 2);
    std::memcpy(v, rowV.data(), w / 2);
    if (y * 2 >= top && y * 2 < top + side) {
      std::memset(u + left / 2, 128, side / 2);
      std::memset(v + left / 2, 128, side / 2);
    }
  }
}

// The card in the middle, half as wide as the screen's shorter side: a triangle pointing to the
// top, its base as long as its height, whose inside holds the screen's centre, and "UP" below it.
void DrawSign(const Planes& p, const BarYuv& white, const BarYuv& black) {
  const int side = std::min(p.width, p.height) / 2 & ~1;
  const int left = (p.width - side) / 2 & ~1, top = (p.height - side) / 2 & ~1;
  FillLuma(p, left, top, side, side, white.y);
  for (int y = top / 2; y < (top + side) / 2; ++y) {
    std::memset(p.data[1] + static_cast<ptrdiff_t>(y) * p.linesize[1] + left / 2, white.u, side / 2);
    std::memset(p.data[2] + static_cast<ptrdiff_t>(y) * p.linesize[2] + left / 2, white.v, side / 2);
  }
  const int middle = left + side / 2, triangle = side / 2, apex = top + side * 3 / 20;
  for (int row = 0; row < triangle; ++row) FillLuma(p, middle - (row + 1) / 2, apex + row, row + 1, 1, black.y);
  const int cell = side / 40;
  if (cell < 1) return;  // too small for letters
  const int textLeft = middle - 11 * cell / 2, textTop = apex + triangle + side / 20;
  DrawLetter(p, kLetterU, textLeft, textTop, cell, black.y);
  DrawLetter(p, kLetterP, textLeft + 6 * cell, textTop, cell, black.y);
}

void DrawScreen(const Planes& p, int64_t n, const PatternStyle& style) {
  BarYuv bars[8];
  PatternBars(style, bars);
  DrawBarsAndSquare(p, n, bars);
  DrawSign(p, bars[0], bars[7]);
}

// Stream pixel (x, y) shows screen pixel (H - 1 - y, x), H the stream's height: turned a quarter
// counter-clockwise, the screen's top along the stream's left edge.
void TurnIntoStream(const Planes& screen, const Planes& stream) {
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane ? stream.width / 2 : stream.width, h = plane ? stream.height / 2 : stream.height;
    for (int y = 0; y < h; ++y) {
      uint8_t* out = stream.data[plane] + static_cast<ptrdiff_t>(y) * stream.linesize[plane];
      const uint8_t* in = screen.data[plane] + (h - 1 - y);
      for (int x = 0; x < w; ++x) out[x] = in[static_cast<ptrdiff_t>(x) * screen.linesize[plane]];
    }
  }
}

}  // namespace

void DrawTestPattern(AVFrame* f, int64_t n, const PatternStyle& style, ScreenOrientation screen) {
  const Planes stream{{f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]},
                      f->width, f->height};
  if (screen == ScreenOrientation::Landscape) {
    DrawScreen(stream, n, style);
    return;
  }
  // The upright screen, drawn apart and then turned into the stream's picture.
  const int w = f->height, h = f->width;
  thread_local std::vector<uint8_t> buffer;
  buffer.resize(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* y = buffer.data();
  const Planes upright{{y, y + w * h, y + w * h + w * h / 4}, {w, w / 2, w / 2}, w, h};
  DrawScreen(upright, n, style);
  TurnIntoStream(upright, stream);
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
