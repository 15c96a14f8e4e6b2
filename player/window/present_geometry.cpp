#include "player/window/present_geometry.h"

PresentLayout ComputePresentLayout(const PresentInput& in) {
  const long W = in.clientWidth, H = in.clientHeight;
  PresentLayout out{};
  out.turned = in.maximized ? in.rotated : in.portraitWindow;
  const RECT client{0, 0, W, H};
  if (!out.turned) {
    out.dest = client;
    out.center = POINT{W / 2, H / 2};
    out.videoRect = client;
    return out;
  }
  if (!in.maximized) {
    // A landscape rectangle H x W turned around (W / 2, W / 2) lands on the W x H area.
    out.dest = RECT{0, 0, H, W};
    out.center = POINT{W / 2, W / 2};
    out.videoRect = client;
    return out;
  }
  long a, b;
  const double w = in.pictureWidth > 0 ? in.pictureWidth : 1, h = in.pictureHeight > 0 ? in.pictureHeight : 1;
  if (h / w > static_cast<double>(W) / (H > 0 ? H : 1)) {
    a = static_cast<long>(W / h * w);
    b = W;
  } else {
    a = H;
    b = static_cast<long>(H / w * h);
  }
  const long left = (W - a) / 2, top = (H - b) / 2;
  out.dest = RECT{left, top, left + a, top + b};
  out.center = POINT{a / 2, b / 2};
  const long vl = (W - b) / 2, vt = (H - a) / 2;
  out.videoRect = RECT{vl, vt, vl + b, vt + a};
  return out;
}
