#include "shell/player_arrangement.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/window_messages.h"
#include "platform/ui/window_placement.h"
#include "player/window/player_window_size.h"

namespace {

// Columns of cells `width` x `height`, `stepX` and `stepY` apart.
struct Grid {
  long columns = 0, width = 0, height = 0, stepX = 0, stepY = 0;
};

long Rows(long count, long columns) { return (count + columns - 1) / columns; }

// The height of a cell `cellWidth` wide in the first player's shape (w x h), computed in single
// precision.
long ShapeHeight(long w, long h, long cellWidth) {
  return static_cast<long>(static_cast<float>(h) / static_cast<float>(w) * static_cast<float>(cellWidth));
}

Grid Cells(long columns, long width, long height) { return Grid{columns, width, height, width, height}; }

// The first grid: the page's columns and the cells of the first player's shape.
Grid FirstGrid(long count, long columns, bool portrait, long areaWidth, long w, long h) {
  long c = columns < 1 ? kDefaultArrangeColumns : columns;
  if (portrait && c < count) c += 2;  // narrower cells for portrait players
  c = std::min(c, count);
  const long cw = areaWidth / c;
  return Cells(c, cw, ShapeHeight(w, h, cw));
}

bool Holds(const Grid& g, long count, long areaWidth, long areaHeight, const SIZE& minimum) {
  return g.width >= minimum.cx && g.height >= minimum.cy && g.columns * g.width <= areaWidth &&
         Rows(count, g.columns) * g.height <= areaHeight;
}

// The grid of the largest cells that hold every player; columns 0 when none does.
Grid LargestGrid(long count, long preferredColumns, long areaWidth, long areaHeight, long w, long h,
                 const SIZE& minimum) {
  Grid best;
  long bestArea = -1;
  // More columns than the area has room for at the minimum width hold nothing.
  const long most = std::min(count, areaWidth / minimum.cx);
  for (long c = 1; c <= most; ++c) {
    const long boxWidth = areaWidth / c, boxHeight = areaHeight / Rows(count, c);
    if (boxWidth < minimum.cx || boxHeight < minimum.cy) continue;
    // The first player's shape inside the box, then grown to the minimum (the box holds it).
    long cw = std::min(boxWidth, static_cast<long>(static_cast<long long>(boxHeight) * w / h));
    long ch = std::min(boxHeight, ShapeHeight(w, h, cw));
    cw = std::max(cw, minimum.cx);
    ch = std::max(ch, minimum.cy);
    const long area = cw * ch;
    const bool nearer = std::labs(c - preferredColumns) < std::labs(best.columns - preferredColumns);
    if (area > bestArea || (area == bestArea && nearer)) {
      best = Cells(c, cw, ch);
      bestArea = area;
    }
  }
  return best;
}

// Too many players for cells of the minimum size: the minimum size, rows overlapping evenly so
// that the last one ends at the area's bottom.
Grid OverlappingGrid(long count, long areaWidth, long areaHeight, const SIZE& minimum) {
  const long c = std::max(1L, std::min(count, areaWidth / minimum.cx));
  Grid g = Cells(c, minimum.cx, minimum.cy);
  const long rows = Rows(count, c);
  if (rows > 1 && rows * minimum.cy > areaHeight) g.stepY = std::max(0L, areaHeight - minimum.cy) / (rows - 1);
  return g;
}

}  // namespace

std::vector<RECT> ComputePlayerArrangement(const ArrangeInput& in) {
  std::vector<RECT> out;
  if (in.count < 1) return out;
  const long count = in.count;
  long w = in.first.cx, h = in.first.cy;
  if (w <= 0 || h <= 0) w = kDefaultArrangeWidth, h = kDefaultArrangeHeight;
  const long areaWidth = std::max(0L, RectWidth(in.workArea)), areaHeight = std::max(0L, RectHeight(in.workArea));
  const SIZE minimum{std::max(1L, in.minimum.cx), std::max(1L, in.minimum.cy)};

  Grid g = FirstGrid(count, in.columns, h > w, areaWidth, w, h);
  if (!Holds(g, count, areaWidth, areaHeight, minimum)) {
    g = LargestGrid(count, g.columns, areaWidth, areaHeight, w, h, minimum);
    if (g.columns == 0) g = OverlappingGrid(count, areaWidth, areaHeight, minimum);
  }
  out.reserve(static_cast<size_t>(count));
  for (long k = 0; k < count; ++k) {
    const long x = in.workArea.left + (k % g.columns) * g.stepX, y = in.workArea.top + (k / g.columns) * g.stepY;
    out.push_back(RECT{x, y, x + g.width, y + g.height});
  }
  return out;
}

void TilePlayerWindows(const std::vector<HWND>& windows, int columns) {
  if (windows.size() < 2) return;
  std::vector<HWND> live;
  SIZE first{};
  for (HWND hwnd : windows) {
    if (!IsWindow(hwnd)) continue;
    ui::ShowWindowAnyProcess(hwnd, SW_SHOWNORMAL);
    if (live.empty()) {
      RECT rc{};
      if (ui::GetClientRectAnyProcess(hwnd, &rc)) first = SIZE{RectWidth(rc), RectHeight(rc)};
    }
    live.push_back(hwnd);
  }
  if (live.size() < 2) return;
  const std::vector<RECT> cells = ComputePlayerArrangement(ArrangeInput{
      ui::GetWorkArea(), first, static_cast<int>(live.size()), columns, SIZE{kPlayerMinWidth, kPlayerMinHeight}});
  for (size_t k = 0; k < live.size() && k < cells.size(); ++k) {
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    PackCell(cells[k], &wParam, &lParam);
    PostMessage(live[k], WM_PLAYER_ARRANGE, wParam, lParam);
  }
}
