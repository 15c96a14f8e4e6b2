// The update board's picture: the background strip, the bar's fill up to the fraction, the glow
// that runs along the fill, the close button in its state and the two labels, composed into one
// premultiplied ARGB image for the layered window. Pure functions; the window (update_board.h)
// owns the state and calls them on every paint.
//
//   BoardImages im = LoadBoardImages();            // PNGs built into the program
//   GlowState glow;                                 // starts at the bar's left end
//   BoardFrame f{fraction, StepGlow(glow, fraction), buttonState, labels};
//   std::vector<uint32_t> argb = ComposeBoard(im, f);
#pragma once
#include <cstdint>
#include <vector>

// An image as straight (not premultiplied) 0xAARRGGBB pixels, rows from the top.
struct BoardImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// Where the parts sit on the 454 x 66 background.
constexpr int kProgressX = 36, kProgressY = 34;
constexpr int kGlowX = 36, kGlowY = 35;
constexpr int kCloseButtonX = 427, kCloseButtonY = 6;
// States of the close button: the four strips of its image, top to bottom.
enum ButtonState { kButtonNormal = 0, kButtonHover = 1, kButtonPressed = 2, kButtonDisabled = 3 };

// The glow's run along the fill: its start and current x, and its size.
struct GlowState {
  int startX = kGlowX, currentX = kGlowX, y = kGlowY;
  int width = 69, height = 17;
};
struct GlowDraw {
  bool draw = false;
  int x = 0, width = 0;  // the glow's left part, width pixels, at (x, GlowState::y)
};

// The fill's width for a fraction of the bar: the fraction times the bar's width, rounded to the
// nearest integer (halves to even); 0 for fractions at or below 0.
int ProgressFillWidth(float fraction, int progressWidth);
// One step of the glow (one paint): nothing while the fill is narrower than the glow; else the
// glow moves 3 pixels right, wraps to its start once it reaches the fill's end, and is cut so that
// it stops one pixel before the fill's end.
GlowDraw StepGlow(GlowState& glow, float fraction, int progressX, int progressWidth);
// The source strip of the close button for its state (disabled wins).
int ButtonStrip(int mouseState, bool enabled);

struct BoardLayer {
  const BoardImage* image = nullptr;
  int x = 0, y = 0;
};
struct BoardFrame {
  float fraction = 0;        // 0 to 1
  GlowDraw glow;
  bool buttonVisible = true;
  int buttonStrip = kButtonNormal;
  std::vector<BoardLayer> labels;  // drawn whole, over everything else
};
struct BoardImages {
  BoardImage background, progress, button, glow;
};

// The board's picture, background.width x background.height premultiplied ARGB; empty without a
// background (nothing is pushed then). Each part is drawn only when its image exists.
std::vector<uint32_t> ComposeBoard(const BoardImages& images, const BoardFrame& frame);
// Draws the part (sx, sy, w, h) of a straight-alpha image at (dx, dy) over a premultiplied
// canvas, clipped to both.
void BlendImage(std::vector<uint32_t>& canvas, int canvasWidth, int canvasHeight, const BoardImage& image, int sx, int sy,
                int w, int h, int dx, int dy);
