// Where "arrange" puts the players: the tiling of the page's column count where its cells fit,
// and cells that stay inside the work area, never smaller than a player can be and never over one
// another wherever they do not, for any column count a page sends; in its cell each player takes
// the largest window of its own shape (PlaceInCell), landscape and portrait side by side.
#include "shell/player_arrangement.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include "player/window/player_window_size.h"

namespace {

constexpr SIZE kMinimum{kPlayerMinWidth, kPlayerMinHeight};
constexpr SIZE kLandscape{800, 550}, kPortrait{480, 870};
// The players' shapes: the skin's title bar and toolbar above and below a 5:3 picture, as the
// landscape and the portrait window show it.
constexpr SIZE kChrome{0, 72};
const PlayerShape kLandscapeShape{kChrome, SIZE{1280, 768}}, kPortraitShape{kChrome, SIZE{768, 1280}};

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(RectWidth(r)) + "x" +
         std::to_string(RectHeight(r));
}

RECT Screen(long w, long h) { return RECT{0, 0, w, h}; }

TEST(PlayerArrangement, CellsOfTheColumnCountOrOfTheLargestGridThatFits) {
  struct Row {
    const char* name;
    RECT area;
    SIZE first;
    int count, columns;
    long perRow, width, height;  // the grid expected
    // Mixed players: their shapes in turn ('L' landscape, 'P' portrait) and the window each
    // takes, centred across the top of its cell. Without them every window is its cell.
    const char* shapes = nullptr;
    SIZE landscape{}, portrait{};
  } rows[] = {
      // The column count's cells, where they fit.
      {"three landscape: one row of thirds", Screen(1600, 1000), kLandscape, 3, 0, 3, 533, 366},
      {"eight landscape: rows of five, a fifth wide", Screen(1600, 1000), kLandscape, 8, 0, 5, 320, 220},
      {"nine portrait: rows of seven and two", Screen(1600, 1000), SIZE{550, 800}, 9, 0, 7, 228, 331},
      {"seven portrait: one row of sevenths", Screen(1600, 1000), SIZE{550, 800}, 7, 0, 7, 228, 331},
      {"five landscape on 1920: a fifth wide each", Screen(1920, 1080), kLandscape, 5, 0, 5, 384, 264},
      {"sixteen landscape on 1366 x 768: four rows of five", Screen(1366, 768), kLandscape, 16, 0, 5, 273, 187},
      {"eight portrait on 1920 x 1080: rows of seven", Screen(1920, 1080), kPortrait, 8, 0, 7, 274, 496},
      {"a first player reporting no size counts as 800 x 550", Screen(1600, 1000), SIZE{0, 0}, 8, 0, 5, 320, 220},
      {"the page's three columns", Screen(1920, 1080), kLandscape, 6, 3, 3, 640, 440},
      // Rows taller than the work area: the largest cells of the first player's shape.
      {"two portrait on 1366 x 768: as tall as the screen", Screen(1366, 768), kPortrait, 2, 0, 2, 423, 766},
      {"two portrait on 3840 x 2160", Screen(3840, 2160), kPortrait, 2, 0, 2, 1191, 2158},
      {"sixteen portrait on 1366 x 768: two rows of eight", Screen(1366, 768), kPortrait, 16, 0, 8, 170, 308},
      {"sixteen portrait on 1920 x 1080: two rows of eight", Screen(1920, 1080), kPortrait, 16, 0, 8, 240, 435},
      {"sixteen portrait on 3840 x 2160: two rows of eight", Screen(3840, 2160), kPortrait, 16, 0, 8, 480, 870},
      {"four landscape in two columns, two rows too tall", Screen(1600, 1000), kLandscape, 4, 2, 2, 727, 499},
      {"sixteen landscape under a panel: four rows, the height's share", RECT{0, 0, 1366, 728}, kLandscape, 16, 0, 5,
       264, 181},
      // Cells narrower than a player can be: the largest that fit.
      {"nine columns of nine, too narrow: three rows of three", Screen(1366, 768), kLandscape, 9, 9, 3, 372, 255},
      // A shape far from the minimum's: cells grown to the minimum.
      {"a flat first player: cells grown to the minimum height", Screen(1366, 768), SIZE{1900, 100}, 16, 0, 4, 341,
       180},
      // Each player in its own shape inside the first player's cells.
      {"eight landscape on 1920: the video area 5:3, not the whole window", Screen(1920, 1080), kLandscape, 8, 0, 5,
       384, 264, "L", {320, 264}, {}},
      {"two mixed on 1366 x 768, landscape first: both upright", Screen(1366, 768), kLandscape, 2, 0, 2, 683, 469, "LP",
       {662, 469}, {238, 469}},
      {"two mixed on 1366 x 768, portrait first", Screen(1366, 768), SIZE{418, 768}, 2, 0, 2, 418, 768, "PL",
       {418, 323}, {418, 768}},
      {"eight mixed on 1920 x 1080, portrait first: rows of seven", Screen(1920, 1080), kPortrait, 8, 0, 7, 274, 496,
       "PL", {274, 236}, {254, 496}},
      {"a portrait first on 3840 x 2160, landscape beside it", Screen(3840, 2160), kPortrait, 4, 0, 4, 960, 1740, "PL",
       {960, 648}, {960, 1672}},
      {"four mixed on 1920 x 1080, landscape first: portrait at the minimum width", Screen(1920, 1080), kLandscape, 4,
       0, 4, 480, 330, "LP", {430, 330}, {168, 330}},
  };
  for (const Row& r : rows) {
    auto portrait = [&](int k) { return r.shapes[k % std::strlen(r.shapes)] == 'P'; };
    std::vector<PlayerShape> shapes;
    for (int k = 0; r.shapes && k < r.count; ++k) shapes.push_back(portrait(k) ? kPortraitShape : kLandscapeShape);
    std::vector<RECT> cells = ComputePlayerArrangement(ArrangeInput{r.area, r.first, r.count, r.columns, kMinimum});
    ASSERT_EQ(cells.size(), static_cast<size_t>(r.count)) << r.name;
    for (int k = 0; k < r.count; ++k) {
      long x = r.area.left + (k % r.perRow) * r.width;
      const long y = r.area.top + (k / r.perRow) * r.height;
      RECT got = cells[k];
      SIZE size{r.width, r.height};
      if (r.shapes) {
        // Where the player takes its place in the cell.
        got = PlaceInCell(cells[k], shapes[static_cast<size_t>(k)], kMinimum);
        size = portrait(k) ? r.portrait : r.landscape;
        x += (r.width - size.cx) / 2;
      }
      const RECT want{x, y, x + size.cx, y + size.cy};
      EXPECT_EQ(Text(got), Text(want)) << r.name << ", player " << k;
    }
  }
}

