/*
 * Covers a window with a translucent veil while work runs, with an animated spinner window centred
 * on it. Window classes live in a process table of colour and procedure, and CreateOverlayWindow
 * builds a layered popup covering its owner from such an entry. CreateWaitWnd registers both
 * classes, creates the veil over the owner and the spinner over the veil, and records the pair in
 * a table that CloseWaitWnd reads. The spinner keeps its frame counter in a heap WaitAnimState
 * held in its user data and advanced by a timer.
 */
#include "foundation/ui/wait_wnd.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/paint_manager.h"

namespace {

struct WaitClass {
  COLORREF colour;
  WindowProc proc;
};

std::mutex g_lock;  // guards the two tables: CloseWaitWnd reads them from workers
std::map<std::u16string, WaitClass> g_classes;
std::map<HWND, HWND> g_animOfWait;

}  // namespace

bool RegisterWaitClass(COLORREF colour, const char16_t* className, WindowProc proc) {
  if (!className || !*className || !proc) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  // emplace leaves an existing entry unchanged, so registering a name a second time returns false
  // and keeps the first colour and procedure.
  return g_classes.emplace(className, WaitClass{colour, std::move(proc)}).second;
}

HWND CreateOverlayWindow(HWND owner, const char16_t* className, const char16_t* windowName) {
  // The entry is copied under the lock so that creating the window, which runs the procedure,
  // happens without holding g_lock.
  WaitClass cls;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_classes.find(className ? className : u"");
    if (it == g_classes.end()) return 0;
    cls = it->second;
  }
  RECT rc;
  if (!ui::GetWindowRect(owner, &rc)) return 0;
  ui::WindowParams p;
  p.owner = owner;
  p.title = windowName ? windowName : u"";
  p.style = WS_POPUP;
  // Both procedures make their window layered at WM_CREATE; asked for at creation, the window
  // gets the visual with per-pixel alpha where a compositor runs.
  p.exStyle = WS_EX_LAYERED;
  p.role = ui::WindowRole::Overlay;
  p.x = static_cast<int>(rc.left);
  p.y = static_cast<int>(rc.top);
  p.width = static_cast<int>(RectWidth(rc));
  p.height = static_cast<int>(RectHeight(rc));
  p.background = cls.colour;
  HWND h = ui::CreateNativeWindow(p, cls.proc);
  if (h) {
    ui::ShowWindow(h, SW_SHOWNORMAL);
    ui::InvalidateWindow(h);
  }
  return h;
}

HWND CreateWaitWnd(HWND owner) {
  // The flags persist across calls, so a failed registration is retried on the next call.
  static bool waitRegistered = false, animRegistered = false;
  if (!waitRegistered) waitRegistered = RegisterWaitClass(RGB(0x64, 0x64, 0x64), u"WaitWndClass", WaitWndProc);
  if (!waitRegistered) return 0;
  if (!animRegistered) animRegistered = RegisterWaitClass(RGB(0xFF, 0xFF, 0xFF), u"AnimClass", AnimWndProc);
  HWND wait = CreateOverlayWindow(owner, u"WaitWndClass", u"ZvWaitWnd");
  if (!wait) return 0;
  // Without the spinner class the veil still shows, only with no animation.
  if (animRegistered) {
    HWND anim = CreateOverlayWindow(wait, u"AnimClass", u"AniWnd");
    ui::SetWindowUserData(wait, static_cast<intptr_t>(anim));
    std::lock_guard<std::mutex> lock(g_lock);
    if (anim) g_animOfWait[wait] = anim;
  }
  return wait;
}

HWND GetWaitAnimWnd(HWND waitWnd) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_animOfWait.find(waitWnd);
  return it == g_animOfWait.end() ? 0 : it->second;
}

LRESULT CloseWaitWnd(HWND waitWnd) {
  HWND anim = GetWaitAnimWnd(waitWnd);
  // The spinner goes first, while its owner, the veil, still exists.
  if (anim && IsWindow(anim)) SendMessage(anim, WM_CLOSE, 0, 0);
  return SendMessage(waitWnd, WM_CLOSE, 0, 0);
}

