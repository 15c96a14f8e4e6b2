// What the program runs in a world of its own inside every page (an isolated script world: the
// page's scripts neither see it nor change what it finds): the default styles of the page's
// controls (browser.h, "Page controls"), and the reading of the pointer's shape and tooltip at a
// point. The engine (engine_pointer.cpp) sends the reads; this file holds the texts and checks
// the answers, which come from pages and are bounded like any outside input.
//
// A read, in three protocol commands on the page's session:
//   DOM.getNodeForLocation {x, y}              -> the element there and its frame
//   DOM.resolveNode {backendNodeId, executionContextId: the program's world of that frame}
//   Runtime.callFunctionOn {objectId, PointerReadFunction(), arguments [x, y], returnByValue}
//   ParsePointerAnswer(result.value) -> cursor and tooltip
#pragma once
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/browser/browser.h"

namespace browser {

// The name of the program's world in every frame.
extern const char kProgramWorld[];
// The script that runs first in the program's world of every document.
extern const char kProgramWorldScript[];
// Run on the element under the pointer with the point (in the main frame's view); answers
// [cursor keyword, editable, over text, title].
const std::string& PointerReadFunction();

// A tooltip is cut to this many UTF-16 units in the page (as browsers cut theirs), and an answer
// that still carries more bytes than this is refused.
constexpr size_t kMaxTooltipChars = 1024;
constexpr size_t kMaxTooltipBytes = 4 * kMaxTooltipChars;

struct PointerAnswer {
  CursorType cursor = CT_POINTER;
  std::string tooltip;
};

// The pointer's shape for a CSS cursor keyword; "auto" is the I-beam in an editable element or
// over text, else the arrow. An unknown keyword is the arrow.
CursorType CursorFromCss(const std::string& keyword, bool editable, bool overText);
// False for anything but a well-formed answer within the bounds.
bool ParsePointerAnswer(const Json::Value& value, PointerAnswer* out);

// What the engine knows of the pointer over one page (engine_pointer.cpp).
struct PointerState {
  bool inside = false;
  int x = 0, y = 0;
  bool wanted = false;     // the position has changed since the last read started
  bool reading = false;    // a read is under way
  bool timerSet = false;   // a read waits for its turn
  uint64_t readStartMs = 0;
  int reads = 0;           // reads started and leaves: only the newest read's answer counts
  bool known = false;      // cursor and tooltip were reported since the pointer came in
  CursorType cursor = CT_POINTER;
  std::string tooltip;
};

}  // namespace browser
