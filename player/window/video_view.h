// CWndUI: the skin's "MediaPlayer" control, the player's video area. The control itself shows the
// picture on the window's renderer (UI thread), with no child window of its own: it puts the
// planes of the buffer that waits in the FrameHandoff straight into a streaming YV12 texture of
// the picture's size (the one copy), gives the buffer back to the pipe, and draws the texture
// turned, stretched or letterboxed as ComputePresentLayout says, recording g_VideoRect; the
// reconnect notice goes over it. It is a live control (CControlUI::IsLive): a new picture costs
// one pass over the area, the rest of the window is not drawn again. The texture converts with
// the colour matrix the stream signals.
//
// Mouse events over the area reach the window's input hook as messages in the area's own
// coordinates (WM_MOUSEMOVE, WM_LBUTTONDOWN ... WM_MOUSELEAVE), as a video window's procedure
// receives them.
#pragma once
#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "player/window/picture_stats.h"

class FrameHandoff;

class CWndUI : public CControlUI {
 public:
  using InputHook = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;
  ~CWndUI() override;
  CDuiString GetClass() const override { return u"WndUI"; }
  bool IsInteractive() const override { return true; }
  bool IsLive() const override { return true; }

  void SetHandoff(FrameHandoff* handoff) { m_handoff = handoff; }
  void SetInputHook(InputHook hook) { m_inputHook = std::move(hook); }

  // UI thread, at the render thread's request: the texture for pictures of this size. False
  // (with the core's diagnostic printed) when the window has no renderer or the texture cannot
  // be made.
  bool PreparePicture(int width, int height);
  // Uploads the waiting picture, if any, and asks for a repaint of the area.
  void UploadPicture();
  // The video closed: the texture goes; the area shows black.
  void ReleasePicture();
  // A picture is in the texture (until the video closes).
  bool HasPicture() const { return m_filled; }
  // "picture latency p50 A ms p99 B ms, N shown, R replaced in S ms": R of the `received`
  // pictures never reached the screen; S counts from the first picture shown.
  std::string StatsSummary(uint64_t received) const;

  void SetPos(RECT rc) override;
  void DoPaint(ui::Canvas& canvas, const RECT& rcPaint) override;
  void Presented() override;
  void DoEvent(TEventUI& event) override;

 private:
  FrameHandoff* m_handoff = nullptr;
  InputHook m_inputHook;
  int m_pictureWidth = 0, m_pictureHeight = 0;
  bool m_filled = false;
  int m_conversion = -1;  // the SDL_YUV_CONVERSION_MODE the texture was made with
  // The uploaded picture's store tick until it is first presented.
  bool m_latencyPending = false, m_drawnPending = false;
  uint32_t m_storedTick = 0, m_firstShownTick = 0;
  PictureStats m_stats;
};