LRESULT WaitWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      ui::SetLayeredWindowAlpha(hwnd, kWaitVeilAlpha);
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return 0;  // the system close does not lift the veil
      break;
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lock(g_lock);
      // Removing the entry at the veil's last message keeps a later window that reuses the handle
      // from being matched to an old spinner.
      g_animOfWait.erase(hwnd);
      break;
    }
    default:
      break;
  }
  return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT AnimWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // At WM_CREATE the user data is still empty, so state is null there and that case builds a new
  // record.
  auto* state = reinterpret_cast<WaitAnimState*>(ui::GetWindowUserData(hwnd));
  switch (msg) {
    case WM_CREATE: {
      auto* s = new WaitAnimState{CPaintManagerUI::GetResourcePath(), 0};
      DrawNextFrame(hwnd, s);
      ui::SetWindowUserData(hwnd, reinterpret_cast<intptr_t>(s));
      ::SetTimer(hwnd, kWaitAnimTimer, kWaitAnimIntervalMs);
      break;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    case WM_CLOSE:
      ::KillTimer(hwnd, kWaitAnimTimer);
      break;
    case WM_TIMER:
      if (wParam == kWaitAnimTimer && state) DrawNextFrame(hwnd, state);
      break;
    case WM_NCDESTROY:
      // Freed however the window goes (also with its owner), not only on WM_CLOSE.
      ::KillTimer(hwnd, kWaitAnimTimer);
      ui::SetWindowUserData(hwnd, 0);
      delete state;
      break;
    default:
      break;
  }
  return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

CDuiString WaitFramePath(const WaitAnimState& state) {
  std::u16string dir = state.skinDir.str();
  if (!dir.empty() && dir.back() != u'/' && dir.back() != u'\\') dir += u'/';
  for (auto& c : dir)
    if (c == u'\\') c = u'/';
  // The double modulo maps any index into 0..7, negatives too: -1 gives 7, and 3 gives
  // "wait/03.png".
  int i = ((state.frameIndex % 8) + 8) % 8;
  dir += u"wait/0";
  dir += static_cast<char16_t>(u'0' + i);
  dir += u".png";
  return CDuiString(dir);
}

void DrawNextFrame(HWND animWnd, WaitAnimState* state) {
  if (!state) return;
  CDuiString path = WaitFramePath(*state);
  // The path is taken before the increment, so the first draw shows frame 0, and index 7 wraps to
  // 0.
  state->frameIndex = (state->frameIndex + 1) % 8;
  SDL_Surface* image = ui::LoadImageFile(path);  // a missing frame is skipped
  if (image) DrawLayeredImage(image, animWnd);
}

void DrawLayeredImage(SDL_Surface* image, HWND hwnd) {
  if (!image || image->format->format != SDL_PIXELFORMAT_ARGB8888) return;
  int w = image->w, h = image->h;
  RECT rc;
  if (w <= 0 || h <= 0 || !ui::GetWindowRect(hwnd, &rc)) return;
  std::vector<uint32_t> bits(static_cast<size_t>(w) * h);
  SDL_LockSurface(image);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->pixels) + y * image->pitch);
    for (int x = 0; x < w; ++x) {
      uint32_t p = row[x], a = p >> 24;
      // Channels are premultiplied by alpha: 0x80FF0000 has a = 128 and r = 255 * 128 / 255 = 128,
      // giving 0x80800000.
      uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
      bits[static_cast<size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  SDL_UnlockSurface(image);
  // The image is centred on the window's current rectangle: a 200-pixel-wide window at left 100
  // and a 64-pixel image give x = 100 + 68 = 168.
  long x = rc.left + (RectWidth(rc) - w) / 2, y = rc.top + (RectHeight(rc) - h) / 2;
  ui::UpdateLayeredWindow(hwnd, static_cast<int>(x), static_cast<int>(y), w, h, bits.data());
}

COLORREF PremultiplyColor(COLORREF colour, uint8_t alpha) {
  // Integer division truncates: RGB(200, 100, 0) at alpha 128 becomes RGB(100, 50, 0).
  return RGB(static_cast<uint8_t>(GetRValue(colour) * alpha / 255), static_cast<uint8_t>(GetGValue(colour) * alpha / 255),
             static_cast<uint8_t>(GetBValue(colour) * alpha / 255));
}
