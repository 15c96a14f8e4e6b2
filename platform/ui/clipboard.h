// The desktop clipboard (the X CLIPBOARD selection): UTF-16 text in and out, seen by every other
// program. UI thread only: the selection is served by the UI thread's loop, so text put here is
// available to other programs while the loop runs (and until another program takes the
// selection).
#pragma once
#include <string>

namespace ui {

bool SetClipboardText(const std::u16string& text);
// False when the clipboard holds no text (or cannot be read); *text is then empty.
bool GetClipboardText(std::u16string* text);
bool HasClipboardText();

}  // namespace ui
