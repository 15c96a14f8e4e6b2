#include "shell/cef/browser_view.h"

#include <SDL.h>

#include <algorithm>

#include "platform/text/codepage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/native_window.h"
#include "platform/ui/paint_manager.h"

namespace {

long XOf(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
long YOf(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

browser::MouseButton ButtonOf(UINT msg) {
  if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) return browser::MBT_RIGHT;
  if (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONUP) return browser::MBT_MIDDLE;
  return browser::MBT_LEFT;
}

uint32_t FlagOf(browser::MouseButton b) {
  if (b == browser::MBT_RIGHT) return browser::EVENTFLAG_RIGHT_MOUSE_BUTTON;
  if (b == browser::MBT_MIDDLE) return browser::EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  return browser::EVENTFLAG_LEFT_MOUSE_BUTTON;
}

// The keys that paste in a page: Ctrl+V (with Shift, as plain text) and Shift+Insert.
bool IsPasteKey(const browser::KeyEvent& k) {
  const uint32_t m = k.modifiers;
  if (m & (browser::EVENTFLAG_ALT_DOWN | browser::EVENTFLAG_COMMAND_DOWN)) return false;
  if (m & browser::EVENTFLAG_CONTROL_DOWN) return k.windowsKeyCode == 'V';
  return (m & browser::EVENTFLAG_SHIFT_DOWN) && k.windowsKeyCode == VK_INSERT;
}

}  // namespace

CBrowserViewUI::CBrowserViewUI() : m_self(std::make_shared<CBrowserViewUI*>(this)) {}

CBrowserViewUI::~CBrowserViewUI() {
  *m_self = nullptr;
  ReleaseTexture();
}

void CBrowserViewUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  HWND hwnd = manager ? manager->GetPaintWindow() : 0;
  if (!hwnd || hwnd == m_hookedWindow) return;
  m_hookedWindow = hwnd;
  // The hook stays with the window; once the control is gone it only passes messages on.
  auto previous = std::make_shared<WindowProc>();
  std::shared_ptr<CBrowserViewUI*> self = m_self;
  *previous = ui::SubclassWindow(hwnd, [self, previous](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    CBrowserViewUI* view = *self;
    if (view && view->m_hookedWindow == h && view->OnWindowMessage(m, w, l)) return 0;
    WindowProc next = *previous;  // the message may end the window, and this hook with it
    return next ? next(h, m, w, l) : ui::DefWindowProc(h, m, w, l);
  });
}

void CBrowserViewUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  if (m_shown) m_shown->WasResized(std::max(1L, RectWidth(rc)), std::max(1L, RectHeight(rc)));
}

void CBrowserViewUI::ShowBrowser(const browser::BrowserPtr& b) {
  if (b == m_shown) return;
  PointerLeft();
  if (m_shown) m_shown->WasHidden(true);
  m_shown = b;
  m_picture.reset();
  m_pictureFresh = false;
  for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
    if (it->first.lock() == b) {
      m_picture = it->second;
      m_pictureFresh = true;
      m_kept.erase(it);
      break;
    }
  m_buttons = 0;
  if (m_shown) {
    m_shown->WasResized(std::max(1L, RectWidth(m_rcItem)), std::max(1L, RectHeight(m_rcItem)));
    m_shown->WasHidden(false);
  }
  Invalidate();
}

void CBrowserViewUI::TakePicture(const browser::BrowserPtr& b, const browser::PaintFramePtr& frame) {
  if (!b || !frame) return;
  if (b != m_shown) {
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                [&](const auto& k) {
                                  auto kb = k.first.lock();
                                  return !kb || kb == b || !kb->IsValid();
                                }),
                 m_kept.end());
    m_kept.emplace_back(b, frame);
    return;
  }
  m_picture = frame;
  m_pictureFresh = true;
  Invalidate();
}

void CBrowserViewUI::ReleaseTexture() {
  if (m_texture) SDL_DestroyTexture(m_texture);
  m_texture = nullptr;
  m_textureRenderer = nullptr;
  m_textureWidth = m_textureHeight = 0;
}

