// The page side of the channel between pages and the program, and the messages it carries.
//
// The engine gives every document a binding (a function that hands one text to the program). The
// prelude, the first script of every document, takes that function away from the page and keeps
// it for itself and the registered extensions; it also reports the main frame's title and the
// context menus the user asks for. Every message is one JSON object whose "k" names its kind:
//   {"k":"call","n":"startDevide","a":[{"t":"string","v":"{...}"},{"t":"undefined"}]}
//   {"k":"menu","x":10,"y":20,"link":"http://...","raw":"http://...","sel":"","media":false,
//    "editable":false,"top":true,"url":"http://..."}
//   {"k":"title","v":"Start"}
// These texts come from pages, so they are bounded and checked like any outside input.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/browser.h"

namespace browser {

constexpr size_t kMaxPayloadBytes = 1u << 20;
constexpr size_t kMaxCallArgs = 32;
constexpr size_t kMaxCallNameBytes = 128;

// The prelude for a binding of that name, with the extensions (name, body) after it.
std::string BuildPrelude(const std::string& bindingName,
                         const std::vector<std::pair<std::string, std::string>>& extensions);

struct PageMessage {
  enum class Kind { Call, Menu, Title };
  Kind kind = Kind::Call;
  PageCall call;            // name and arguments
  ContextMenuParams menu;   // flags, link, selection, frame URL; x, y as the page saw them
  bool menuInMainFrame = false;
  std::string title;
};

// False for anything that is not a well-formed message within the bounds.
bool ParsePageMessage(const std::string& payload, PageMessage* out);

}  // namespace browser
