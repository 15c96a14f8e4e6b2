/*
 * Drawing math for the update board: the fill width, the glow's step, the button's strip, and
 * alpha blending of image parts onto one canvas. StepGlow is the only function that changes state,
 * namely the GlowState the caller keeps between paints. ComposeBoard draws the background, fill,
 * glow, button and labels in that order, each over the last.
 */
#include "updater/board_paint.h"

#include <cmath>

int ProgressFillWidth(float fraction, int progressWidth) {
  // The negated test also sends NaN to 0. Example: 0.5 of 385 is 192.5, which rounds to 192.
  if (!(fraction > 0)) return 0;
  return static_cast<int>(std::nearbyint(static_cast<double>(fraction) * progressWidth));
}

GlowDraw StepGlow(GlowState& glow, float fraction, int progressX, int progressWidth) {
  GlowDraw out;
  double fill = static_cast<double>(fraction) * progressWidth;
  // While the fill is narrower than the glow, currentX keeps its place.
  if (fill < glow.width) return out;
  double end = fill + progressX;
  glow.currentX += 3;
  if (end <= glow.currentX) glow.currentX = glow.startX;
  int width = glow.width;
  // Near the fill's end the glow is cut. With width 69, fill end 228.5 and x 162, the width is 69
  // - round(3.5) = 65, reaching x 227. At x 228 the width is -1 and nothing is drawn.
  if (end <= glow.currentX + glow.width)
    width = glow.width - static_cast<int>(std::nearbyint(glow.currentX + glow.width - end + 1));
  out.draw = width > 0;
  out.x = glow.currentX;
  out.width = width;
  return out;
}

int ButtonStrip(int mouseState, bool enabled) {
  if (!enabled) return kButtonDisabled;
  return mouseState >= kButtonNormal && mouseState <= kButtonPressed ? mouseState : kButtonNormal;
}

void BlendImage(std::vector<uint32_t>& canvas, int canvasWidth, int canvasHeight, const BoardImage& image, int sx, int sy,
                int w, int h, int dx, int dy) {
  for (int y = 0; y < h; ++y) {
    int iy = sy + y, cy = dy + y;
    if (iy < 0 || iy >= image.height || cy < 0 || cy >= canvasHeight) continue;
    for (int x = 0; x < w; ++x) {
      int ix = sx + x, cx = dx + x;
      if (ix < 0 || ix >= image.width || cx < 0 || cx >= canvasWidth) continue;
      uint32_t s = image.pixels[static_cast<size_t>(iy) * image.width + ix];
      uint32_t a = s >> 24;
      // Fully transparent source pixels leave the canvas unchanged.
      if (a == 0) continue;
      uint32_t& d = canvas[static_cast<size_t>(cy) * canvasWidth + cx];
      uint32_t inv = 255 - a;
      auto mix = [&](int shift) {
        // Example: red at alpha 128 over opaque black. The source gives 255*128/255 = 128, the
        // destination gives 0, and alpha is 128 + 127 = 255, so the result is 0xFF800000.
        uint32_t sc = ((s >> shift) & 0xFF) * a / 255;  // premultiplied source
        uint32_t dc = (d >> shift) & 0xFF;
        return (sc + (dc * inv + 127) / 255) & 0xFF;
      };
      uint32_t da = d >> 24;
      uint32_t outA = a + (da * inv + 127) / 255;
      d = (outA << 24) | (mix(16) << 16) | (mix(8) << 8) | mix(0);
    }
  }
}

std::vector<uint32_t> ComposeBoard(const BoardImages& im, const BoardFrame& f) {
  if (im.background.Empty()) return {};
  int w = im.background.width, h = im.background.height;
  std::vector<uint32_t> canvas(static_cast<size_t>(w) * h, 0);
  BlendImage(canvas, w, h, im.background, 0, 0, w, h, 0, 0);
  if (!im.progress.Empty()) {
    int fill = ProgressFillWidth(f.fraction, im.progress.width);
    if (fill > 0) BlendImage(canvas, w, h, im.progress, 0, 0, fill, im.progress.height, kProgressX, kProgressY);
    if (!im.glow.Empty() && f.glow.draw)
      BlendImage(canvas, w, h, im.glow, 0, 0, f.glow.width, im.glow.height, f.glow.x, kGlowY);
  }
  if (!im.button.Empty() && f.buttonVisible) {
    // The image holds four equal strips. With 84 rows each strip is 21 rows, so strip 2 (pressed)
    // starts at row 42.
    int frame = im.button.height / 4;
    BlendImage(canvas, w, h, im.button, 0, frame * f.buttonStrip, im.button.width, frame, kCloseButtonX, kCloseButtonY);
  }
  for (const BoardLayer& l : f.labels)
    if (l.image && !l.image->Empty())
      BlendImage(canvas, w, h, *l.image, 0, 0, l.image->width, l.image->height, l.x, l.y);
  return canvas;
}
