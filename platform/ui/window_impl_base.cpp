/*
 * Runs a native window through an object that can be deleted while messages still arrive. The
 * window procedure holds a shared cell, not this: the destructor clears the cell, after which
 * messages go to DefWindowProc. Create hands its size and placement choice to OnCreate through
 * file-level globals, because WM_CREATE arrives inside CreateNativeWindow. Close records a result
 * and posts WM_CLOSE; HandleMessage stores that result per handle at WM_CLOSE, and ShowModal takes
 * it after its loop ends. WindowImplBase builds the skin at WM_CREATE and passes each message to
 * its own handlers, HandleCustomMessage, the paint manager and the default handling, stopping at
 * the first that handles it.
 */
#include "platform/ui/window_impl_base.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <map>

namespace {
// Results of windows that have ended, until their modal loop takes them.
std::map<HWND, UINT>& Results() {
  // Keyed by handle; ShowModal reads and erases its window's entry.
  static std::map<HWND, UINT> results;
  return results;
}
// Set by Create right before the window is made and read at the start of OnCreate.
int g_pendingWidth = 0, g_pendingHeight = 0;
bool g_pendingDefaultPlace = false;

// Where a window that left its place to the system goes: wholly on the screen of its owner (else
// of the foreground window), in the middle of it; one larger than that screen is made to fit it,
// down to its smallest size, its top left corner on the screen.
RECT DefaultPlace(HWND hwnd, long w, long h, SIZE smallest) {
  HWND anchor = ui::GetWindowOwner(hwnd);
  if (!anchor) anchor = ui::GetForegroundWindow();
  RECT area = ui::GetWorkArea(anchor);
  // Work area 1920x1040, requested 2500x800, smallest 300x200: w = 1920, h = 800, x = 0, y = 120.
  w = std::max(std::min(w, RectWidth(area)), smallest.cx);
  h = std::max(std::min(h, RectHeight(area)), smallest.cy);
  // When the smallest size exceeds the area, the top left corner stays on the area's edge.
  long x = std::max(area.left, area.left + (RectWidth(area) - w) / 2);
  long y = std::max(area.top, area.top + (RectHeight(area) - h) / 2);
  return RECT{x, y, x + w, y + h};
}
}  // namespace

CWindowWnd::CWindowWnd() : m_self(std::make_shared<CWindowWnd*>(this)) {}

