/*
 * Draws a soft drop shadow for a top-level window in a layered, click-through popup owned by that
 * window. A static map from parent handle to CWndShadow lets the single static ParentProc, which
 * replaces the parent's procedure, find its object. Initialize must have succeeded before
 * CreateShadow does anything. MakeShadow fills the bitmap that Update hands to the layered window,
 * and the status bits for enabled, parent visible and shadow visible decide how size, show, move
 * and paint messages hide, move or redraw it.
 */
#include "foundation/ui/wnd_shadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Shared by all shadows: Initialize succeeds once per process and only where per-pixel alpha is
// available.
bool CWndShadow::s_initialized = false;

std::map<HWND, CWndShadow*>& CWndShadow::ShadowMap() {
  static std::map<HWND, CWndShadow*> map;
  return map;
}

CWndShadow::CWndShadow() = default;

// The entry is removed only while it still points to this object, since a later CreateShadow on
// the same parent replaces it; the parent then gets back its earlier procedure.
CWndShadow::~CWndShadow() {
  auto& map = ShadowMap();
  auto it = map.find(m_hParent);
  if (m_hParent && it != map.end() && it->second == this) {
    map.erase(it);
    if (ui::IsNativeWindow(m_hParent)) ui::SubclassWindow(m_hParent, pfnParentProc);
  }
}

bool CWndShadow::Initialize(void*) {
  if (s_initialized) return false;
  if (!ui::PerPixelAlphaAvailable()) return false;
  s_initialized = true;
  return true;
}

void CWndShadow::CreateShadow(HWND hParentWnd) {
  if (!s_initialized || !ui::IsNativeWindow(hParentWnd)) return;
  // The map entry must exist before SubclassWindow below, because ParentProc finds its object only
  // through it.
  ShadowMap()[hParentWnd] = this;
  m_hParent = hParentWnd;
  ui::WindowParams p;
  p.owner = hParentWnd;
  p.style = WS_POPUP;
  p.exStyle = WS_EX_LAYERED | WS_EX_TRANSPARENT;
  p.role = ui::WindowRole::Decoration;  // no task bar entry, never focused, clicks pass through
  p.x = CW_USEDEFAULT;
  p.y = 0;
  p.width = 0;
  p.height = 0;
  HWND h = ui::CreateNativeWindow(p, ui::DefWindowProc);
  hShadowWnd = h ? h : kInvalidWindow;
  DWORD style = ui::GetWindowStyle(hParentWnd);
  // The shadow shows at once only for a visible, normal-sized parent; a hidden parent leaves it
  // waiting for WM_SHOWWINDOW, a maximised or minimised one for WM_SIZE.
  if (!(style & WS_VISIBLE)) {
    status = SS_ENABLED;
  } else if (style & (WS_MAXIMIZE | WS_MINIMIZE)) {
    status = SS_ENABLED | SS_PARENTVISIBLE;
  } else {
    status = SS_ENABLED | SS_VISABLE | SS_PARENTVISIBLE;
    ui::ShowWindow(hShadowWnd, SW_SHOWNA);
    Update(hParentWnd);
  }
  pfnParentProc = ui::SubclassWindow(hParentWnd, &CWndShadow::ParentProc);
}

bool CWndShadow::SetSize(int NewSize) {
  if (NewSize < -20 || NewSize > 127) return false;
  size = static_cast<int8_t>(NewSize);
  if (status & SS_VISABLE) Update(ui::GetWindowOwner(hShadowWnd));
  return true;
}

bool CWndShadow::SetSharpness(unsigned NewSharpness) {
  // The value is cut to 8 bits, so 300 becomes 44.
  sharpness = static_cast<uint8_t>(NewSharpness);
  if (status & SS_VISABLE) Update(ui::GetWindowOwner(hShadowWnd));
  return true;
}

bool CWndShadow::SetDarkness(unsigned NewDarkness) {
  darkness = static_cast<uint8_t>(NewDarkness);
  if (status & SS_VISABLE) Update(ui::GetWindowOwner(hShadowWnd));
  return true;
}

bool CWndShadow::SetPosition(int NewXOffset, int NewYOffset) {
  // The x offset may reach 127 but the y offset only 20.
  if (NewXOffset < -20 || NewXOffset > 127 || NewYOffset < -20 || NewYOffset > 20) return false;
  xOffset = static_cast<int8_t>(NewXOffset);
  yOffset = static_cast<int8_t>(NewYOffset);
  if (status & SS_VISABLE) Update(ui::GetWindowOwner(hShadowWnd));
  return true;
}

bool CWndShadow::Refresh() {
  Update(ui::GetWindowOwner(hShadowWnd));
  return true;
}

