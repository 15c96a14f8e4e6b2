#include "platform/ui/clipboard.h"

#include <SDL.h>

#include "platform/text/codepage.h"
#include "platform/ui/native_window.h"
#include "platform/ui/window_internal.h"

namespace ui {

bool SetClipboardText(const std::u16string& text) {
  if (!IsUiThread() || SDL_SetClipboardText(codepage::Utf16ToUtf8(text).c_str()) != 0) return false;
  // Another program that asks for the clipboard straight after finds it ours: the claim reaches
  // the X server now, not when SDL next looks at its events.
  for (HWND h : detail::AllWindows())
    if (detail::NativeWindow* w = detail::Find(h)) {
      detail::x11::SyncDisplay(w->sdl);
      break;
    }
  return true;
}

bool GetClipboardText(std::u16string* text) {
  if (!text) return false;
  text->clear();
  if (!IsUiThread() || !SDL_HasClipboardText()) return false;
  char* s = SDL_GetClipboardText();
  if (!s) return false;
  *text = codepage::Utf8ToUtf16(s);
  SDL_free(s);
  return true;
}

bool HasClipboardText() { return IsUiThread() && SDL_HasClipboardText(); }

}  // namespace ui
