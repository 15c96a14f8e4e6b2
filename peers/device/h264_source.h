// The device's video: the test pattern encoded live with libx264 (baseline, zero latency).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "peers/device/test_pattern.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

using NalUnit = std::vector<uint8_t>;

class H264Source {
 public:
  H264Source() = default;
  ~H264Source();
  H264Source(const H264Source&) = delete;
  H264Source& operator=(const H264Source&) = delete;

  // The style's colour matrix and range are also signalled in the SPS.
  bool Open(int width, int height, int fps, int bitrate, std::string* error, const PatternStyle& style = {});
  // Encodes the next picture; *nals gets the NAL units of its access unit (no start codes),
  // with SPS and PPS in front of every IDR picture so a receiver can join at any key frame.
  // The screen lies in the picture as `screen` says; a `stamp` of 0 or more is written into the
  // picture's top left corner (DrawPictureNumber).
  bool EncodeNext(std::vector<NalUnit>* nals, std::string* error, int64_t stamp = -1,
                  ScreenOrientation screen = ScreenOrientation::Landscape);
  int64_t PictureIndex() const { return next_; }  // index of the next picture

  // SDP "sprop-parameter-sets" (base64 SPS "," base64 PPS) and "profile-level-id" (6 hex digits).
  std::string SpropParameterSets() const;
  std::string ProfileLevelId() const;

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;
  PatternStyle style_;
  int64_t next_ = 0;
  NalUnit sps_, pps_;
};

// Splits Annex B bytes (start-code separated) into NAL units.
std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size);
