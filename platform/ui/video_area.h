// A picture area that another thread fills. The producer (the player's render thread) hands over
// finished YUV 4:2:0 pictures with VideoFrameSlot::Put from any thread; the slot copies the
// planes and posts kVideoFrameReady to the window, whose UI thread repaints: CVideoAreaUI uploads
// the newest picture to a streaming texture of the window's renderer and draws it stretched over
// the control. Pictures that arrive faster than the window paints replace each other; only the
// newest is shown. No SDL call is made off the UI thread.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ui/controls.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace ui {

// Posted to the window when a new picture waits; the paint manager repaints on it.
constexpr UINT kVideoFrameReady = 0xBF02;

class VideoFrameSlot {
 public:
  VideoFrameSlot() = default;
  ~VideoFrameSlot();
  VideoFrameSlot(const VideoFrameSlot&) = delete;
  VideoFrameSlot& operator=(const VideoFrameSlot&) = delete;

  // The window told of new pictures (0: nobody).
  void SetWindow(HWND window);
  // Any thread: copies the Y, U and V planes of a width x height picture; false for an unusable
  // picture (odd or empty size, missing plane, line shorter than the picture).
  bool Put(const uint8_t* const planes[3], const int linesizes[3], int width, int height);
  // UI thread: draws the newest picture into `dest`; false while none has arrived.
  bool Draw(SDL_Renderer* renderer, const RECT& dest);
  // UI thread: frees the texture (before the renderer goes away).
  void ReleaseTexture();

 private:
  std::mutex m_mutex;
  HWND m_window = 0;
  std::vector<uint8_t> m_planes[3];
  int m_width = 0, m_height = 0;
  bool m_fresh = false;
  // UI thread only.
  SDL_Texture* m_texture = nullptr;
  SDL_Renderer* m_textureRenderer = nullptr;
  int m_textureWidth = 0, m_textureHeight = 0;
};

}  // namespace ui

// The control of a skin that shows a VideoFrameSlot (class "VideoArea"); black until the first
// picture.
class CVideoAreaUI : public CControlUI {
 public:
  ~CVideoAreaUI() override;
  CDuiString GetClass() const override { return u"VideoAreaUI"; }
  bool IsLive() const override { return true; }
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void DoPaint(ui::Canvas& canvas, const RECT& rcPaint) override;
  ui::VideoFrameSlot& Slot() { return m_slot; }

 private:
  ui::VideoFrameSlot m_slot;
};
