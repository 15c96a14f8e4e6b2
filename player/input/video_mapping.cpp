/*
 * Maps video-area points into the device's picture coordinates and size, turning them a quarter
 * when the picture was rotated for display.
 */
#include "player/input/video_mapping.h"

bool IsInsidePicture(const VideoGeometry& g, float x, float y) {
  return static_cast<float>(g.rect.left) < x && x < static_cast<float>(g.rect.right) &&
         static_cast<float>(g.rect.top) < y && y < static_cast<float>(g.rect.bottom);
}

bool MapToDevice(const VideoGeometry& g, float x, float y, int* deviceX, int* deviceY) {
  if (!IsInsidePicture(g, x, y)) return false;
  float dx = x - static_cast<float>(g.rect.left);
  float dy = y - static_cast<float>(g.rect.top);
  // Rotated example: a picture at left 100, top 0 and width 400 maps the point (150, 30) to dx 50,
  // dy 30, so to device (30, 350); the casts truncate toward zero.
  if (g.rotated) {
    *deviceX = static_cast<int>(dy);
    *deviceY = static_cast<int>(static_cast<float>(RectWidth(g.rect)) - dx);
  } else {
    *deviceX = static_cast<int>(dx);
    *deviceY = static_cast<int>(dy);
  }
  return true;
}

void DeviceFrameSize(const VideoGeometry& g, uint16_t* width, uint16_t* height) {
  long w = RectWidth(g.rect), h = RectHeight(g.rect);
  *width = static_cast<uint16_t>(g.rotated ? h : w);
  *height = static_cast<uint16_t>(g.rotated ? w : h);
}
