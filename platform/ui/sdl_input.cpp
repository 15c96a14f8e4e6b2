// The SDL input backend: SDL's keyboard, mouse, text and IME events become the window messages
// that input.h describes; the capture, the key state, the focus and the pointer's shape live here.
#include <SDL.h>

#include <algorithm>
#include <map>

#include "platform/text/codepage.h"
#include "platform/ui/input.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace {

using detail::NativeWindow;

// Key state as of the keyboard message being handled (bit 0x80 down, bit 1 toggled), and as
// the keyboard is now.
uint8_t g_keyState[256];
// Written by PostKey as SDL delivers each key, while g_keyState changes only when KeyMessageTaken
// sees the posted message leave the queue, so GetKeyState can trail GetAsyncKeyState by the key
// messages still queued.
uint8_t g_asyncState[256];
// Set and cleared by DispatchInput on every button event, including buttons that send no message;
// MouseFlags and GetAsyncKeyState read it.
uint32_t g_mouseButtons = 0;  // SDL button masks that are down
// May name a window that has gone; readers check it with detail::Find, and InputWindowGone clears
// it.
HWND g_capture = 0;
HWND g_focus = 0;
Cursor g_cursor = Cursor::Arrow;
// One SDL cursor per shape, made on first use by SetCursor and kept for the process; a failed
// creation leaves null here and is tried again next time.
std::map<Cursor, SDL_Cursor*> g_cursors;
// Entries appear on a window's first text-editing event and go with StopTextInput or
// InputWindowGone.
std::map<HWND, ImeComposition> g_composition;

// Scan codes of the modifier keys as the key messages carry them (PC set 1); the extended bit tells
// right from left for Ctrl and Alt.
constexpr int kScanLShift = 0x2A, kScanRShift = 0x36, kScanCtrl = 0x1D, kScanAlt = 0x38;
// Bit 24 of a key message's lParam; bits 16 to 23 hold the scan code.
constexpr LPARAM kExtended = 1 << 24;

// vk is 0 for keys VirtualKeyFromSdl does not know; scanBits is already shifted into lParam's bits
// 16 to 24.
struct KeyCode {
  int vk;
  LPARAM scanBits;
};

// SDL's scan codes are not set 1 codes, so the six modifier keys get the set 1 codes that SidedKey
// reads back. For example, right Ctrl gives (0x1D << 16) | kExtended. Other keys carry the low
// byte of SDL's scan code.
KeyCode Classify(const SDL_Keysym& k) {
  int vk = VirtualKeyFromSdl(k.sym, k.scancode);
  LPARAM scan = static_cast<LPARAM>(k.scancode & 0xFF) << 16;
  switch (k.scancode) {
    case SDL_SCANCODE_LSHIFT: scan = static_cast<LPARAM>(kScanLShift) << 16; break;
    case SDL_SCANCODE_RSHIFT: scan = static_cast<LPARAM>(kScanRShift) << 16; break;
    case SDL_SCANCODE_LCTRL: scan = static_cast<LPARAM>(kScanCtrl) << 16; break;
    case SDL_SCANCODE_RCTRL: scan = (static_cast<LPARAM>(kScanCtrl) << 16) | kExtended; break;
    case SDL_SCANCODE_LALT: scan = static_cast<LPARAM>(kScanAlt) << 16; break;
    case SDL_SCANCODE_RALT: scan = (static_cast<LPARAM>(kScanAlt) << 16) | kExtended; break;
    default: break;
  }
  return KeyCode{vk, scan};
}

// The sided key that a generic modifier message stands for.
int SidedKey(int vk, LPARAM lParam) {
  // Shift tells its sides by scan code (0x36 is right), Ctrl and Alt by the extended bit; any
  // other key gives 0, so SetDown touches only the key itself.
  int scan = static_cast<int>((lParam >> 16) & 0xFF);
  bool ext = (lParam & kExtended) != 0;
  if (vk == VK_SHIFT) return scan == kScanRShift ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) return ext ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) return ext ? VK_RMENU : VK_LMENU;
  return 0;
}

