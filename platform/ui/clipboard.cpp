#include "platform/ui/clipboard.h"

#include <SDL.h>

#include "platform/text/codepage.h"
#include "platform/ui/native_window.h"

namespace ui {

bool SetClipboardText(const std::u16string& text) {
  if (!IsUiThread()) return false;
  return SDL_SetClipboardText(codepage::Utf16ToUtf8(text).c_str()) == 0;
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
