// The device's sound: a sine tone encoded live with libavcodec's native AAC (LC) encoder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class AacSource {
 public:
  AacSource() = default;
  ~AacSource();
  AacSource(const AacSource&) = delete;
  AacSource& operator=(const AacSource&) = delete;

  bool Open(int sampleRate, int channels, int toneHz, std::string* error);
  // Feeds the next FrameSamples() samples; *frames gets the raw AAC frames that came out
  // (none while the encoder fills its look-ahead).
  bool EncodeNext(std::vector<std::vector<uint8_t>>* frames, std::string* error);
  int FrameSamples() const { return frameSamples_; }
  // SDP "config": the AudioSpecificConfig in hex.
  std::string ConfigHex() const;

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;
  int frameSamples_ = 1024;
  int toneHz_ = 1000;
  int64_t samples_ = 0;
};
