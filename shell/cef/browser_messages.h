// The messages the client handler posts to its owner window (the main web window). A message
// whose lParam carries a text hands a heap CDuiString to the receiver, which deletes it whether
// or not it acts on the message; TakeBrowserText does both.
#pragma once
#include <memory>

#include "platform/text/dui_string.h"
#include "platform/win/messages.h"

constexpr UINT WM_BROWSER_LOAD_START = 0x464;  // wParam browser id, lParam URL of its main frame
constexpr UINT WM_BROWSER_LOAD_END = 0x465;    // wParam browser id, lParam URL of its main frame
constexpr UINT WM_BROWSER_NAVIGATE = 0x466;    // wParam 0, lParam URL to open in a new browser
constexpr UINT WM_BROWSER_TITLE = 0x468;       // wParam browser id, lParam the new title
constexpr UINT WM_BROWSER_CREATED = 0x469;     // wParam browser id
constexpr UINT WM_BROWSER_CLOSING = 0x46A;     // wParam browser id
constexpr UINT WM_BROWSER_CLOSED = 0x46B;      // the last browser has closed
constexpr UINT WM_BROWSER_RELOAD = 0x7E7;      // load the start page again

// The text a browser message carries, taken over from lParam (null for none).
inline std::unique_ptr<CDuiString> TakeBrowserText(LPARAM lParam) {
  return std::unique_ptr<CDuiString>(reinterpret_cast<CDuiString*>(lParam));
}