// Sets or clears the down bit 0x80 and keeps the toggle bit. For a modifier it updates the sided
// key, then rebuilds the generic key from both sides. For example, left Shift down, right Shift
// down, left Shift up leaves VK_SHIFT down.
void SetDown(uint8_t* table, int vk, LPARAM lParam, bool down) {
  auto set = [&](int k) {
    // Key 0 (unknown) and codes outside the table are skipped.
    if (k > 0 && k < 256) table[k] = static_cast<uint8_t>(down ? (table[k] | 0x80) : (table[k] & ~0x80));
  };
  set(vk);
  if (int sided = SidedKey(vk, lParam)) {
    set(sided);
    // The generic key is down while either side is.
    int l = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    // The right key is read at l + 1, so each right modifier's code must directly follow its left
    // one.
    table[vk] = static_cast<uint8_t>(((table[l] | table[l + 1]) & 0x80) | (table[vk] & 1));
  }
}

// Takes the toggle bits from SDL's modifier state as it is now and leaves each down bit as it was.
void RefreshToggles(uint8_t* table) {
  SDL_Keymod m = SDL_GetModState();
  auto toggle = [&](int vk, bool on) { table[vk] = static_cast<uint8_t>((table[vk] & 0x80) | (on ? 1 : 0)); };
  toggle(VK_CAPITAL, m & KMOD_CAPS);
  toggle(VK_NUMLOCK, m & KMOD_NUM);
  toggle(VK_SCROLL, m & KMOD_SCROLL);
}

