/*
 * Turns mouse messages on the video area into controller messages. The left button and left drags
 * become mouse button and motion messages at device coordinates. The right button becomes a
 * two-finger pinch whose fingers start kPinchHalfSpan above and below the pointer. The finger
 * count, the last sent finger positions and the press positions persist between calls, so a right
 * drag is sent as moves measured from the press.
 */
#include "player/input/pointer_input.h"

#include <algorithm>

#include "platform/ui/input.h"

namespace {

int Clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// Clamps a point of the video area into the picture, one pixel inside its edges.
void ClampIntoPicture(const RECT& r, TouchPoint* p) {
  if (p->y > r.bottom) p->y = r.bottom - 1;
  if (p->y < r.top) p->y = r.top + 1;
  if (p->x < r.left) p->x = r.left + 1;
  if (p->x > r.right) p->x = r.right - 1;
}

// The action for the number of fingers before and after.
int TouchAction(int before, int after) {
  if (before == 0 && after == 1) return kTouchDown;
  if (before == 1 && after == 0) return kTouchUp;
  if (before == 1 && after == 1) return kTouchDown;
  if (before == 2 && after == 2) return kTouchMove;
  if (before == after) return -1;
  return after > before ? kTouchPointerDown : kTouchPointerUp;
}

}  // namespace

int PointerInput::SendMouseButton(uint8_t button, uint8_t pressed, float x, float y, const VideoGeometry& g) {
  int dx = 0, dy = 0;
  if (!MapToDevice(g, x, y, &dx, &dy)) return -1;
  uint16_t w = 0, h = 0;
  DeviceFrameSize(g, &w, &h);
  ControllerMessage m;
  BuildMouseButtonMessage(&m, pressed, static_cast<uint16_t>(dx), static_cast<uint16_t>(dy), w, h);
  // The button number is written to byte 5 after the builder has filled the message.
  m.bytes[5] = button;
  return m_sender.Send(m);
}

int PointerInput::SendMouseMotion(float x, float y, const VideoGeometry& g) {
  int dx = 0, dy = 0;
  if (!MapToDevice(g, x, y, &dx, &dy)) return -1;
  uint16_t w = 0, h = 0;
  DeviceFrameSize(g, &w, &h);
  ControllerMessage m;
  BuildMouseMotionMessage(&m, static_cast<uint16_t>(dx), static_cast<uint16_t>(dy), w, h);
  return m_sender.Send(m);
}

int PointerInput::SendCommandKey(uint32_t commandClass, uint32_t code) {
  // Command keys count as input for the idle monitor; mouse motion and buttons are noted by
  // HandleMouseMessage instead.
  m_sender.NoteInput();
  ControllerMessage m;
  BuildCommandMessage(&m, commandClass, code);
  return m_sender.Send(m);
}

int PointerInput::SendTouch(TouchPoint points[2], bool fingersDown, const VideoGeometry& g) {
  m_sender.NoteInput();
  const RECT& r = g.rect;
  // Without a picture there is nothing to touch; a gesture under way still ends.
  if (fingersDown && (RectWidth(r) <= 0 || RectHeight(r) <= 0)) return -1;
  if (fingersDown) {
    for (int i = 0; i < 2; ++i) {
      ClampIntoPicture(r, &points[i]);
      int dx = 0, dy = 0;
      // When mapping fails, the clamped window coordinates are kept as they are.
      if (MapToDevice(g, static_cast<float>(points[i].x), static_cast<float>(points[i].y), &dx, &dy)) {
        points[i].x = dx;
        points[i].y = dy;
      }
      m_touchX[i] = points[i].x;
      m_touchY[i] = points[i].y;
    }
  }
  // Only 0 or 2 fingers occur here: 0→2 gives kTouchPointerDown, 2→2 kTouchMove, 2→0
  // kTouchPointerUp, and 0→0 gives -1, so nothing is sent.
  const int before = m_fingers, after = fingersDown ? 2 : 0;
  uint16_t frameW = 0, frameH = 0;
  DeviceFrameSize(g, &frameW, &frameH);
  const int action = TouchAction(before, after);
  if (action < 0) return -1;
  if (action == kTouchMove) {
    // The fingers stay where the press put them along one axis and move apart or together along
    // the other, by how far the pointer moved from the press; kept inside the device's picture.
    const int maxX = std::max(1, frameW - 1), maxY = std::max(1, frameH - 1);
    for (int i = 0; i < 2; ++i) {
      const TouchPoint p = m_prev[i], n = points[i];
      // Unrotated, a pointer 30 left of its press point gives step 30: finger 0 moves 30 down in
      // y, finger 1 moves 30 up, and both keep the press x.
      int step = g.rotated ? n.y - p.y : p.x - n.x;
      // Only growth is capped; a step in the other direction is not limited here.
      step = std::min(step, kPinchMaxStep);
      const int signedStep = i == 0 ? step : -step;
      if (g.rotated) {
        m_touchX[i] = Clamp(m_touchX[i] + signedStep, 1, maxX);
        m_touchY[i] = Clamp(p.y, 1, maxY);
      } else {
        m_touchY[i] = Clamp(m_touchY[i] + signedStep, 1, maxY);
        m_touchX[i] = Clamp(p.x, 1, maxX);
      }
      // The points return to the press positions, and m_prev is left alone during moves, so every
      // step is measured from the press.
      points[i] = p;
    }
  }
  ControllerMessage m;
  BuildTouchMessage(&m, static_cast<uint16_t>(action), frameW, frameH, m_touchX, m_touchY);
  int result = m_sender.Send(m);
  // The finger count and press positions change only on down and up.
  if (action != kTouchMove) {
    m_fingers = after;
    if (fingersDown) {
      for (int i = 0; i < 2; ++i) {
        m_prev[i].x = static_cast<uint16_t>(points[i].x);
        m_prev[i].y = static_cast<uint16_t>(points[i].y);
      }
    }
  }
  return result;
}

void PointerInput::HandleMouseMessage(UINT msg, WPARAM wParam, LPARAM lParam, const VideoGeometry& g) {
  // The coordinates are signed 16-bit values, so points left of or above the window come out
  // negative.
  const int x = static_cast<int16_t>(lParam & 0xFFFF);
  const int y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  TouchPoint pinch[2];
  pinch[0].x = x;
  pinch[0].y = y - kPinchHalfSpan;
  pinch[1].x = x;
  pinch[1].y = y + kPinchHalfSpan;
  switch (msg) {
    case WM_MOUSEMOVE:
      // The comparison is exact, so a drag with another key or button held as well sends nothing.
      if (wParam == MK_LBUTTON) {
        m_sender.NoteInput();
        SendMouseMotion(fx, fy, g);
      } else if (wParam == MK_RBUTTON) {
        SendTouch(pinch, true, g);
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // the second press of a double click: its release follows as usual
      m_sender.NoteInput();
      // Presses at or left of the picture's left edge are not sent.
      if (fx > static_cast<float>(g.rect.left)) SendMouseButton(1, 1, fx, fy, g);
      break;
    case WM_LBUTTONUP:
      m_sender.NoteInput();
      if (fx > static_cast<float>(g.rect.left)) SendMouseButton(1, 0, fx, fy, g);
      break;
    case WM_RBUTTONDOWN:
      SendTouch(pinch, true, g);
      break;
    case WM_RBUTTONUP:
    // The mouse leaving the area ends the pinch just as releasing the right button does.
    case WM_MOUSELEAVE:
      SendTouch(pinch, false, g);
      break;
    default:
      break;
  }
}