void CBrowserViewUI::DoPaint(ui::Canvas& canvas, const RECT& rcPaint) {
  RECT r;
  if (!IntersectRect(&r, rcPaint, m_rcItem)) return;
  canvas.PushClip(m_rcItem);
  canvas.FillRect(m_rcItem, 0xFFFFFFFF);  // a page's own default, until its first picture
  SDL_Renderer* renderer = canvas.Renderer();
  if (m_textureRenderer != renderer) {
    ReleaseTexture();
    m_pictureFresh = m_picture != nullptr;
  }
  if (m_picture && m_pictureFresh) {
    if (!m_texture || m_textureWidth != m_picture->width || m_textureHeight != m_picture->height) {
      ReleaseTexture();
      m_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    m_picture->width, m_picture->height);
      if (m_texture) {
        m_textureRenderer = renderer;
        m_textureWidth = m_picture->width;
        m_textureHeight = m_picture->height;
      }
    }
    if (m_texture) SDL_UpdateTexture(m_texture, nullptr, m_picture->pixels.data(), m_picture->width * 4);
    m_pictureFresh = false;
  }
  if (m_texture && m_picture) {
    // One picture pixel per screen pixel from the control's corner; a picture of the old size
    // during a resize leaves white where it does not reach.
    SDL_Rect d{static_cast<int>(m_rcItem.left), static_cast<int>(m_rcItem.top), m_textureWidth, m_textureHeight};
    SDL_RenderCopy(renderer, m_texture, nullptr, &d);
    m_lastDrawnMs = m_picture->receivedMs;
  }
  canvas.PopClip();
}

// The keys held, by a key state function: GetKeyState as of the key message being handled (the
// toolkit takes all of the system's input before it hands out the first key message), and
// GetAsyncKeyState for the pointer's messages, which it delivers as it takes that input.
uint32_t CBrowserViewUI::Modifiers(int16_t (*keyState)(int)) const {
  uint32_t f = m_buttons;
  if (keyState(VK_SHIFT) < 0) f |= browser::EVENTFLAG_SHIFT_DOWN;
  if (keyState(VK_CONTROL) < 0) f |= browser::EVENTFLAG_CONTROL_DOWN;
  if (keyState(VK_MENU) < 0) f |= browser::EVENTFLAG_ALT_DOWN;
  if (keyState(VK_LWIN) < 0 || keyState(VK_RWIN) < 0) f |= browser::EVENTFLAG_COMMAND_DOWN;
  return f;
}

namespace {

// The toolkit has no shape for a few of the page's; the nearest one stands in.
ui::Cursor ToolkitCursor(browser::CursorType type) {
  switch (type) {
    case browser::CT_HAND:
    case browser::CT_GRAB:
    case browser::CT_GRABBING:
      return ui::Cursor::Hand;
    case browser::CT_IBEAM: return ui::Cursor::IBeam;
    case browser::CT_WAIT:
    case browser::CT_PROGRESS:
      return ui::Cursor::Wait;
    case browser::CT_MOVE: return ui::Cursor::SizeAll;
    case browser::CT_EASTWESTRESIZE: return ui::Cursor::SizeWE;
    case browser::CT_NORTHSOUTHRESIZE: return ui::Cursor::SizeNS;
    case browser::CT_NORTHEASTSOUTHWESTRESIZE: return ui::Cursor::SizeNESW;
    case browser::CT_NORTHWESTSOUTHEASTRESIZE: return ui::Cursor::SizeNWSE;
    case browser::CT_NOTALLOWED: return ui::Cursor::No;
    default: return ui::Cursor::Arrow;
  }
}

}  // namespace

void CBrowserViewUI::SetPageCursor(const browser::BrowserPtr& b, browser::CursorType type) {
  if (!b || b != m_shown) return;
  m_pageCursor = ToolkitCursor(type);
  // The toolkit sets the shape at every move; this one changes it where the pointer rests.
  if (m_pManager && m_pManager->GetHotControl() == this) ui::SetCursor(m_pageCursor);
}

void CBrowserViewUI::SetPageTooltip(const browser::BrowserPtr& b, const std::string& text) {
  if (!b || b != m_shown) return;
  CDuiString tip(codepage::Utf8ToUtf16(text));
  if (tip == GetToolTip()) return;
  SetToolTip(tip);
  if (m_pManager) m_pManager->TooltipChanged(this);
}

void CBrowserViewUI::PointerLeft() {
  if (m_inside && m_shown) m_shown->SendMouseMoveEvent(At(m_lastMouse.x, m_lastMouse.y), true);
  m_inside = false;
  m_pageCursor = ui::Cursor::Arrow;
  if (!GetToolTip().IsEmpty()) {
    SetToolTip(CDuiString());
    if (m_pManager) m_pManager->TooltipChanged(this);
  }
}

browser::MouseEvent CBrowserViewUI::At(long x, long y) const {
  browser::MouseEvent e;
  e.x = static_cast<int>(x - m_rcItem.left);
  e.y = static_cast<int>(y - m_rcItem.top);
  e.modifiers = Modifiers(GetAsyncKeyState);
  return e;
}

