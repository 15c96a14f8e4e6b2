// Texts that go into a page script: anything taken from outside (device replies, addresses) is
// escaped so that it stays inside the quoted literal it is put in.
#pragma once
#include "platform/text/dui_string.h"

// Escapes a text for a JavaScript string literal in single or double quotes: backslash, both
// quotes, control characters, the two line separators that end a script line and "<" / ">"
// (so that no "</script>" can appear) become escape sequences.
CDuiString JsStringEscape(const CDuiString& text);

// "name('text')" with the text escaped.
CDuiString PageCall(const char16_t* function, const CDuiString& text);