// Shift and Ctrl come from the keyboard as it is now, not as of the message being handled.
WPARAM MouseFlags() {
  WPARAM f = 0;
  if (g_mouseButtons & SDL_BUTTON_LMASK) f |= MK_LBUTTON;
  if (g_mouseButtons & SDL_BUTTON_RMASK) f |= MK_RBUTTON;
  if (g_mouseButtons & SDL_BUTTON_MMASK) f |= MK_MBUTTON;
  if (g_asyncState[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (g_asyncState[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// Delivers a mouse message at a point of `from`, to the capture when one is set.
void MouseMessage(NativeWindow* from, UINT msg, WPARAM wParam, int x, int y) {
  // When another window holds the capture, the point moves from `from`'s coordinates into the
  // capture's. For example, x 10 in a window at left 100 becomes 70 for a capture at left 40.
  HWND target = detail::MouseTarget(from->hwnd);
  NativeWindow* t = detail::Find(target);
  if (!t) return;
  if (t != from) {
    x += static_cast<int>(from->rect.left - t->rect.left);
    y += static_cast<int>(from->rect.top - t->rect.top);
  } else if (!t->enabled) {
    return;  // a disabled window (the owner of a modal box) takes no input
  }
  detail::Call(target, msg, wParam, detail::PackXY(x, y));
}

// A popup list or menu that holds the capture takes the keys, as the window it belongs to has
// the keyboard focus.
NativeWindow* KeyTarget(NativeWindow* w) {
  NativeWindow* c = detail::Find(g_capture);
  return c && c->role == WindowRole::PopupMenu ? c : w;
}

// The key state changes before the target or enabled checks, so keys that reach no window still
// keep GetAsyncKeyState right.
void PostKey(NativeWindow* w, const SDL_KeyboardEvent& e) {
  KeyCode k = Classify(e.keysym);
  bool down = e.type == SDL_KEYDOWN;
  SetDown(g_asyncState, k.vk, k.scanBits, down);
  w = KeyTarget(w);
  if (!k.vk || !w->enabled) return;
  bool alt = (g_asyncState[VK_MENU] & 0x80) != 0;
  bool ctrl = (g_asyncState[VK_CONTROL] & 0x80) != 0;
  // F10 and Alt combinations are "system" keys; AltGr (right Alt with Ctrl) types characters.
  bool sys = (alt && !ctrl) || k.vk == VK_F1 + 9;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count 1 plus the scan bits; bit 29 marks Alt held, bit 30 a key that was already down
  // (a release or an auto-repeat), bit 31 a release.
  LPARAM lParam = 1 | k.scanBits;
  if (alt) lParam |= 1 << 29;
  if (!down || e.repeat) lParam |= 1 << 30;
  if (!down) lParam |= static_cast<LPARAM>(1u << 31);
  PostMessage(w->hwnd, msg, static_cast<WPARAM>(k.vk), lParam);
  // The control characters that typing these keys gives.
  if (down && !alt && !ctrl &&
      (k.vk == VK_BACK || k.vk == VK_TAB || k.vk == VK_RETURN || k.vk == VK_ESCAPE))
    PostMessage(w->hwnd, WM_CHAR, static_cast<WPARAM>(k.vk), lParam);
}

// Each UTF-16 unit is posted on its own, so a character beyond the basic plane arrives as two
// WM_CHAR messages, high surrogate first.
void PostText(NativeWindow* w, const char* utf8) {
  w = KeyTarget(w);
  if (!w->enabled) return;
  std::u16string s = codepage::Utf8ToUtf16(utf8);
  for (char16_t c : s) PostMessage(w->hwnd, WM_CHAR, c, 1);
}

void Composition(NativeWindow* w, const SDL_TextEditingEvent& e) {
  // In the loop below a low surrogate adds a unit but no character; for a basic-plane text the
  // cursor equals e.start.
  ImeComposition& c = g_composition[w->hwnd];
  bool was = !c.text.empty();
  c.text = codepage::Utf8ToUtf16(e.text);
  // SDL counts the cursor in characters; UTF-16 units differ only beyond the basic plane.
  int units = 0, chars = 0;
  for (size_t i = 0; i < c.text.size() && chars < e.start; ++i, ++units)
    if (!(c.text[i] >= 0xDC00 && c.text[i] <= 0xDFFF)) ++chars;
  c.cursor = units;
  bool now = !c.text.empty();
  // Start is posted when text appears, update whenever text is or was there, and end after the
  // update that empties it; the queue keeps this order.
  if (!was && now) PostMessage(w->hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
  if (was || now) PostMessage(w->hwnd, WM_IME_COMPOSITION, 0, 0);
  if (was && !now) PostMessage(w->hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
}

// Cursor::Arrow and any shape not listed give the arrow.
SDL_SystemCursor SdlCursor(Cursor c) {
  switch (c) {
    case Cursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case Cursor::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case Cursor::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case Cursor::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case Cursor::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case Cursor::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case Cursor::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case Cursor::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case Cursor::No: return SDL_SYSTEM_CURSOR_NO;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

}  // namespace

// Letters and digits follow the key's symbol, so they come out as the layout gives them. Function,
// keypad, editing and modifier keys follow the key's position. Punctuation again follows the
// symbol, shifted or not. For example, SDLK_c gives 'C'. Unknown keys give 0.
int VirtualKeyFromSdl(int sym, int scancode) {
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
  if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
  // F13 to F24 continue the run after F12 at VK_F1 + 12.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return VK_F1 + (scancode - SDL_SCANCODE_F1);
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return VK_F1 + 12 + (scancode - SDL_SCANCODE_F13);
  // Keypad 1 to 9 map as one run; keypad 0 is matched in the switch below.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (scancode - SDL_SCANCODE_KP_1);
  switch (scancode) {
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_CLEAR: return VK_CLEAR;
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    default: break;
  }
  switch (sym) {
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: case SDLK_PLUS: return VK_OEM_PLUS;
    case SDLK_COMMA: case SDLK_LESS: return VK_OEM_COMMA;
    case SDLK_MINUS: case SDLK_UNDERSCORE: return VK_OEM_MINUS;
    case SDLK_PERIOD: case SDLK_GREATER: return VK_OEM_PERIOD;
    case SDLK_SLASH: case SDLK_QUESTION: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
  }
}

// An unknown window leaves the capture as it is and returns its holder. The old holder is told
// after g_capture already names the new one, with the new window in lParam.
HWND SetCapture(HWND hwnd) {
  HWND old = g_capture;
  if (!detail::Find(hwnd)) return old;
  g_capture = hwnd;
  if (old && old != hwnd && detail::Find(old)) detail::Call(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
  return old;
}

// Always succeeds; the old holder, if it still exists, gets WM_CAPTURECHANGED with 0.
bool ReleaseCapture() {
  HWND old = g_capture;
  g_capture = 0;
  if (old && detail::Find(old)) detail::Call(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() { return detail::Find(g_capture) ? g_capture : 0; }
HWND GetFocus() { return detail::Find(g_focus) ? g_focus : 0; }

// False only for a null out or an unknown window; a window with no composition gets an empty one.
bool GetImeComposition(HWND hwnd, ImeComposition* out) {
  if (!out || !detail::Find(hwnd)) return false;
  auto it = g_composition.find(hwnd);
  *out = it == g_composition.end() ? ImeComposition{} : it->second;
  return true;
}

void StartTextInput(HWND hwnd, const RECT& caret) {
  // Text input stays on for every window (typed text always arrives as WM_CHAR); this only
  // places the input method's window next to the caret.
  if (!detail::Find(hwnd)) return;
  // The rectangle is kept at least 1 by 1, even for a zero-width caret.
  SDL_Rect r{static_cast<int>(caret.left), static_cast<int>(caret.top), static_cast<int>(std::max(1L, RectWidth(caret))),
             static_cast<int>(std::max(1L, RectHeight(caret)))};
  SDL_SetTextInputRect(&r);
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

// Only the composition is dropped; SDL's text input stays on.
void StopTextInput(HWND hwnd) { g_composition.erase(hwnd); }

// Calls from other threads are ignored. SDL_SetCursor runs only when the shape on screen differs.
void SetCursor(Cursor cursor) {
  if (!IsUiThread()) return;
  g_cursor = cursor;
  SDL_Cursor*& c = g_cursors[cursor];
  if (!c) c = SDL_CreateSystemCursor(SdlCursor(cursor));
  if (c && SDL_GetCursor() != c) SDL_SetCursor(c);
}

Cursor GetCurrentCursor() { return g_cursor; }

POINT GetCursorPos() {
  int x = 0, y = 0;
  // The X server is asked first; SDL's global mouse state is used when that fails.
  if (!detail::x11::PointerPosition(&x, &y)) SDL_GetGlobalMouseState(&x, &y);
  return POINT{x, y};
}

namespace detail {

HWND MouseTarget(HWND target) { return Find(g_capture) ? g_capture : target; }

void DispatchInput(NativeWindow* w, const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_MOUSEMOTION:
      MouseMessage(w, WM_MOUSEMOVE, MouseFlags(), ev.motion.x, ev.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = ev.type == SDL_MOUSEBUTTONDOWN;
      uint32_t mask = SDL_BUTTON(ev.button.button);
      g_mouseButtons = down ? (g_mouseButtons | mask) : (g_mouseButtons & ~mask);
      UINT msg = 0;
      switch (ev.button.button) {
        // Any click count of 2 or more gives the double click, so a third quick click is one too.
        case SDL_BUTTON_LEFT: msg = down ? (ev.button.clicks >= 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        // Other buttons only update g_mouseButtons.
        default: return;
      }
      MouseMessage(w, msg, MouseFlags(), ev.button.x, ev.button.y);
      break;
    }
    case SDL_MOUSEWHEEL: {
      HWND target = MouseTarget(w->hwnd);
      NativeWindow* t = Find(target);
      if (!t || (t == w && !w->enabled)) return;
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      // SDL's point is relative to the window, so the window's left and top are added.
      LPARAM at = PackXY(w->rect.left + x, w->rect.top + y);  // screen coordinates
      // A flipped wheel is negated so the sign means the same either way.
      int dy = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
      int dx = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.x : ev.wheel.x;
      if (dy)
        Call(target, WM_MOUSEWHEEL, (static_cast<WPARAM>(static_cast<uint16_t>(dy * 120)) << 16) | MouseFlags(), at);
      // The window is looked up again because the vertical handler may have destroyed it.
      if (dx && Find(target))
        Call(target, WM_MOUSEHWHEEL, (static_cast<WPARAM>(static_cast<uint16_t>(dx * 120)) << 16) | MouseFlags(), at);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      PostKey(w, ev.key);
      break;
    case SDL_TEXTINPUT:
      PostText(w, ev.text.text);
      break;
    case SDL_TEXTEDITING:
      Composition(w, ev.edit);
      break;
    default:
      break;
  }
}

void FocusChanged(NativeWindow* w, bool gained) {
  HWND h = w->hwnd;
  if (gained) {
    // Popups, tooltips, shadows and veils never hold the keyboard. (Without a window manager SDL
    // hands the focus to every window it shows; the window that had it takes it back.)
    if (w->role != WindowRole::Normal || g_focus == h) return;
    HWND old = g_focus;
    g_focus = h;
    if (old && old != h && Find(old)) Call(old, WM_KILLFOCUS, static_cast<WPARAM>(h), 0);
    if (Find(h)) Call(h, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
    return;
  }
  // A window that did not hold the focus has nothing to lose.
  if (g_focus != h) return;
  SDL_Window* now = SDL_GetKeyboardFocus();
  NativeWindow* taker = now ? Find(WindowFromSdlId(SDL_GetWindowID(now))) : nullptr;
  // When the focus went to one of our popups, tooltips, shadows or veils, it is taken back and the
  // window keeps it.
  if (taker && taker->role != WindowRole::Normal) {
    SDL_SetWindowInputFocus(w->sdl);
    return;
  }
  g_focus = 0;
  // Keys held while the focus went elsewhere are up as far as our windows know.
  for (int vk : {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_MENU, VK_LMENU, VK_RMENU}) {
    // Only the down bits are cleared; the toggle bits stay.
    g_keyState[vk] &= 1;
    g_asyncState[vk] &= 1;
  }
  Call(h, WM_KILLFOCUS, 0, 0);
  // Another program took the keyboard: a popup that holds the capture closes.
  if (!SDL_GetKeyboardFocus() && GetCapture()) ReleaseCapture();
}

void PointerLeft(NativeWindow* w) {
  // While another window holds the capture, its leave is not reported.
  if (GetCapture() && GetCapture() != w->hwnd) return;
  Call(w->hwnd, WM_MOUSELEAVE, 0, 0);
}

// Called as a key message leaves the queue. Toggles are refreshed from SDL's current state each
// time, so they show the keyboard now, not as of the message.
void KeyMessageTaken(const MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
    SetDown(g_keyState, static_cast<int>(msg.wParam), msg.lParam, true);
  else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP)
    SetDown(g_keyState, static_cast<int>(msg.wParam), msg.lParam, false);
  RefreshToggles(g_keyState);
}

// The SDL-side state needs no cleanup; only the globals naming this window are cleared.
void InputWindowGone(HWND hwnd) {
  if (g_capture == hwnd) g_capture = 0;
  if (g_focus == hwnd) g_focus = 0;
  g_composition.erase(hwnd);
}

}  // namespace detail
}  // namespace ui

// Mouse buttons have no queued state and answer as GetAsyncKeyState. A held key reads negative
// (0x8000); bit 0 is the toggle.
int16_t GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) return GetAsyncKeyState(vk);
  uint8_t s = ui::g_keyState[vk];
  return static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

int16_t GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  uint32_t mask = vk == VK_LBUTTON ? SDL_BUTTON_LMASK : vk == VK_RBUTTON ? SDL_BUTTON_RMASK
                  : vk == VK_MBUTTON ? SDL_BUTTON_MMASK : 0;
  if (mask) return (ui::g_mouseButtons & mask) ? static_cast<int16_t>(0x8000) : 0;
  // Toggles are read from SDL on every call, so this answer is always current.
  ui::RefreshToggles(ui::g_asyncState);
  uint8_t s = ui::g_asyncState[vk];
  return static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}
