/*
 * Hands decoded pictures from a producer thread to the UI thread. Put checks the picture, copies
 * its planes row by row into tightly packed buffers under the mutex and marks it fresh, posting
 * one repaint message per run of unshown pictures. Draw runs on the UI thread: it uploads a fresh
 * picture into a streaming IYUV texture, recreated when the size or renderer changes, then
 * stretches that texture over the destination. CVideoAreaUI points the slot at its paint window
 * and paints black whenever Draw fails.
 */
#include "platform/ui/video_area.h"

#include <SDL.h>

#include <cstring>

#include "platform/ui/native_window.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/render.h"

namespace ui {

VideoFrameSlot::~VideoFrameSlot() { ReleaseTexture(); }

void VideoFrameSlot::SetWindow(HWND window) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_window = window;
}

bool VideoFrameSlot::Put(const uint8_t* const planes[3], const int linesizes[3], int width, int height) {
  // Sizes must be even because the U and V planes are half the size both ways: 1920x1080 has
  // 960x540 chroma planes.
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || width > 8192 || height > 8192) return false;
  const int widths[3] = {width, width / 2, width / 2};
  const int heights[3] = {height, height / 2, height / 2};
  for (int p = 0; p < 3; ++p)
    if (!planes[p] || linesizes[p] < widths[p]) return false;
  HWND window;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int p = 0; p < 3; ++p) {
      // Rows are stored at the picture's width, dropping the producer's padding, which is why Draw
      // passes width and width/2 as pitches.
      m_planes[p].resize(static_cast<size_t>(widths[p]) * heights[p]);
      for (int y = 0; y < heights[p]; ++y)
        memcpy(m_planes[p].data() + static_cast<size_t>(y) * widths[p],
               planes[p] + static_cast<size_t>(y) * linesizes[p], static_cast<size_t>(widths[p]));
    }
    m_width = width;
    m_height = height;
    bool wasFresh = m_fresh;
    m_fresh = true;
    window = wasFresh ? 0 : m_window;  // one repaint request per waiting picture is enough
  }
  // Posted after the lock is released.
  if (window) ::PostMessage(window, kVideoFrameReady, 0, 0);
  return true;
}

bool VideoFrameSlot::Draw(SDL_Renderer* renderer, const RECT& dest) {
  if (!renderer) return false;
  // A texture belongs to the renderer that made it, so a different renderer drops the old one
  // first.
  if (m_textureRenderer != renderer) ReleaseTexture();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fresh) {
      if (!m_texture || m_textureWidth != m_width || m_textureHeight != m_height) {
        if (m_texture) SDL_DestroyTexture(m_texture);
        m_texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, m_width, m_height);
        // On failure these stay zero and null, so the next fresh picture tries again.
        m_textureRenderer = m_texture ? renderer : nullptr;
        m_textureWidth = m_texture ? m_width : 0;
        m_textureHeight = m_texture ? m_height : 0;
      }
      if (m_texture)
        SDL_UpdateYUVTexture(m_texture, nullptr, m_planes[0].data(), m_width, m_planes[1].data(), m_width / 2,
                             m_planes[2].data(), m_width / 2);
      // Cleared even when no texture could be made, so the next Put posts a new repaint.
      m_fresh = false;
    }
  }
  // With no new picture the last uploaded one is drawn again, so repaints for other reasons keep
  // showing it.
  if (!m_texture) return false;
  SDL_Rect d{static_cast<int>(dest.left), static_cast<int>(dest.top), static_cast<int>(RectWidth(dest)),
             static_cast<int>(RectHeight(dest))};
  return SDL_RenderCopy(renderer, m_texture, nullptr, &d) == 0;
}

void VideoFrameSlot::ReleaseTexture() {
  if (m_texture) SDL_DestroyTexture(m_texture);
  m_texture = nullptr;
  m_textureRenderer = nullptr;
  m_textureWidth = m_textureHeight = 0;
}

}  // namespace ui

CVideoAreaUI::~CVideoAreaUI() {
  // The window is dropped first so a concurrent Put posts to nobody.
  m_slot.SetWindow(0);
  m_slot.ReleaseTexture();
}

void CVideoAreaUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  m_slot.SetWindow(manager ? manager->GetPaintWindow() : 0);
}

void CVideoAreaUI::DoPaint(ui::Canvas& canvas, const RECT& rcPaint) {
  RECT r;
  if (canvas.DrawsKeptPicture() || !IntersectRect(&r, rcPaint, m_rcItem)) return;
  canvas.PushClip(m_rcItem);
  // No picture yet or no renderer: the area is filled with 0xFF000000 instead.
  if (!m_slot.Draw(canvas.Renderer(), m_rcItem)) canvas.FillRect(m_rcItem, 0xFF000000);
  canvas.PopClip();
}
