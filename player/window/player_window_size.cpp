#include "player/window/player_window_size.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// n × num / den to the nearest whole number (den > 0).
long long Scale(long long n, long long num, long long den) { return (2 * n * num + den) / (2 * den); }

uint64_t Field(long v) { return static_cast<uint64_t>(std::clamp(v, 0L, 0xFFFFL)); }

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

LRESULT PackPlayerShape(const PlayerShape& shape) {
  return static_cast<LRESULT>(Field(shape.chrome.cx) | Field(shape.chrome.cy) << 16 | Field(shape.picture.cx) << 32 |
                              Field(shape.picture.cy) << 48);
}

bool UnpackPlayerShape(LRESULT packed, PlayerShape* shape) {
  const uint64_t v = static_cast<uint64_t>(packed);
  auto field = [&](int at) { return static_cast<long>((v >> at) & 0xFFFF); };
  const PlayerShape s{SIZE{field(0), field(16)}, SIZE{field(32), field(48)}};
  if (s.picture.cx == 0 || s.picture.cy == 0) return false;
  *shape = s;
  return true;
}
