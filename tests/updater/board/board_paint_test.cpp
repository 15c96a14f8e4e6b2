/*
 * Checks the updater board's drawing without a window: how a fraction becomes the bar's fill
 * width, how the glow steps along the fill and wraps back, which strip of the close button's image
 * shows, and how ComposeBoard layers background, fill, glow, button and labels into one 454 by 66
 * ARGB picture. StepGlow keeps its position in a GlowState between calls, so the glow tests reuse
 * one state across steps. The image tests use flat-coloured images, so each pixel names the part
 * drawn on top there.
 */
#include "updater/board_paint.h"

#include <gtest/gtest.h>

#include "updater/board_images.h"

namespace {

// The bar is 385 wide, so 0.25 gives 96.25 and rounds to 96, while negative fractions give no
// fill.
TEST(BoardPaint, FillWidthIsTheRoundedShareOfTheBar) {
  struct Row {
    float fraction;
    int width;
  } rows[] = {{0.25f, 96}, {0.0f, 0}, {-0.5f, 0}, {1.0f, 385}, {0.5f, 192} /* 192.5: halves to even */,
              {0.125f, 48} /* 48.125 */, {0.0013f, 1} /* 0.5005 */};
  for (const Row& r : rows) EXPECT_EQ(r.width, ProgressFillWidth(r.fraction, 385)) << r.fraction;
}

TEST(BoardPaint, GlowRunsAlongAFillOf200AndWrapsToTheStart) {
  GlowState g;
  // 200/385 of 385 gives a fill of 200 pixels, so the fill ends at 36 + 200 = 236.
  const float fraction = 200.0f / 385;
  std::vector<GlowDraw> steps;
  // 68 steps cover the 66 positions along the fill, the wrap back to 36, and one more step past
  // it.
  for (int i = 0; i < 68; ++i) steps.push_back(StepGlow(g, fraction, 36, 385));
  // 39, 42, ..., 234: 66 steps, then 36 again (237 is not below the fill's end 236), then 39.
  for (int i = 0; i < 66; ++i) {
    int x = 39 + 3 * i;
    ASSERT_TRUE(steps[i].draw) << x;
    EXPECT_EQ(x, steps[i].x);
    // From x 167 on the glow is cut so that its right edge stays at 235.
    EXPECT_EQ(x >= 167 ? 235 - x : 69, steps[i].width) << x;
  }
  EXPECT_EQ(36, steps[66].x);
  EXPECT_EQ(69, steps[66].width);
  EXPECT_EQ(39, steps[67].x);
}

// The glow is 69 wide: a fill of 68.9 still draws nothing, and a fill of 69 or more draws.
TEST(BoardPaint, NoGlowOnAFillNarrowerThanTheGlow) {
  struct Row {
    float fill;
    bool draw;
  } rows[] = {{0, false}, {68, false}, {68.9f, false}, {69, true}, {385, true}};
  for (const Row& r : rows) {
    GlowState g;
    GlowDraw d = StepGlow(g, r.fill / 385, 36, 385);
    EXPECT_EQ(r.draw, d.draw) << r.fill;
    EXPECT_EQ(r.draw ? 39 : 36, g.currentX) << "the glow stands still without drawing";
  }
}

// Mouse states 0, 1 and 2 pick their own strip, a disabled button always gets strip 3, and an
// unknown state such as 7 falls back to strip 0.
TEST(BoardPaint, ButtonStripFollowsThePointerUnlessDisabled) {
  struct Row {
    int mouse;
    bool enabled;
    int strip;
  } rows[] = {{0, true, 0}, {1, true, 1}, {2, true, 2}, {1, false, 3}, {2, false, 3}, {7, true, 0}};
  for (const Row& r : rows) EXPECT_EQ(r.strip, ButtonStrip(r.mouse, r.enabled)) << r.mouse << r.enabled;
}

BoardImage Solid(int w, int h, uint32_t argb) { return BoardImage{w, h, std::vector<uint32_t>(size_t(w) * h, argb)}; }

// Synthetic images of plain colours, so each part can be told apart in the picture.
BoardImages Plain() {
  // The glow is half transparent white, so where it lies over the fill the picture shows a lighter
  // green.
  BoardImages im;
  im.background = Solid(454, 66, 0xFF102030);
  im.progress = Solid(385, 17, 0xFF20C060);
  im.glow = Solid(69, 17, 0x80FFFFFF);
  im.button = Solid(21, 84, 0);
  const uint32_t strips[4] = {0xFF0000A0, 0xFF00A000, 0xFFA00000, 0xFF505050};
  // Each of the button's four strips is 21 rows of one colour, so y / 21 picks the strip.
  for (int y = 0; y < 84; ++y)
    for (int x = 0; x < 21; ++x) im.button.pixels[size_t(y) * 21 + x] = strips[y / 21];
  return im;
}

// Rows are 454 wide, the background's width, which is also the width of the composed picture.
uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 454 + x]; }

