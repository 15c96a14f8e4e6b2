// Texts put into the pages: page scripts carry every outside text as a JavaScript string literal
// whose content is escaped here, so no text can end the literal or the script.
#pragma once
#include <string>

#include "platform/text/dui_string.h"

// The content of a single- or double-quoted JavaScript string literal for a text: quotes,
// backslashes, line ends, control characters, "<" (no "</script>") and U+2028/U+2029 escaped.
std::u16string JsEscape(const std::u16string& text);

// A call of a page function with one text argument: name('text').
CDuiString PageCall(const char16_t* function, const CDuiString& argument);