void CWndShadow::Update(HWND hParent) {
  RECT rc;
  if (!ui::GetWindowRect(hParent, &rc)) return;
  // The bitmap is the parent grown by size on every side: a 400 x 300 parent with size 2 gives 404
  // x 304, placed 2 pixels up and left plus the offsets.
  long sw = RectWidth(rc) + 2L * size, sh = RectHeight(rc) + 2L * size;
  if (sw <= 0 || sh <= 0 || sw > 16384 || sh > 16384) return;
  std::vector<uint32_t> bits(static_cast<size_t>(sw) * sh, 0);
  MakeShadow(bits.data(), hParent, &rc);
  ui::UpdateLayeredWindow(hShadowWnd, static_cast<int>(rc.left + xOffset - size),
                          static_cast<int>(rc.top + yOffset - size), static_cast<int>(sw), static_cast<int>(sh),
                          bits.data());
}

void CWndShadow::MakeShadow(uint32_t* pShadBits, HWND, const RECT* rcParent) {
  if (!pShadBits || !rcParent) return;
  const long W = RectWidth(*rcParent), H = RectHeight(*rcParent);
  const long s = size, k = sharpness, d = darkness, xo = xOffset, yo = yOffset;
  const long SW = W + 2 * s, SH = H + 2 * s;
  if (W <= 0 || H <= 0 || SW <= 0 || SH <= 0) return;
  // premul reads color with red in the low byte and writes ARGB with red at bits 16 to 23, each
  // channel scaled by a.
  auto premul = [this](uint32_t a) -> uint32_t {
    uint32_t r = (color & 0xFF) * a / 255, g = ((color >> 8) & 0xFF) * a / 255, b = ((color >> 16) & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
  };
  auto put = [&](long x, long y, uint32_t v) {
    if (x >= 0 && x < SW && y >= 0 && y < SH) pShadBits[static_cast<size_t>(y) * SW + x] = v;
  };
  auto putMax = [&](long x, long y, uint32_t v) {
    if (x >= 0 && x < SW && y >= 0 && y < SH) {
      uint32_t& p = pShadBits[static_cast<size_t>(y) * SW + x];
      p = std::max(p, v);
    }
  };

  // Row spans: the parent has no window region here, so each of its rows is [0, W).
  std::vector<long> pStart(static_cast<size_t>(H), 0), pEnd(static_cast<size_t>(H), W);
  // Each bitmap row gets a span [start, end) of columns covered by the parent, shifted by s; rows
  // outside it get the empty span [W, 0).
  std::vector<long> start(static_cast<size_t>(SH), W), end(static_cast<size_t>(SH), 0);
  for (long py = 0; py < H; ++py) {
    long y = py + s;
    if (y < 0 || y >= SH) continue;
    start[static_cast<size_t>(y)] = s + pStart[static_cast<size_t>(py)];
    end[static_cast<size_t>(y)] = s + pEnd[static_cast<size_t>(py)];
  }
  auto st = [&](long y) { return y < 0 || y >= SH ? W : start[static_cast<size_t>(y)]; };
  auto en = [&](long y) { return y < 0 || y >= SH ? 0 : end[static_cast<size_t>(y)]; };

  // When sharpness exceeds size, the spans shrink by one pixel per round, also against the rows
  // above and below, for k - s rounds, so the kernel of radius k reaches only s pixels past the
  // parent.
  if (k > s) {
    for (long n = 0; n < k - s; ++n) {
      std::vector<long> ns(start.size()), ne(end.size());
      for (long y = 0; y < SH; ++y) {
        ns[static_cast<size_t>(y)] = std::max({st(y - 1), st(y), st(y + 1)}) + 1;
        ne[static_cast<size_t>(y)] = std::min({en(y - 1), en(y), en(y + 1)}) - 1;
      }
      start.swap(ns);
      end.swap(ne);
    }
  }

  // The kernel is full darkness inside radius c and then falls linearly over k + 1 pixels: with s
  // = 2 and k = 4 (R = 4, c = 0) alpha is d at the centre, 0.6 d at distance 2 and 0.2 d at
  // distance 4.
  const long R = std::max(s, k);
  const long c = s > k ? s - k : 0;
  const long K = 2 * R + 1;
  std::vector<uint32_t> kernel(static_cast<size_t>(K * K), 0);
  for (long dy = -R; dy <= R; ++dy)
    for (long dx = -R; dx <= R; ++dx) {
      double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      uint32_t v = 0;
      if (r < c) v = premul(static_cast<uint32_t>(d));
      else if (r <= R) v = premul(static_cast<unsigned>((1 - (r - c) / (k + 1)) * d));
      kernel[static_cast<size_t>((dy + R) * K + (dx + R))] = v;
    }
  auto stamp = [&](long cx, long cy) {
    for (long dy = -R; dy <= R; ++dy)
      for (long dx = -R; dx <= R; ++dx) putMax(cx + dx, cy + dy, kernel[static_cast<size_t>((dy + R) * K + (dx + R))]);
  };

  // Only the edge pixels of each row are stamped: from its start to where the rows above and below
  // begin, and from where they end to its end; putMax keeps the darkest value where stamps
  // overlap.
  for (long y = R; y <= SH - R - 1; ++y) {
    long x0 = st(y), x1 = en(y);
    if (x0 >= x1) continue;
    long leftEnd = std::min(x1, std::max(st(y - 1), st(y + 1)) + 1);
    for (long x = x0; x < leftEnd; ++x) stamp(x, y);
    for (long x = std::max(std::min(en(y - 1), en(y + 1)) - 1, leftEnd); x < x1; ++x) stamp(x, y);
  }

  // The solid fill overwrites the spans themselves, so kernel gradients remain only outside them;
  // its rows always include R to SH - R - 1 and widen towards the parent's shifted top and bottom.
  const uint32_t S = premul(static_cast<uint32_t>(d));
  long yBegin = std::min(std::max(s - yo, 0L), R);
  long yEnd = std::max(SH - R, std::min(SH, H + s - yo));
  for (long y = std::max(0L, yBegin); y < std::min(SH, yEnd); ++y) {
    long x0 = std::max(0L, st(y)), x1 = std::min(SW, en(y));
    long py = y + yo - s;
    if (py < 0 || py >= H) {
      for (long x = x0; x < x1; ++x) put(x, y, S);
      continue;
    }
    // Parent column px lies at bitmap x = px + s - xo, which lands on screen under the parent, so
    // those pixels are cleared: s = 2 and xo = 0 clear x = 2 to W + 1.
    long p0 = pStart[static_cast<size_t>(py)] + s - xo, p1 = pEnd[static_cast<size_t>(py)] + s - xo;
    for (long x = x0; x < std::min(x1, p0); ++x) put(x, y, S);
    for (long x = std::max(p0, 0L); x < std::min(SW, p1); ++x) put(x, y, 0);
    for (long x = std::max(p1, x0); x < x1; ++x) put(x, y, S);
  }
}

LRESULT CWndShadow::ParentProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto& map = ShadowMap();
  auto it = map.find(hwnd);
  if (it == map.end()) return ui::DefWindowProc(hwnd, uMsg, wParam, lParam);
  CWndShadow* t = it->second;
  // next is read before the switch because WM_NCDESTROY erases the map entry, and the message must
  // still reach the earlier procedure.
  WindowProc next = t->pfnParentProc;
  switch (uMsg) {
    case WM_DESTROY:
      if (ui::IsNativeWindow(t->hShadowWnd)) ::DestroyWindow(t->hShadowWnd);
      t->hShadowWnd = kInvalidWindow;
      break;
    case WM_MOVE:
      // A move only shifts the shadow and keeps its size; the bitmap is not redrawn.
      if (t->status & SS_VISABLE) {
        RECT rc, sr;
        ui::GetWindowRect(hwnd, &rc);
        if (ui::GetWindowRect(t->hShadowWnd, &sr))
          ui::MoveWindow(t->hShadowWnd, static_cast<int>(rc.left + t->xOffset - t->size),
                         static_cast<int>(rc.top + t->yOffset - t->size), static_cast<int>(RectWidth(sr)),
                         static_cast<int>(RectHeight(sr)));
      }
      break;
    case WM_SIZE:
      if (t->status & SS_ENABLED) {
        if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
          ui::ShowWindow(t->hShadowWnd, SW_HIDE);
          t->status &= static_cast<uint8_t>(~SS_VISABLE);
        } else if (t->status & SS_PARENTVISIBLE) {
          // lParam holds the new width in its low word and its height in the high word; growth in
          // either defers the redraw to WM_PAINT (400 x 300 to 420 x 300), while shrinking redraws
          // now.
          uint32_t l = static_cast<uint32_t>(lParam);
          if ((l & 0xFFFF) > (t->parentSize & 0xFFFF) || (l >> 16) > (t->parentSize >> 16)) t->updatePending = true;
          else t->Update(hwnd);
          if (!(t->status & SS_VISABLE)) {
            ui::ShowWindow(t->hShadowWnd, SW_SHOWNA);
            t->status |= SS_VISABLE;
          }
        }
        t->parentSize = static_cast<uint32_t>(lParam);
      }
      break;
    case WM_PAINT:
      if (t->updatePending) {
        t->Update(hwnd);
        t->updatePending = false;
      }
      break;
    case WM_SHOWWINDOW:
      if (t->status & SS_ENABLED) {
        if (!wParam) {
          ui::ShowWindow(t->hShadowWnd, SW_HIDE);
          // Hiding clears both flags, so the next show sets updatePending and the shadow is
          // redrawn at the following WM_PAINT.
          t->status &= static_cast<uint8_t>(~(SS_VISABLE | SS_PARENTVISIBLE));
        } else if (!(t->status & SS_PARENTVISIBLE)) {
          t->updatePending = true;
          ui::ShowWindow(t->hShadowWnd, SW_SHOWNA);
          t->status |= SS_VISABLE | SS_PARENTVISIBLE;
        }
      }
      break;
    case WM_EXITSIZEMOVE:
      if (t->status & SS_VISABLE) t->Update(hwnd);
      break;
    case WM_NCDESTROY:
      map.erase(it);
      // With m_hParent cleared, the destructor no longer finds or restores this parent.
      t->m_hParent = 0;
      break;
    default:
      break;
  }
  return next ? next(hwnd, uMsg, wParam, lParam) : ui::DefWindowProc(hwnd, uMsg, wParam, lParam);
}
