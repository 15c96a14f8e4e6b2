#include "platform/browser/page_controls.h"

#include <cstring>

namespace browser {

const char kProgramWorld[] = "zorvane-client";

// A drop-down list drawn with `appearance: base-select` shows its options inside the page (in
// the page's top layer, under the list or above it where there is no room). The rules sit in a
// layer of their own, so that any rule of the page wins over them; only the appearance is marked
// !important, since with another one the options would open in the engine's pop-up, which the
// page's picture does not hold. Lists of several rows (multiple, size above 1) are drawn in the
// page anyway and keep their look. Date and time fields lose their calendar button, and the keys
// that would open the calendar (F4, Space, Alt with an arrow) open nothing: the calendar would
// open unseen and keep the keys that type and step the date, even after Escape.
const char kProgramWorldScript[] = R"JS((function() {
try {
  var sheet = new CSSStyleSheet();
  sheet.replaceSync('@layer {' +
    ' select:not([multiple]):not([size]), select[size="0"]:not([multiple]), select[size="1"]:not([multiple]),' +
    ' ::picker(select) { appearance: base-select !important; }' +
    ' input::-webkit-calendar-picker-indicator { display: none; }' +
    '}');
  document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
} catch (e) {}
var dated = /^(date|time|datetime-local|month|week)$/;
document.addEventListener('keydown', function(e) {
  var field = e.composedPath()[0];
  if (!field || field.localName !== 'input' || !dated.test(field.type)) return;
  if (e.key === 'F4' || e.key === ' ' || (e.altKey && (e.key === 'ArrowDown' || e.key === 'ArrowUp')))
    e.preventDefault();
}, true);
})();
)JS";

// `this` is the element under the point. The point is in the main frame's view; an element of a
// child frame (of the same process) finds it in its own frame through the frame elements, where
// they are of its origin. A browser shows the I-beam for "auto" only over the text itself, so
// the character at the point is looked at.
namespace {
const char kPointerReadTemplate[] = R"JS(function(x, y) {
  var el = this;
  while (el && el.nodeType !== 1) el = el.parentNode;
  if (!el || !el.ownerDocument || !el.ownerDocument.defaultView) return null;
  // A frame of another site: its content is not this document's to read.
  if (el.localName === 'iframe' || el.localName === 'frame') return ['default', false, false, ''];
  var doc = el.ownerDocument, win = doc.defaultView;
  var style = win.getComputedStyle(el);
  var cursor = String(style.cursor);
  cursor = cursor.slice(cursor.lastIndexOf(',') + 1).trim().slice(0, 32);
  var editable = !!el.isContentEditable;
  var overText = false;
  if (cursor === 'auto' && !editable && style.userSelect !== 'none') {
    try {
      var fx = x, fy = y, inFrame = true;
      for (var w = win; w !== w.top; w = w.parent) {
        var f = w.frameElement;
        if (!f) { inFrame = false; break; }
        var r = f.getBoundingClientRect(), fs = w.parent.getComputedStyle(f);
        fx -= r.left + f.clientLeft + parseFloat(fs.paddingLeft);
        fy -= r.top + f.clientTop + parseFloat(fs.paddingTop);
      }
      var roots = [];
      for (var root = el.getRootNode(); root && root.host; root = root.host.getRootNode()) roots.push(root);
      var pos = inFrame ? doc.caretPositionFromPoint(fx, fy, {shadowRoots: roots}) : null;
      var node = pos && pos.offsetNode;
      if (node && node.nodeType === 3 && el.contains(node)) {
        var range = doc.createRange();
        range.setStart(node, Math.max(0, pos.offset - 1));
        range.setEnd(node, Math.min(node.length, pos.offset + 1));
        var rects = range.getClientRects();
        for (var i = 0; i < rects.length && !overText; i++) {
          var q = rects[i];
          overText = fx >= q.left && fx <= q.right && fy >= q.top && fy <= q.bottom;
        }
      }
    } catch (e) {}
  }
  var title = '';
  for (var n = el; n; n = n.parentNode || n.host) {
    if (n.nodeType !== 1) continue;
    if (n.namespaceURI === 'http://www.w3.org/2000/svg') {
      var t = null;
      for (var c = n.firstElementChild; c && t === null; c = c.nextElementSibling)
        if (c.localName === 'title') t = c.textContent;
      if (t !== null) { title = t; break; }
    } else if (n.hasAttribute('title')) {
      title = n.getAttribute('title');
      break;
    }
  }
  title = String(title).trim();
  if (title.length > MAX_CHARS) {
    title = title.slice(0, MAX_CHARS);
    if (/[\ud800-\udbff]$/.test(title)) title = title.slice(0, -1);
  }
  return [cursor, editable, overText, title];
})JS";
}  // namespace

