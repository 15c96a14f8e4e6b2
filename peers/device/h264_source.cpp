/*
 * Encodes the test pattern to H.264 with libx264 and hands out NAL units without start codes. Open
 * sets up the encoder, takes SPS and PPS from its out-of-band extradata and allocates the reused
 * picture; it must succeed before the other methods are called. EncodeNext draws picture next_,
 * feeds it to the encoder and drains the ready packets, putting the saved SPS and PPS in front of
 * any IDR that lacks them. SplitAnnexB splits both the extradata and each packet.
 */
#include "peers/device/h264_source.h"

#include "peers/device/picture_stamp.h"
#include "peers/device/test_pattern.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/base64.h>
#include <libavutil/opt.h>
}

// Bytes before the first start code are dropped, and zero bytes before each start code are
// trimmed. For example, 00 00 00 01 67 AA 00 00 01 68 BB gives {67 AA} and {68 BB}. Input with no
// start code gives no units.
std::vector<NalUnit> SplitAnnexB(const uint8_t* d, size_t size) {
  std::vector<NalUnit> nals;
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= size) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && d[end - 1] == 0) --end;  // zero byte of a 4-byte start code
        nals.emplace_back(d + start, d + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // The start < size test keeps data that ends in a start code from adding an empty unit.
  if (start != SIZE_MAX && start < size) nals.emplace_back(d + start, d + size);
  return nals;
}

// The FFmpeg free functions take null pointers, so this also runs after a failed Open or with no
// Open at all.
H264Source::~H264Source() {
  av_packet_free(&pkt_);
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

bool H264Source::Open(int width, int height, int fps, int bitrate, std::string* error, const PatternStyle& style) {
  style_ = style;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    *error = "libx264 encoder not available";
    return false;
  }
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  pkt_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !pkt_) {
    *error = "h264: out of memory";
    return false;
  }
  ctx_->width = width;
  ctx_->height = height;
  ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx_->time_base = AVRational{1, fps};
  ctx_->framerate = AVRational{fps, 1};
  // For example, at 30 fps there is a key frame every 30 pictures.
  ctx_->gop_size = fps;  // a key frame every second: quick joining
  ctx_->max_b_frames = 0;
  ctx_->bit_rate = bitrate;
  ctx_->thread_count = 2;
  if (style.matrix != ColorMatrix::Unspecified) {
    const bool bt709 = style.matrix == ColorMatrix::Bt709;
    ctx_->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    ctx_->color_primaries = bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    ctx_->color_trc = bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
  }
  ctx_->color_range = style.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  // Parameter sets out of band for the SDP; they are put back in band before each IDR below.
  ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(ctx_->priv_data, "preset", "ultrafast", 0);
  av_opt_set(ctx_->priv_data, "tune", "zerolatency", 0);
  av_opt_set(ctx_->priv_data, "profile", "baseline", 0);
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    *error = "h264: cannot open libx264";
    return false;
  }
  // The NAL type is the low 5 bits of the first byte: 7 is SPS and 8 is PPS. If a type appears
  // more than once, the last one is kept.
  for (const NalUnit& nal : SplitAnnexB(ctx_->extradata, ctx_->extradata_size)) {
    if (nal.empty()) continue;
    if ((nal[0] & 0x1F) == 7) sps_ = nal;
    if ((nal[0] & 0x1F) == 8) pps_ = nal;
  }
  // At least 4 bytes are needed because ProfileLevelId reads SPS bytes 1 to 3.
  if (sps_.size() < 4 || pps_.empty()) {
    *error = "h264: encoder gave no parameter sets";
    return false;
  }
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = width;
  frame_->height = height;
  if (av_frame_get_buffer(frame_, 0) < 0) {
    *error = "h264: cannot allocate the picture";
    return false;
  }
  return true;
}

bool H264Source::EncodeNext(std::vector<NalUnit>* nals, std::string* error, int64_t stamp,
                            ScreenOrientation screen) {
  nals->clear();
  // The encoder may still hold the previous picture's buffers; if so, make_writable gives the
  // frame new ones before drawing.
  if (av_frame_make_writable(frame_) < 0) {
    *error = "h264: picture not writable";
    return false;
  }
  DrawTestPattern(frame_, next_, style_, screen);
  if (stamp >= 0) DrawPictureNumber(frame_->data, frame_->linesize, frame_->width, frame_->height, stamp);
  // The pts is the picture index in the time base 1/fps.
  frame_->pts = next_++;
  if (avcodec_send_frame(ctx_, frame_) < 0) {
    *error = "h264: send_frame failed";
    return false;
  }
  // Drains every packet that is ready, at most 16. EAGAIN means the encoder wants another picture
  // first.
  for (int guard = 0; guard < 16; ++guard) {
    int r = avcodec_receive_packet(ctx_, pkt_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      *error = "h264: receive_packet failed";
      return false;
    }
    bool hasIdr = false, hasSps = false;
    std::vector<NalUnit> units = SplitAnnexB(pkt_->data, pkt_->size);
    for (const NalUnit& n : units) {
      if (n.empty()) continue;
      hasIdr |= (n[0] & 0x1F) == 5;
      hasSps |= (n[0] & 0x1F) == 7;
    }
    // Type 5 is an IDR. With the global header flag, libx264 leaves the parameter sets out of the
    // packets, so they are added here.
    if (hasIdr && !hasSps) {
      nals->push_back(sps_);
      nals->push_back(pps_);
    }
    for (NalUnit& n : units)
      if (!n.empty()) nals->push_back(std::move(n));
    av_packet_unref(pkt_);
  }
  return true;
}

std::string H264Source::SpropParameterSets() const {
  auto b64 = [](const NalUnit& n) {
    std::string out(AV_BASE64_SIZE(n.size()), '\0');
    av_base64_encode(&out[0], static_cast<int>(out.size()), n.data(), static_cast<int>(n.size()));
    // The AV_BASE64_SIZE buffer includes room for the terminating null; the string is cut at the
    // first null.
    out.resize(out.find('\0') == std::string::npos ? out.size() : out.find('\0'));
    return out;
  };
  return b64(sps_) + "," + b64(pps_);
}

std::string H264Source::ProfileLevelId() const {
  char text[8];
  // Formats profile, constraint flags and level, which come after the NAL header byte. For
  // example, bytes 0x42, 0xC0 and 0x1E give "42C01E".
  std::snprintf(text, sizeof text, "%02X%02X%02X", sps_[1], sps_[2], sps_[3]);
  return text;
}
