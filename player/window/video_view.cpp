#include "player/window/video_view.h"

#include <SDL.h>

#include "foundation/write_log.h"
#include "platform/ui/native_window.h"
#include "platform/sys/tick.h"
#include "platform/ui/paint_manager.h"
#include "player/core/core_log.h"
#include "player/core/video_picture.h"
#include "player/window/frame_handoff.h"
#include "player/window/player_messages.h"
#include "player/window/player_state.h"
#include "player/window/present_geometry.h"
#include "player/window/render_thread.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

constexpr uint32_t kPictureFormat = SDL_PIXELFORMAT_YV12;
constexpr int kNoticeFontSize = 20;
constexpr DWORD kNoticeColor = 0xFFC80000;  // red 200 on white
constexpr DWORD kNoticeBackground = 0xFFFFFFFF;
constexpr DWORD kBlack = 0xFF000000;

void PrintRenderDrivers() {
  const int n = SDL_GetNumRenderDrivers();
  for (int i = 0; i < n; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0) continue;
    core_log("zv-client: renderer#%d - %s (%s%s%s%s)\n", i, info.name,
             (info.flags & SDL_RENDERER_SOFTWARE) ? "SW" : "", (info.flags & SDL_RENDERER_ACCELERATED) ? "HW" : "",
             (info.flags & SDL_RENDERER_PRESENTVSYNC) ? ",vsync" : "",
             (info.flags & SDL_RENDERER_TARGETTEXTURE) ? ",texture" : "");
  }
}

// SDL's conversion for the matrix the stream signals; BT.601 when it says nothing (the planes are
// limited range, the core converts full-range pictures).
SDL_YUV_CONVERSION_MODE ConversionFor(int colorspace) {
  return colorspace == AVCOL_SPC_BT709 ? SDL_YUV_CONVERSION_BT709 : SDL_YUV_CONVERSION_BT601;
}

SDL_Texture* MakeTexture(SDL_Renderer* renderer, const void* owner, int width, int height) {
  bool fresh = false;
  SDL_Texture* t = ui::StreamingTexture(renderer, owner, kPictureFormat, width, height, &fresh);
  if (t && fresh) SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  return t;
}

}  // namespace

CWndUI::~CWndUI() { ui::ReleaseStreamingTexture(this); }

bool CWndUI::PreparePicture(int width, int height) {
  if (!m_pManager || width <= 0 || height <= 0) return false;
  PrintRenderDrivers();
  SDL_Renderer* renderer = ui::GetWindowRenderer(m_pManager->GetPaintWindow());
  if (!renderer) {
    core_log("zv-client: create renderer failed.\n");
    return false;
  }
  // Until a picture tells its matrix, the one of a stream that says nothing.
  m_conversion = SDL_YUV_CONVERSION_BT601;
  SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
  ui::ReleaseStreamingTexture(this);
  if (!MakeTexture(renderer, this, width, height)) {
    core_log("zv-client: create overlay (textuer) failed.\n");
    return false;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) == 0) WriteLog("video renderer: %s", info.name);
  m_pictureWidth = width;
  m_pictureHeight = height;
  m_filled = false;  // a new texture holds no picture yet
  Invalidate();
  return true;
}

void CWndUI::UploadPicture() {
  if (!m_handoff || !m_pManager) return;
  SDL_Renderer* renderer = ui::GetWindowRenderer(m_pManager->GetPaintWindow());
  bool uploaded = m_handoff->Upload([&](const VideoPicture& picture, uint32_t storedTick) {
    // SDL takes the conversion of a YUV texture when it makes it (OpenGL picks its shader then,
    // the software renderer converts as the planes go in): a picture with another matrix needs
    // a texture made anew.
    const SDL_YUV_CONVERSION_MODE mode = ConversionFor(picture.colorspace);
    if (mode != m_conversion) {
      ui::ReleaseStreamingTexture(this);
      SDL_SetYUVConversionMode(mode);
      m_conversion = mode;
    }
    // A renderer made anew (a software one after a resize) has none of the old textures.
    SDL_Texture* t = renderer ? MakeTexture(renderer, this, picture.width, picture.height) : nullptr;
    m_filled = false;
    if (!t) return;
    // The one copy of a picture: its three planes straight into the texture.
    if (SDL_UpdateYUVTexture(t, nullptr, picture.data[0], picture.linesize[0], picture.data[1], picture.linesize[1],
                             picture.data[2], picture.linesize[2]) != 0) {
      core_log("zv-client: lock textture failed - %s\n", SDL_GetError());
      return;
    }
    m_pictureWidth = picture.width;
    m_pictureHeight = picture.height;
    m_filled = true;
    m_latencyPending = true;
    m_storedTick = storedTick;
  });
  if (uploaded) m_pManager->Invalidate(m_rcItem);  // only the area is drawn again
}

void CWndUI::ReleasePicture() {
  ui::ReleaseStreamingTexture(this);
  m_pictureWidth = m_pictureHeight = 0;
  m_filled = m_latencyPending = m_drawnPending = false;
  Invalidate();
}

void CWndUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  PushSdlUserEvent(kRenderResize, static_cast<int>(RectWidth(rc)), static_cast<int>(RectHeight(rc)));
}

void CWndUI::DoPaint(ui::Canvas& canvas, const RECT& rcPaint) {
  RECT r;
  if (canvas.DrawsKeptPicture() || !IntersectRect(&r, rcPaint, m_rcItem)) return;
  canvas.PushClip(m_rcItem);
  SDL_Renderer* renderer = canvas.Renderer();
  SDL_Texture* texture = HasPicture() ? ui::FindStreamingTexture(renderer, this) : nullptr;
  const HWND hwnd = m_pManager ? m_pManager->GetPaintWindow() : 0;
  PresentInput in{static_cast<int>(RectWidth(m_rcItem)), static_cast<int>(RectHeight(m_rcItem)), m_pictureWidth,
                  m_pictureHeight, hwnd && ui::IsZoomed(hwnd), g_PortraitWindow.load() != 0, g_Rotated.load() != 0};
  PresentLayout layout = ComputePresentLayout(in);
  g_VideoRect.Set(layout.videoRect);
  // Black only where the picture does not go (the bars of a letterboxed picture).
  RECT covered{};
  if (texture)
    covered = RECT{m_rcItem.left + layout.videoRect.left, m_rcItem.top + layout.videoRect.top,
                   m_rcItem.left + layout.videoRect.right, m_rcItem.top + layout.videoRect.bottom};
  for (const RECT& part : ui::RectsOutside(m_rcItem, {covered})) canvas.FillRect(part, kBlack);
  if (texture) {
    SDL_Rect d{static_cast<int>(m_rcItem.left + layout.dest.left), static_cast<int>(m_rcItem.top + layout.dest.top),
               static_cast<int>(RectWidth(layout.dest)), static_cast<int>(RectHeight(layout.dest))};
    if (layout.turned) {
      // SDL's software renderer turns an unblended texture in three passes through a mask; the
      // picture is opaque, so blended it looks the same and takes one.
      SDL_RendererInfo info;
      const bool software = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
      SDL_SetTextureBlendMode(texture, software ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
      SDL_Point c{static_cast<int>(layout.center.x), static_cast<int>(layout.center.y)};
      SDL_RenderCopyEx(renderer, texture, nullptr, &d, 90.0, &c, SDL_FLIP_NONE);
    } else {
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
      SDL_RenderCopy(renderer, texture, nullptr, &d);
    }
    m_drawnPending = m_latencyPending;
    std::u16string notice = CurrentNotice();
    if (!notice.empty()) {
      ui::FontSpec font;
      font.size = kNoticeFontSize;
      SIZE sz = ui::MeasureText(CDuiString(notice), font);
      long x = m_rcItem.left + (RectWidth(m_rcItem) - sz.cx) / 2, y = m_rcItem.top + (RectHeight(m_rcItem) - sz.cy) / 2;
      RECT box{x, y, x + sz.cx, y + sz.cy};
      canvas.FillRect(box, kNoticeBackground);
      canvas.DrawText(CDuiString(notice), box, font, kNoticeColor, ui::DT_LEFT | ui::DT_SINGLELINE);
    }
  }
  canvas.PopClip();
}

void CWndUI::Presented() {
  if (!m_drawnPending) return;
  // From the decoder's store to the screen, the present included.
  const uint32_t now = GetTickCount();
  if (m_stats.Count() == 0) m_firstShownTick = now;
  m_stats.Add(now - m_storedTick);
  m_drawnPending = m_latencyPending = false;
}

std::string CWndUI::StatsSummary(uint64_t received) const {
  const uint64_t shown = m_stats.Count();
  const uint32_t playing = shown ? GetTickCount() - m_firstShownTick : 0;
  return m_stats.Summary(received > shown ? received - shown : 0, playing);
}

void CWndUI::DoEvent(TEventUI& event) {
  UINT msg = 0;
  switch (event.Type) {
    case UIEVENT_MOUSEMOVE: msg = WM_MOUSEMOVE; break;
    case UIEVENT_BUTTONDOWN: msg = WM_LBUTTONDOWN; break;
    case UIEVENT_BUTTONUP: msg = WM_LBUTTONUP; break;
    case UIEVENT_DBLCLICK: msg = WM_LBUTTONDBLCLK; break;
    case UIEVENT_RBUTTONDOWN: msg = WM_RBUTTONDOWN; break;
    case UIEVENT_RBUTTONUP: msg = WM_RBUTTONUP; break;
    case UIEVENT_MOUSELEAVE: msg = WM_MOUSELEAVE; break;
    default: break;
  }
  if (msg && m_inputHook) {
    const long x = event.ptMouse.x - m_rcItem.left, y = event.ptMouse.y - m_rcItem.top;
    const LPARAM lParam = static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                              static_cast<uint16_t>(x));
    m_inputHook(msg, event.wKeyState, lParam);
  }
  CControlUI::DoEvent(event);
}
