// The mouse on the video area, turned into controller messages: the left button as mouse button
// and motion messages, the right button as a two-finger pinch around the pointer, plus the
// device-key commands. Positions are mapped into the picture (video_mapping.h).
//
//   InputSender sender;                       // the session's controller channel
//   PointerInput pointer(sender);
//   // in the video area's procedure, with the geometry of the last presented picture:
//   pointer.HandleMouseMessage(msg, wParam, lParam, geometry);
//   pointer.SendCommandKey(kDeviceKeyClass, kDeviceKeyHome);
//
// Threads: UI thread only.
#pragma once
#include <cstdint>

#include "player/input/input_sender.h"
#include "player/input/video_mapping.h"

// Command classes and codes of the device's keys and of its text editing keys.
constexpr uint32_t kDeviceKeyClass = 257;
constexpr uint32_t kDeviceKeyBack = 5, kDeviceKeyHome = 6, kDeviceKeyVolumeUp = 8, kDeviceKeyVolumeDown = 9,
                   kDeviceKeyClean = 11;
constexpr uint32_t kEditKeyClass = 258;
constexpr uint32_t kEditKeyDelete = 1, kEditKeyEnter = 2, kEditKeyRight = 3, kEditKeyLeft = 4, kEditKeyUp = 5,
                   kEditKeyDown = 6;

// Android's MotionEvent actions carried by a touch message.
constexpr uint16_t kTouchDown = 0, kTouchUp = 1, kTouchMove = 2, kTouchPointerDown = 5, kTouchPointerUp = 6;
// The two fingers of a pinch sit this far above and below the pointer.
constexpr int kPinchHalfSpan = 50;
// The most the fingers move apart or together per mouse message.
constexpr int kPinchMaxStep = 40;

struct TouchPoint {
  int x = 0, y = 0;
};

class PointerInput {
 public:
  explicit PointerInput(const InputSender& sender) : m_sender(sender) {}

  // One mouse message of the video area; x and y are the signed 16-bit halves of lParam, in the
  // coordinates of geometry.rect.
  void HandleMouseMessage(UINT msg, WPARAM wParam, LPARAM lParam, const VideoGeometry& geometry);

  // A button message at a position strictly inside the picture; -1 (nothing sent) outside it.
  int SendMouseButton(uint8_t button, uint8_t pressed, float x, float y, const VideoGeometry& geometry);
  int SendMouseMotion(float x, float y, const VideoGeometry& geometry);
  // The pinch: both fingers down at the two points (video-area coordinates, clamped into the
  // picture and written back in device coordinates), or both lifted (fingersDown false: the up
  // carries the fingers' last positions). -1 when nothing was sent.
  int SendTouch(TouchPoint points[2], bool fingersDown, const VideoGeometry& geometry);
  // A command message (device key or editing key).
  int SendCommandKey(uint32_t commandClass, uint32_t code);

  // Fingers of the pinch on the device now (0 or 2).
  int FingersDown() const { return m_fingers; }

 private:
  const InputSender& m_sender;
  int m_fingers = 0;
  TouchPoint m_prev[2];  // the points of the press, device coordinates
  int m_touchX[2] = {0, 0}, m_touchY[2] = {0, 0};
};
