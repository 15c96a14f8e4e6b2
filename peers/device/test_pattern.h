// The moving picture the device shows: colour bars sliding sideways and a white square
// travelling down, so every picture differs from the one before.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AVFrame;

// How the pattern's colours are coded, and what the stream says about them.
enum class ColorMatrix { Unspecified, Bt601, Bt709 };
struct PatternStyle {
  ColorMatrix matrix = ColorMatrix::Unspecified;  // Unspecified: coded as BT.601, nothing signalled
  bool fullRange = false;                         // 0-255 instead of 16-235 (luma)
};

// The eight bars (white, yellow, cyan, green, magenta, red, blue, black) coded as the style says,
// as Y, Cb, Cr.
struct BarYuv {
  uint8_t y, u, v;
};
void PatternBars(const PatternStyle& style, BarYuv out[8]);

// Draws picture n into a YUV 4:2:0 (AV_PIX_FMT_YUV420P) frame, coded as the style says.
void DrawTestPattern(AVFrame* frame, int64_t n, const PatternStyle& style = {});
// The PNG bytes of picture n at width x height.
bool EncodePatternPng(int width, int height, int64_t n, std::vector<uint8_t>* png,
                      std::string* error);