const std::string& PointerReadFunction() {
  static const std::string text = [] {
    std::string s = kPointerReadTemplate;
    for (size_t at = s.find("MAX_CHARS"); at != std::string::npos; at = s.find("MAX_CHARS"))
      s.replace(at, strlen("MAX_CHARS"), std::to_string(kMaxTooltipChars));
    return s;
  }();
  return text;
}

namespace {

struct CursorRow {
  const char* keyword;
  CursorType type;
};

constexpr CursorRow kCursors[] = {
    {"default", CT_POINTER},
    {"pointer", CT_HAND},
    {"text", CT_IBEAM},
    {"vertical-text", CT_IBEAM},
    {"wait", CT_WAIT},
    {"progress", CT_PROGRESS},
    {"crosshair", CT_CROSS},
    {"cell", CT_CROSS},
    {"help", CT_HELP},
    {"move", CT_MOVE},
    {"all-scroll", CT_MOVE},
    {"ew-resize", CT_EASTWESTRESIZE},
    {"e-resize", CT_EASTWESTRESIZE},
    {"w-resize", CT_EASTWESTRESIZE},
    {"col-resize", CT_EASTWESTRESIZE},
    {"ns-resize", CT_NORTHSOUTHRESIZE},
    {"n-resize", CT_NORTHSOUTHRESIZE},
    {"s-resize", CT_NORTHSOUTHRESIZE},
    {"row-resize", CT_NORTHSOUTHRESIZE},
    {"nesw-resize", CT_NORTHEASTSOUTHWESTRESIZE},
    {"ne-resize", CT_NORTHEASTSOUTHWESTRESIZE},
    {"sw-resize", CT_NORTHEASTSOUTHWESTRESIZE},
    {"nwse-resize", CT_NORTHWESTSOUTHEASTRESIZE},
    {"nw-resize", CT_NORTHWESTSOUTHEASTRESIZE},
    {"se-resize", CT_NORTHWESTSOUTHEASTRESIZE},
    {"not-allowed", CT_NOTALLOWED},
    {"no-drop", CT_NOTALLOWED},
    {"grab", CT_GRAB},
    {"grabbing", CT_GRABBING},
    {"none", CT_NONE},
};

constexpr size_t kMaxKeywordBytes = 32;

}  // namespace

CursorType CursorFromCss(const std::string& keyword, bool editable, bool overText) {
  if (keyword == "auto") return editable || overText ? CT_IBEAM : CT_POINTER;
  for (const CursorRow& row : kCursors)
    if (keyword == row.keyword) return row.type;
  return CT_POINTER;
}

bool ParsePointerAnswer(const Json::Value& value, PointerAnswer* out) {
  if (!value.isArray() || value.size() != 4) return false;
  const Json::Value &keyword = value[0], &editable = value[1], &overText = value[2], &title = value[3];
  if (!keyword.isString() || !editable.isBool() || !overText.isBool() || !title.isString()) return false;
  if (keyword.asString().size() > kMaxKeywordBytes || title.asString().size() > kMaxTooltipBytes) return false;
  out->cursor = CursorFromCss(keyword.asString(), editable.asBool(), overText.asBool());
  out->tooltip = title.asString();
  return true;
}

}  // namespace browser
