// The parts of a rectangle that others leave uncovered: what the window copies from its kept
// picture around its live controls, and the black bars around a letterboxed picture.
#include <gtest/gtest.h>

#include "platform/ui/render.h"

namespace {

long Area(const std::vector<RECT>& rs) {
  long a = 0;
  for (const RECT& r : rs) a += RectWidth(r) * RectHeight(r);
  return a;
}

bool Covers(const std::vector<RECT>& rs, POINT p) {
  for (const RECT& r : rs)
    if (PtInRect(r, p)) return true;
  return false;
}

TEST(RectsOutside, CoverExactlyWhatNoHoleCovers) {
  const RECT area{0, 0, 800, 550};
  const struct {
    const char* name;
    std::vector<RECT> holes;
    size_t rects;  // how many rectangles the uncovered part takes
  } rows[] = {
      {"no hole", {}, 1},
      {"the video area between title and toolbar", {{1, 33, 799, 509}}, 4},
      {"a hole that fills the area", {{0, 0, 800, 550}}, 0},
      {"a hole larger than the area", {{-10, -10, 900, 600}}, 0},
      {"a band across the top", {{0, 0, 800, 100}}, 1},
      {"an empty hole", {{300, 300, 300, 300}}, 1},
      {"two holes side by side", {{100, 100, 300, 200}, {300, 150, 500, 400}}, 6},
      {"overlapping holes", {{100, 100, 400, 400}, {200, 200, 500, 500}}, 6},
      {"a hole outside the area", {{900, 0, 1000, 100}}, 1},
  };
  for (const auto& r : rows) {
    const std::vector<RECT> out = ui::RectsOutside(area, r.holes);
    EXPECT_EQ(out.size(), r.rects) << r.name;
    // Every point of the area is in exactly one of: a hole, or one returned rectangle.
    long uncovered = 0;
    for (long y = area.top; y < area.bottom; y += 7)
      for (long x = area.left; x < area.right; x += 7) {
        bool inHole = Covers(r.holes, POINT{x, y});
        int hits = 0;
        for (const RECT& o : out) hits += PtInRect(o, POINT{x, y});
        EXPECT_EQ(hits, inHole ? 0 : 1) << r.name << " at " << x << "," << y;
        uncovered += !inHole;
      }
    if (uncovered == 0) {
      EXPECT_EQ(Area(out), 0) << r.name;
    }
  }
}

}  // namespace