CWindowWnd::~CWindowWnd() {
  *m_self = nullptr;
  if (ui::IsNativeWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

HWND CWindowWnd::Create(HWND hwndParent, const char16_t* pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                        int cx, int cy) {
  // A live object cannot be created twice; it gets 0.
  if (m_hWnd) return 0;
  ui::WindowParams p;
  p.owner = hwndParent;
  p.title = pstrName ? pstrName : u"";
  p.style = dwStyle & ~WS_CAPTION;  // the skin draws its own caption
  p.exStyle = dwExStyle;
  p.x = x;
  p.y = y;
  p.width = cx;
  p.height = cy;
  g_pendingWidth = cx;
  g_pendingHeight = cy;
  g_pendingDefaultPlace = x == CW_USEDEFAULT;
  // The lambda captures a copy of the cell, so it outlives the object.
  std::shared_ptr<CWindowWnd*> cell = m_self;
  HWND hwnd = ui::CreateNativeWindow(p, [cell](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    CWindowWnd* self = *cell;
    if (!self) return ui::DefWindowProc(h, m, w, l);
    // Set here so handlers run during creation see the handle before CreateNativeWindow returns.
    if (m == WM_CREATE) self->m_hWnd = h;
    // A handler may run a modal loop in which the window goes (a box over it, then SIGTERM):
    // the object stays until the outermost of its handlers has returned.
    ++self->m_handlerDepth;
    LRESULT r = self->HandleMessage(m, w, l);
    // A handler may have deleted the object; after that nothing of it is touched.
    if (!(self = *cell)) return r;
    // Example: a handler at depth 1 opens a modal box, and the window is destroyed inside it;
    // WM_NCDESTROY arrives at depth 2, so OnFinalMessage, which may delete the object, waits until
    // depth falls back to 0.
    if (m == WM_NCDESTROY) {
      self->m_hWnd = 0;
      self->m_finalPending = true;
    }
    if (--self->m_handlerDepth == 0 && self->m_finalPending) {
      self->m_finalPending = false;
      self->OnFinalMessage(h);
    }
    return r;
  });
  // Covers a failed creation after WM_CREATE had already stored a handle, as when OnCreate returns
  // -1.
  if (!hwnd) m_hWnd = 0;
  return hwnd;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  ui::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  // Kept in a local because the object may be gone once the loop ends.
  HWND hwnd = m_hWnd;
  if (!ui::IsNativeWindow(hwnd)) return IDCLOSE_RESULT;
  HWND owner = ui::GetWindowOwner(hwnd);
  // An owner that was already disabled stays disabled, and only one that was enabled is brought to
  // the front again.
  bool ownerEnabled = owner && ui::IsWindowEnabled(owner);
  if (owner) ui::EnableWindow(owner, false);
  ui::ShowWindow(hwnd, SW_SHOWNORMAL);
  ui::RunModalLoop(hwnd);  // `this` may be gone afterwards
  if (owner && ui::IsNativeWindow(owner)) {
    ui::EnableWindow(owner, ownerEnabled);
    if (ownerEnabled) ui::SetForegroundWindow(owner);
  }
  // No recorded result means the window went without a WM_CLOSE reaching HandleMessage.
  UINT result = IDCLOSE_RESULT;
  auto it = Results().find(hwnd);
  if (it != Results().end()) {
    result = it->second;
    Results().erase(it);
  }
  return result;
}

void CWindowWnd::Close(UINT nRet) {
  if (!ui::IsNativeWindow(m_hWnd)) return;
  // Recorded before posting, because HandleMessage reads both fields when WM_CLOSE arrives.
  m_nCloseResult = nRet;
  m_bCloseRequested = true;
  ::PostMessage(m_hWnd, WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
  RECT wr;
  if (!ui::GetWindowRect(m_hWnd, &wr)) return;
  RECT area = ui::GetWorkArea();
  HWND owner = ui::GetWindowOwner(m_hWnd);
  RECT center = area;
  if (owner && ui::IsWindowVisible(owner) && !ui::IsIconic(owner)) ui::GetWindowRect(owner, &center);
  long w = RectWidth(wr), h = RectHeight(wr);
  // Then clamped into the work area, size unchanged: owner at 1700 with width 400 and window 600
  // gives 1600, then min(1600, 1920 − 600) = 1320.
  long x = center.left + (RectWidth(center) - w) / 2, y = center.top + (RectHeight(center) - h) / 2;
  x = std::max(area.left, std::min(x, area.right - w));
  y = std::max(area.top, std::min(y, area.bottom - h));
  ui::MoveWindow(m_hWnd, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

bool CWindowWnd::SetIcon(UINT nRes) {
  std::u16string name = u"icon/";
  // nRes 101 gives "icon/101.png".
  for (char c : std::to_string(nRes)) name += static_cast<char16_t>(c);
  name += u".png";
  SDL_Surface* s = ui::LoadImageFile(CDuiString(name));
  // Only 32-bit ARGB images are used; other formats give false.
  if (!s || s->format->format != SDL_PIXELFORMAT_ARGB8888) return false;
  SDL_LockSurface(s);
  std::vector<uint32_t> px(static_cast<size_t>(s->w) * s->h);
  for (int y = 0; y < s->h; ++y)
    memcpy(px.data() + static_cast<size_t>(y) * s->w, static_cast<uint8_t*>(s->pixels) + y * s->pitch, static_cast<size_t>(s->w) * 4);
  SDL_UnlockSurface(s);
  return ui::SetWindowIcon(m_hWnd, px.data(), s->w, s->h);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, uMsg, wParam, lParam);
}

bool CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, uMsg, wParam, lParam) != 0;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Every WM_CLOSE stores a result: the one from Close when it was requested, otherwise
  // IDCLOSE_RESULT.
  if (uMsg == WM_CLOSE) Results()[m_hWnd] = m_bCloseRequested ? m_nCloseResult : IDCLOSE_RESULT;
  if (uMsg == WM_NCLBUTTONDBLCLK) {
    // The frame's double click: maximise or restore a window that may be maximised.
    if (ui::GetWindowStyle(m_hWnd) & WS_MAXIMIZEBOX)
      ui::ShowWindow(m_hWnd, ui::IsZoomed(m_hWnd) ? SW_RESTORE : SW_SHOWMAXIMIZED);
    return 0;
  }
  return ui::DefWindowProc(m_hWnd, uMsg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
WindowImplBase::~WindowImplBase() {
  // The controls go with the manager; the window must not reach them any more.
  if (ui::IsNativeWindow(m_hWnd)) {
    // m_hWnd is zeroed first, so the base destructor does not destroy the window again.
    HWND h = m_hWnd;
    m_hWnd = 0;
    ::DestroyWindow(h);
  }
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click") OnClick(msg);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  m_PaintManager.Init(m_hWnd);
  m_PaintManager.AddNotifier(this);
  // Copied before the builder runs, because a control it creates could make another window and
  // overwrite them.
  int cx = g_pendingWidth, cy = g_pendingHeight;
  const bool defaultPlace = g_pendingDefaultPlace;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(GetSkinFolder() + GetSkinFile(), this, &m_PaintManager);
  // Returning -1 from WM_CREATE makes the creation fail.
  if (!root) return -1;  // a window without its skin is not made
  m_PaintManager.AttachDialog(root);
  SIZE init = m_PaintManager.GetInitSize();
  RECT wr;
  ui::GetWindowRect(m_hWnd, &wr);
  // An explicit size wins, then the skin's initial size, then 400x300.
  int w = cx > 0 ? cx : (init.cx > 0 ? static_cast<int>(init.cx) : 400);
  int h = cy > 0 ? cy : (init.cy > 0 ? static_cast<int>(init.cy) : 300);
  SIZE mn = m_PaintManager.GetMinInfo();
  if (defaultPlace) wr = DefaultPlace(m_hWnd, w, h, mn);
  else wr = RECT{wr.left, wr.top, wr.left + w, wr.top + h};
  ui::MoveWindow(m_hWnd, static_cast<int>(wr.left), static_cast<int>(wr.top), static_cast<int>(RectWidth(wr)),
                 static_cast<int>(RectHeight(wr)));
  // The minimum tracking size is set only when the skin gives both a width and a height.
  if (mn.cx > 0 && mn.cy > 0) ui::SetMinTrackSize(m_hWnd, static_cast<int>(mn.cx), static_cast<int>(mn.cy));
  InitWindow();
  m_PaintManager.SendNotify(m_PaintManager.GetRoot(), u"windowinit", 0, 0, true);
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Unhandled by default, so system commands go on through the rest of the chain.
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  BOOL bHandled = TRUE;
  switch (uMsg) {
    case WM_CREATE:
      lRes = OnCreate(uMsg, wParam, lParam, bHandled);
      break;
    case WM_SYSCOMMAND:
      lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
      break;
    default:
      bHandled = FALSE;
  }
  if (bHandled) return lRes;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  // The paint manager reports whether it handled the message and sets lRes itself.
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}
