// Positions of the video area mapped into the picture that the device shows. The picture lies in
// `rect` (client coordinates of the video area, as last presented); `rotated` tells that it was
// turned a quarter for display, so the device's x runs down the screen and its y runs right to
// left.
#pragma once
#include <cstdint>

#include "platform/ui/ui_types.h"

struct VideoGeometry {
  RECT rect;
  bool rotated = false;
};

// Strictly inside the picture (its edges are outside).
bool IsInsidePicture(const VideoGeometry& geometry, float x, float y);
// The device position of a point inside the picture; false (outputs untouched) outside it.
bool MapToDevice(const VideoGeometry& geometry, float x, float y, int* deviceX, int* deviceY);
// The picture's size on screen in the device's orientation: (W, H), turned (H, W).
void DeviceFrameSize(const VideoGeometry& geometry, uint16_t* width, uint16_t* height);
