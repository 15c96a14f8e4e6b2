// Reads the device peer's sign (peers/device/test_pattern.h) out of a picture: the dark pixels
// joined to the picture's centre are its triangle (the white card around it keeps the bars
// apart), and the triangle points where its two empty corners are; how much wider than high the
// picture shows comes from the triangle's widths row by row. Header-only.
#pragma once
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace zvtest {

enum class Pointing { Nowhere, Up, Right, Down, Left };

struct SignReading {
  Pointing pointing = Pointing::Nowhere;
  long left = 0, top = 0;
  long width = 0, height = 0;  // the triangle's box: equal where the picture keeps its proportions
  // The triangle is as wide as it is high: within `share` of square.
  bool Square(double share) const {
    return width > 0 && height > 0 && width <= height * (1 + share) && height <= width * (1 + share);
  }
};

inline const char* PointingName(Pointing p) {
  static const char* const kNames[] = {"nowhere", "up", "right", "down", "left"};
  return kNames[static_cast<int>(p)];
}

// `dark(x, y)` for 0 <= x < width, 0 <= y < height.
inline SignReading ReadSign(const std::function<bool(long, long)>& dark, long width, long height) {
  SignReading r;
  if (width < 8 || height < 8) return r;
  // The centre, or the nearest dark pixel a few pixels from it.
  long seedX = -1, seedY = -1;
  for (long d = 0; d <= 3 && seedX < 0; ++d)
    for (long y = height / 2 - d; y <= height / 2 + d && seedX < 0; ++y)
      for (long x = width / 2 - d; x <= width / 2 + d && seedX < 0; ++x)
        if (dark(x, y)) seedX = x, seedY = y;
  if (seedX < 0) return r;
  std::vector<char> in(static_cast<size_t>(width * height), 0);
  std::vector<std::pair<long, long>> todo{{seedX, seedY}};
  in[static_cast<size_t>(seedY * width + seedX)] = 1;
  long left = seedX, right = seedX, top = seedY, bottom = seedY;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    // Reaching the picture's edge: no card around it, so not the sign.
    if (x == 0 || y == 0 || x == width - 1 || y == height - 1) return r;
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    for (const auto& [nx, ny] : {std::pair<long, long>{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
      char& seen = in[static_cast<size_t>(ny * width + nx)];
      if (!seen && dark(nx, ny)) {
        seen = 1;
        todo.emplace_back(nx, ny);
      }
    }
  }
  r.left = left;
  r.top = top;
  r.width = right - left + 1;
  r.height = bottom - top + 1;
  // The share of the triangle in each corner cell, a quarter of the box on each side.
  auto corner = [&](bool atRight, bool atBottom) {
    const long cw = r.width / 4, ch = r.height / 4;
    const long x0 = atRight ? right + 1 - cw : left, y0 = atBottom ? bottom + 1 - ch : top;
    long filled = 0;
    for (long y = y0; y < y0 + ch; ++y)
      for (long x = x0; x < x0 + cw; ++x) filled += in[static_cast<size_t>(y * width + x)];
    return cw * ch > 0 ? static_cast<double>(filled) / (cw * ch) : 0.0;
  };
  const double topLeft = corner(false, false), topRight = corner(true, false), bottomLeft = corner(false, true),
               bottomRight = corner(true, true);
  auto empty = [](double a, double b) { return a < 0.15 && b < 0.15; };
  auto full = [](double a, double b) { return a > 0.5 && b > 0.5; };
  if (empty(topLeft, topRight) && full(bottomLeft, bottomRight)) r.pointing = Pointing::Up;
  else if (empty(bottomLeft, bottomRight) && full(topLeft, topRight)) r.pointing = Pointing::Down;
  else if (empty(topLeft, bottomLeft) && full(topRight, bottomRight)) r.pointing = Pointing::Left;
  else if (empty(topRight, bottomRight) && full(topLeft, bottomLeft)) r.pointing = Pointing::Right;
  return r;
}

// The picture's horizontal scale over its vertical one (1 where it keeps its proportions), from
// a triangle that points up: its width grows by one pixel of the screen's picture for each row,
// so on the screen each row is wider than the one above by that ratio. A row's width is its
// darkness summed across, between the card's white and the triangle's black, so edges blurred by
// the scaling count as much as they cover; the rows near the tip and the base are left out.
// `brightness(x, y)` (0 black to 765 white) for 0 <= x < width, 0 <= y < height. 0 when the
// reading is no triangle pointing up.
inline double SignProportion(const std::function<long(long, long)>& brightness, long width, long height,
                             const SignReading& r) {
  if (r.pointing != Pointing::Up || r.height < 10 || r.left < 3 || r.left + r.width + 3 > width ||
      r.top + r.height > height)
    return 0;
  const long first = r.top + r.height / 5, last = r.top + r.height * 4 / 5;
  // White: the card beside the triangle's upper rows; black: the middle of its lower rows.
  double white = 0, black = 0;
  for (long y = first; y < last; ++y) white += brightness(r.left - 2, y);
  white /= static_cast<double>(last - first);
  const long lowFrom = r.top + r.height * 3 / 4, lowTo = std::max(lowFrom + 1, r.top + r.height * 7 / 8);
  for (long y = lowFrom; y < lowTo; ++y) black += brightness(r.left + r.width / 2, y);
  black /= static_cast<double>(lowTo - lowFrom);
  if (white - black < 100) return 0;
  // The least-squares slope of the rows' widths.
  double n = 0, sy = 0, sw = 0, syy = 0, syw = 0;
  for (long y = first; y < last; ++y) {
    double w = 0;
    for (long x = r.left - 2; x < r.left + r.width + 2; ++x)
      w += std::clamp((white - static_cast<double>(brightness(x, y))) / (white - black), 0.0, 1.0);
    n += 1, sy += static_cast<double>(y), sw += w, syy += static_cast<double>(y) * y, syw += static_cast<double>(y) * w;
  }
  const double spread = n * syy - sy * sy;
  return spread > 0 ? (n * syw - sy * sw) / spread : 0;
}

}  // namespace zvtest
