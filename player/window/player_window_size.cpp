#include "player/window/player_window_size.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// n × num / den to the nearest whole number (den > 0).
long long Scale(long long n, long long num, long long den) { return (2 * n * num + den) / (2 * den); }

}  // namespace

SIZE FitPlayerWindow(SIZE box, const PlayerShape& shape, SIZE minimum) {
  const long long pw = shape.picture.cx, ph = shape.picture.cy;
  const long cw = std::max(0L, shape.chrome.cx), ch = std::max(0L, shape.chrome.cy);
  const long tallest = std::max(box.cy, minimum.cy), widest = std::max(box.cx, minimum.cx);
  SIZE out{widest, tallest};
  const long long vw = box.cx - cw, vh = box.cy - ch;  // the box's video area
  if (pw <= 0 || ph <= 0 || vw <= 0 || vh <= 0) return out;
  // vw / vh against pw / ph, in whole numbers.
  const long long across = vw * ph, down = vh * pw;
  if (static_cast<double>(std::llabs(across - down)) <= kShapeTolerance * static_cast<double>(down)) return out;
  if (across < down) out = SIZE{static_cast<long>(vw + cw), static_cast<long>(Scale(vw, ph, pw) + ch)};
  else out = SIZE{static_cast<long>(Scale(vh, pw, ph) + cw), static_cast<long>(vh + ch)};
  if (out.cx < minimum.cx) {
    out.cx = minimum.cx;
    out.cy = static_cast<long>(std::clamp<long long>(Scale(minimum.cx - cw, ph, pw) + ch, out.cy, tallest));
  }
  if (out.cy < minimum.cy) {
    out.cy = minimum.cy;
    out.cx = static_cast<long>(std::clamp<long long>(Scale(minimum.cy - ch, pw, ph) + cw, out.cx, widest));
  }
  return out;
}

RECT OwnPlayerWindowRect(bool portrait, const PlayerShape& shape, const RECT& screen, const RECT& workArea) {
  const long workWidth = std::max(1L, RectWidth(workArea)), workHeight = std::max(1L, RectHeight(workArea));
  const SIZE box = portrait ? SIZE{std::min<long>(kPortraitWindowWidth, workWidth),
                                   std::min<long>(kPortraitWindowMaxHeight, workHeight)}
                            : SIZE{std::min<long>(kLandscapeWindowWidth, workWidth),
                                   std::min<long>(kLandscapeWindowHeight, workHeight)};
  const SIZE s = FitPlayerWindow(box, shape, SIZE{kPlayerMinWidth, kPlayerMinHeight});
  long x = screen.left + (RectWidth(screen) - s.cx) / 2;
  long y = portrait ? workArea.top + (workHeight - s.cy) / 2 : screen.top + (RectHeight(screen) - s.cy) / 2;
  x = std::max(workArea.left, std::min(x, workArea.left + workWidth - s.cx));
  y = std::max(workArea.top, std::min(y, workArea.top + workHeight - s.cy));
  return RECT{x, y, x + s.cx, y + s.cy};
}

RECT PlaceInCell(const RECT& cell, const PlayerShape& shape, SIZE minimum) {
  const SIZE s = FitPlayerWindow(SIZE{RectWidth(cell), RectHeight(cell)}, shape, minimum);
  const long x = cell.left + (RectWidth(cell) - s.cx) / 2;
  return RECT{x, cell.top, x + s.cx, cell.top + s.cy};
}

void PackCell(const RECT& cell, WPARAM* wParam, LPARAM* lParam) {
  auto pair = [](long low, long high) {
    return static_cast<uint64_t>(static_cast<uint32_t>(low)) | static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32;
  };
  *wParam = static_cast<WPARAM>(pair(cell.left, cell.top));
  *lParam = static_cast<LPARAM>(pair(RectWidth(cell), RectHeight(cell)));
}

bool UnpackCell(WPARAM wParam, LPARAM lParam, RECT* cell) {
  auto low = [](uint64_t v) { return static_cast<long>(static_cast<int32_t>(v & 0xFFFFFFFFu)); };
  auto high = [](uint64_t v) { return static_cast<long>(static_cast<int32_t>(v >> 32)); };
  const uint64_t place = wParam, size = static_cast<uint64_t>(lParam);
  const long w = low(size), h = high(size);
  if (w < 1 || h < 1 || w > kMaxCellSide || h > kMaxCellSide) return false;
  *cell = RECT{low(place), high(place), low(place) + w, high(place) + h};
  return true;
}
