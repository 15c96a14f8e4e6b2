// The moving picture the device shows: colour bars sliding sideways and a white square
// travelling down, so every picture differs from the one before, under a sign in the middle that
// says which way is up: a black triangle pointing to the top of the screen, as wide as it is
// high, above the letters "UP", on a white card.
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

// How the device's screen lies in its stream. The player shows the stream as it comes in its
// landscape window and turned a quarter clockwise in its portrait window, so a device whose
// screen stands upright (portrait) sends it turned a quarter counter-clockwise in a stream of
// the same landscape shape.
enum class ScreenOrientation { Landscape, Portrait };

// Draws picture n of the screen into a YUV 4:2:0 (AV_PIX_FMT_YUV420P) frame (the stream's
// picture), coded as the style says. Portrait: the screen is frame height x frame width.
void DrawTestPattern(AVFrame* frame, int64_t n, const PatternStyle& style = {},
                     ScreenOrientation screen = ScreenOrientation::Landscape);
// The PNG bytes of picture n of a screen of width x height, as the screen stands (a screenshot).
bool EncodePatternPng(int width, int height, int64_t n, std::vector<uint8_t>* png,
                      std::string* error);