// The default is an empty GlowDraw, so no glow is drawn unless one is passed in.
BoardFrame Frame(float fraction, GlowDraw glow = {}, bool buttonVisible = true, int buttonStrip = kButtonNormal) {
  BoardFrame f;
  f.fraction = fraction;
  f.glow = glow;
  f.buttonVisible = buttonVisible;
  f.buttonStrip = buttonStrip;
  return f;
}

TEST(BoardPaint, ComposesBackgroundFillGlowButtonAndLabels) {
  BoardImages im = Plain();
  BoardImage label = Solid(10, 5, 0xFFFFFF00);
  struct Row {
    const char* name;
    BoardFrame frame;
    int x, y;
    uint32_t argb;
  } rows[] = {
      {"background left of the bar", Frame(0.25f), 20, 40, 0xFF102030},
      {"fill's first column", Frame(0.25f), 36, 40, 0xFF20C060},
      {"fill's last column (96 wide)", Frame(0.25f), 36 + 95, 40, 0xFF20C060},
      {"right of the fill", Frame(0.25f), 36 + 96, 40, 0xFF102030},
      {"no fill at 0", Frame(0.0f), 36, 40, 0xFF102030},
      {"fill row above the glow", Frame(0.5f, GlowDraw{true, 60, 69}), 70, 34, 0xFF20C060},
      {"glow half over the fill", Frame(0.5f, GlowDraw{true, 60, 69}), 70, 40, 0xFF90E0B0},
      {"glow cut at its width", Frame(0.5f, GlowDraw{true, 60, 10}), 70, 40, 0xFF20C060},
      {"button normal", Frame(0.0f, {}, true, 0), 430, 10, 0xFF0000A0},
      {"button pressed", Frame(0.0f, {}, true, 2), 430, 10, 0xFFA00000},
      {"button disabled", Frame(0.0f, {}, true, 3), 447, 26, 0xFF505050},
      {"button hidden", Frame(0.0f, {}, false, 1), 430, 10, 0xFF102030},
  };
  // The glow at x 60 and 69 wide covers x 70, and blending half white over the fill there gives
  // 0xFF90E0B0. With a width of 10 it stops at x 69.
  for (const Row& r : rows) {
    std::vector<uint32_t> p = ComposeBoard(im, r.frame);
    ASSERT_EQ(454u * 66, p.size());
    EXPECT_EQ(r.argb, At(p, r.x, r.y)) << r.name << std::hex << " got " << At(p, r.x, r.y);
  }
  // The 10 by 5 label at (100, 10) covers x 100 to 109 and y 10 to 14, so x 110 shows the
  // background again.
  BoardFrame f;
  f.labels.push_back(BoardLayer{&label, 100, 10});
  std::vector<uint32_t> p = ComposeBoard(im, f);
  EXPECT_EQ(0xFFFFFF00u, At(p, 100, 10));
  EXPECT_EQ(0xFFFFFF00u, At(p, 109, 14));
  EXPECT_EQ(0xFF102030u, At(p, 110, 10));
}

TEST(BoardPaint, PartsWithoutAnImageAreLeftOut) {
  BoardImages im = Plain();
  BoardFrame f = Frame(0.5f, GlowDraw{true, 40, 69});
  im.background = BoardImage();
  EXPECT_TRUE(ComposeBoard(im, f).empty()) << "nothing to push without the background";
  im = Plain();
  im.progress = BoardImage();
  std::vector<uint32_t> p = ComposeBoard(im, f);
  EXPECT_EQ(0xFF102030u, At(p, 50, 40)) << "no fill and no glow without the fill image";
  // Blending keeps to the canvas: a part hanging over the edge is clipped.
  BoardImage big = Solid(40, 40, 0xFFFFFFFF);
  f = BoardFrame();
  // The label reaches x 480 and y 90, past the 454 by 66 picture, and only its part inside the
  // picture is drawn.
  f.labels.push_back(BoardLayer{&big, 440, 50});
  p = ComposeBoard(Plain(), f);
  EXPECT_EQ(0xFFFFFFFFu, At(p, 453, 65));
}

TEST(BoardPaint, BuiltInImagesDecodeAtTheirSizes) {
  struct Row {
    int id, w, h;
  } rows[] = {{101, 454, 66}, {102, 385, 17}, {103, 385, 17}, {104, 21, 84}, {105, 69, 17}};
  for (const Row& r : rows) {
    BoardImage im = LoadPngResource(r.id);
    EXPECT_EQ(r.w, im.width) << r.id;
    EXPECT_EQ(r.h, im.height) << r.id;
    EXPECT_EQ(size_t(r.w) * r.h, im.pixels.size());
  }
  // Resource ids 101 to 105 are the board's images, and 106 loads nothing.
  EXPECT_TRUE(LoadPngResource(106).Empty());
  const unsigned char junk[] = {1, 2, 3, 4};
  EXPECT_TRUE(DecodePng(junk, sizeof junk).Empty());
  // The background is opaque inside and clear in its rounded corners.
  BoardImage bg = LoadPngResource(101);
  EXPECT_EQ(0u, bg.pixels[0] >> 24);
  EXPECT_EQ(255u, bg.pixels[size_t(30) * 454 + 200] >> 24);
}

}  // namespace