bool CBrowserViewUI::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m_shown || !IsVisible()) return false;
  switch (msg) {
    case WM_MOUSEMOVE: {
      long x = XOf(lParam), y = YOf(lParam);
      m_lastMouse = POINT{x, y};
      bool inside = PtInRect(m_rcItem, m_lastMouse);
      if (inside || m_buttons) {
        m_shown->SendMouseMoveEvent(At(x, y), false);
        m_inside = true;  // also while a button held in the page drags outside it
      } else {
        PointerLeft();
      }
      return false;  // the toolkit tracks the pointer too
    }
    case WM_MOUSELEAVE:
      // The pointer left the window: the page's pointer leaves too (unless a drag holds it).
      if (!m_buttons) PointerLeft();
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      long x = XOf(lParam), y = YOf(lParam);
      if (!PtInRect(m_rcItem, POINT{x, y})) return false;
      browser::MouseButton button = ButtonOf(msg);
      m_buttons |= FlagOf(button);
      // The toolkit tells a second click of the left button from a first; each further one
      // straight after is another double click, and counts on (a third selects a line).
      if (button == browser::MBT_LEFT) m_leftClicks = msg == WM_LBUTTONDBLCLK ? std::max(2, m_leftClicks + 1) : 1;
      m_shown->SendMouseClickEvent(At(x, y), button, false, button == browser::MBT_LEFT ? m_leftClicks : 1);
      if (m_pManager && m_pManager->GetFocus() != this) SetFocus();
      return false;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      browser::MouseButton button = ButtonOf(msg);
      uint32_t bit = FlagOf(button);
      if (!(m_buttons & bit)) return false;  // pressed elsewhere
      m_buttons &= ~bit;
      // A release counts as its press did: the page's double click comes with the second one.
      m_shown->SendMouseClickEvent(At(XOf(lParam), YOf(lParam)), button, true,
                                   button == browser::MBT_LEFT ? m_leftClicks : 1);
      return false;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // The wheel's own point (on the screen): a window that opened under a resting pointer has
      // seen no move yet.
      if (!m_pManager) return false;
      POINT pt = ui::ScreenToClient(m_pManager->GetPaintWindow(), POINT{XOf(lParam), YOf(lParam)});
      if (!PtInRect(m_rcItem, pt)) return false;
      int delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
      browser::MouseEvent at = At(pt.x, pt.y);
      // The page's sideways delta is positive to the left; the sideways wheel's to the right.
      // With Shift the wheel scrolls sideways, as browsers here do.
      if (msg == WM_MOUSEHWHEEL) m_shown->SendMouseWheelEvent(at, -delta, 0);
      else if (at.modifiers & browser::EVENTFLAG_SHIFT_DOWN) m_shown->SendMouseWheelEvent(at, delta, 0);
      else m_shown->SendMouseWheelEvent(at, 0, delta);
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      if (!m_pManager || m_pManager->GetFocus() != this) return false;
      // F10 and the keys pressed with Alt come as the system's; they reach the page all the same.
      const bool system = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP;
      browser::KeyEvent k;
      k.type = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN ? browser::KEYEVENT_RAWKEYDOWN : browser::KEYEVENT_KEYUP;
      k.windowsKeyCode = static_cast<int>(wParam);
      k.modifiers = Modifiers(GetKeyState);
      // A key that was down already: a held key repeats.
      if (k.type == browser::KEYEVENT_RAWKEYDOWN && (lParam & (1 << 30))) k.modifiers |= browser::EVENTFLAG_IS_REPEAT;
      k.isSystemKey = system;
      if (k.type == browser::KEYEVENT_RAWKEYDOWN && IsPasteKey(k)) {
        // The page pastes the desktop's clipboard, not the engine's own.
        std::u16string text;
        ui::GetClipboardText(&text);
        m_shown->SetClipboardText(codepage::Utf16ToUtf8(text));
      }
      m_shown->SendKeyEvent(k);
      // Enter and Tab type a character of their own, which the text input does not report.
      if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_TAB)) {
        k.type = browser::KEYEVENT_CHAR;
        k.character = wParam == VK_RETURN ? u'\r' : u'\t';
        m_shown->SendKeyEvent(k);
      }
      return !system;  // the window's own system keys (Alt+F4) still work
    }
    case WM_CHAR: {
      if (!m_pManager || m_pManager->GetFocus() != this) return false;
      if (wParam < 0x20) return true;  // control characters come from the keys themselves
      browser::KeyEvent k;
      k.type = browser::KEYEVENT_CHAR;
      k.character = static_cast<char16_t>(wParam);
      k.modifiers = Modifiers(GetKeyState);
      // A letter with the left Alt is a shortcut, which types nothing; the right Alt (AltGr)
      // types characters.
      k.isSystemKey = GetKeyState(VK_LMENU) < 0 && GetKeyState(VK_CONTROL) >= 0;
      m_shown->SendKeyEvent(k);
      return true;
    }
    default:
      return false;
  }
}