TEST(PlayerArrangement, AnyColumnCountOfAPageTilesLikeItsMeaning) {
  struct Row {
    int columns, same;  // tiles as `same` does
  } rows[] = {{0, 5}, {-1, 5}, {-7, 5}, {INT_MIN, 5}, {INT_MAX, 16}, {1000, 16}, {17, 16}};
  for (SIZE first : {kLandscape, kPortrait})
    for (const Row& r : rows) {
      auto cells = [&](int columns) {
        return ComputePlayerArrangement(ArrangeInput{Screen(3840, 2160), first, 16, columns, kMinimum});
      };
      std::vector<RECT> got = cells(r.columns), want = cells(r.same);
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(Text(got[k]), Text(want[k])) << "columns " << r.columns << ", player " << k;
    }
}

// Every screen from 1366 x 768 to 3840 x 2160, with or without a panel, every count from 2 to
// 16, every first player's shape, any column count, and players of one shape or of several:
// inside the work area, never smaller than a player can be, never over one another.
TEST(PlayerArrangement, PlayersStayInsideTheWorkAreaAtTheirMinimumAndApart) {
  const RECT areas[] = {Screen(1366, 768), RECT{0, 0, 1366, 728},   RECT{48, 0, 1366, 768}, Screen(1600, 900),
                        Screen(1920, 1080), RECT{0, 32, 1920, 1080}, Screen(2560, 1440),    Screen(3840, 2160)};
  const SIZE shapes[] = {kLandscape, kPortrait, SIZE{1920, 1040}, SIZE{1900, 100}, SIZE{100, 1000}, kMinimum,
                         SIZE{0, 0}};
  const int columnCounts[] = {INT_MIN, -1, 0, 1, 2, 3, 5, 7, 8, 16, 100, INT_MAX};
  // Players of the first one's shape, and of mixed shapes (the window's own parts included).
  const PlayerShape flat{kChrome, SIZE{1900, 100}}, tall{SIZE{40, 300}, SIZE{100, 1000}};
  const std::vector<PlayerShape> mixes[] = {{}, {kLandscapeShape, kPortraitShape}, {tall, flat, kPortraitShape}};
  for (const RECT& area : areas)
    for (const SIZE& first : shapes)
      for (int columns : columnCounts)
        for (size_t m = 0; m < std::size(mixes); ++m)
          for (int count = 2; count <= 16; ++count) {
            // Each player in its cell, where it takes its place.
            std::vector<RECT> cells = ComputePlayerArrangement(ArrangeInput{area, first, count, columns, kMinimum});
            for (size_t k = 0; k < cells.size() && !mixes[m].empty(); ++k)
              cells[k] = PlaceInCell(cells[k], mixes[m][k % mixes[m].size()], kMinimum);
            const std::string what = "area " + Text(area) + ", first " + std::to_string(first.cx) + "x" +
                                     std::to_string(first.cy) + ", columns " + std::to_string(columns) + ", count " +
                                     std::to_string(count) + ", mix " + std::to_string(m);
            ASSERT_EQ(cells.size(), static_cast<size_t>(count)) << what;
            for (size_t k = 0; k < cells.size(); ++k) {
              const RECT& c = cells[k];
              ASSERT_TRUE(c.left >= area.left && c.top >= area.top && c.right <= area.right &&
                          c.bottom <= area.bottom)
                  << what << ": player " << k << " at " << Text(c);
              ASSERT_TRUE(RectWidth(c) >= kMinimum.cx && RectHeight(c) >= kMinimum.cy)
                  << what << ": player " << k << " at " << Text(c);
              for (size_t j = 0; j < k; ++j) {
                RECT both;
                ASSERT_FALSE(IntersectRect(&both, c, cells[j])) << what << ": players " << j << " and " << k;
              }
            }
          }
}

