/*
 * Checks ComputePresentLayout against hand-worked rows. Each row gives whether the picture is
 * turned, its destination, the centre it turns around (measured from the destination's top-left)
 * and the rectangle it finally covers. A second test turns the destination's corners itself and
 * requires them to land on that rectangle within a pixel.
 */
#include "player/window/present_geometry.h"

#include <gtest/gtest.h>

namespace {

// One input with its expected layout; the name labels any failure.
struct Row {
  const char* name;
  PresentInput in;
  bool turned;
  RECT dest;
  POINT center;
  RECT videoRect;
};

// Compares all four edges, so a one-pixel shift on any side fails the row.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(PresentGeometry, TurnStretchAndLetterbox) {
  const Row rows[] = {
      {"maximised and turned: letterboxed, aspect kept",
       {1920, 1040, 720, 1280, true, false, true}, true, {440, -404, 1480, 1444}, {520, 924}, {36, 0, 1884, 1040}},
      {"maximised, not turned: stretched over the area",
       {1920, 1040, 720, 1280, true, true, false}, false, {0, 0, 1920, 1040}, {960, 520}, {0, 0, 1920, 1040}},
      {"maximised ignores the portrait shape",
       {1920, 1040, 720, 1280, true, true, true}, true, {440, -404, 1480, 1444}, {520, 924}, {36, 0, 1884, 1040}},
      {"maximised, a tall area: the picture's width fills it",
       {400, 1000, 720, 1280, true, false, true}, true, {87, 300, 312, 700}, {112, 200}, {0, 387, 400, 612}},
      {"landscape window, not turned: stretched",
       {798, 476, 720, 1280, false, false, true}, false, {0, 0, 798, 476}, {399, 238}, {0, 0, 798, 476}},
      {"portrait window: turned around (W / 2, W / 2), filling the area",
       {478, 796, 720, 1280, false, true, false}, true, {0, 0, 796, 478}, {239, 239}, {0, 0, 478, 796}},
      {"an empty area stays empty", {0, 0, 720, 1280, false, false, false}, false, {0, 0, 0, 0}, {0, 0}, {0, 0, 0, 0}},
  };
  // Every field is checked on its own and the rectangles are printed, so a failing row shows
  // exactly what differs.
  for (const Row& r : rows) {
    PresentLayout l = ComputePresentLayout(r.in);
    EXPECT_EQ(l.turned, r.turned) << r.name;
    EXPECT_TRUE(Same(l.dest, r.dest)) << r.name << ": dest " << l.dest.left << "," << l.dest.top << ","
                                      << l.dest.right << "," << l.dest.bottom;
    EXPECT_EQ(l.center.x, r.center.x) << r.name;
    EXPECT_EQ(l.center.y, r.center.y) << r.name;
    EXPECT_TRUE(Same(l.videoRect, r.videoRect))
        << r.name << ": video rect " << l.videoRect.left << "," << l.videoRect.top << "," << l.videoRect.right
        << "," << l.videoRect.bottom;
  }
}

// A picture turned around its destination's centre covers exactly the recorded rectangle.
TEST(PresentGeometry, TheTurnedDestinationLandsOnTheVideoRect) {
  // Only inputs that the table above (or a similar shape) shows as turned, since the check asserts
  // turned.
  for (PresentInput in : {PresentInput{1920, 1040, 720, 1280, true, false, true},
                          PresentInput{1366, 700, 1280, 720, true, false, true},
                          PresentInput{478, 796, 720, 1280, false, true, false}}) {
    PresentLayout l = ComputePresentLayout(in);
    ASSERT_TRUE(l.turned);
    // Turning (x, y) by 90 degrees clockwise around c gives (c.x - (y - c.y), c.y + (x - c.x)).
    const double cx = l.dest.left + l.center.x, cy = l.dest.top + l.center.y;
    auto turn = [&](double x, double y) { return std::pair<double, double>(cx - (y - cy), cy + (x - cx)); };
    // For the first input, cx = 440 + 520 = 960 and cy = -404 + 924 = 520; (440, -404) turns to
    // (1884, 0) and (1480, 1444) to (36, 1040), giving {36, 0, 1884, 1040}.
    auto [x1, y1] = turn(l.dest.left, l.dest.top);
    auto [x2, y2] = turn(l.dest.right, l.dest.bottom);
    // Min and max are needed because the turn swaps which corner ends up leftmost and topmost; the
    // 1.0 tolerance absorbs integer rounding.
    EXPECT_NEAR(std::min(x1, x2), l.videoRect.left, 1.0);
    EXPECT_NEAR(std::max(x1, x2), l.videoRect.right, 1.0);
    EXPECT_NEAR(std::min(y1, y2), l.videoRect.top, 1.0);
    EXPECT_NEAR(std::max(y1, y2), l.videoRect.bottom, 1.0);
  }
}

}  // namespace