// More players than cells of the minimum size hold: the minimum size, rows overlapping evenly,
// all inside the work area; an area smaller than a player keeps them at its top left corner.
TEST(PlayerArrangement, TooManyPlayersOverlapEvenlyInsideTheArea) {
  std::vector<RECT> cells = ComputePlayerArrangement(ArrangeInput{Screen(1366, 768), kPortrait, 60, 0, kMinimum});
  ASSERT_EQ(cells.size(), 60u);
  // Eight columns of the minimum width; eight rows whose last ends at the bottom.
  EXPECT_EQ(Text(cells[0]), Text(RECT{0, 0, 168, 180}));
  EXPECT_EQ(Text(cells[7]), Text(RECT{1176, 0, 1344, 180}));
  EXPECT_EQ(Text(cells[8]), Text(RECT{0, 84, 168, 264}));
  EXPECT_EQ(cells[59].bottom, 768 - (768 - 180) % 7);
  std::vector<RECT> tiny = ComputePlayerArrangement(ArrangeInput{Screen(100, 100), kLandscape, 3, 0, kMinimum});
  ASSERT_EQ(tiny.size(), 3u);
  for (const RECT& c : tiny) EXPECT_EQ(Text(c), Text(RECT{0, 0, 168, 180}));
  EXPECT_TRUE(ComputePlayerArrangement(ArrangeInput{Screen(1920, 1080), kLandscape, 0, 0, kMinimum}).empty());
}

}  // namespace
