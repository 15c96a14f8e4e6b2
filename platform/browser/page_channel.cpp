/*
 * Builds the prelude script from its fixed head, the binding name and the extensions, and turns
 * the JSON texts that script posts back into PageMessage values. BuildPrelude puts the binding
 * name in as a JSON string literal and wraps each extension in its own guarded function.
 * ParsePageMessage bounds the payload's size, then ParseChecked reads the object by its "k" kind
 * with a strict reader. Call arguments go through ParseArg and string members through
 * StringMember, where a missing member reads as empty but a wrong type rejects the whole message.
 */
#include "platform/browser/page_channel.h"

#include <json/json.h>

#include <cmath>
#include <memory>

namespace browser {
namespace {

// Everything the page could replace later is taken while the document starts. Extensions run
// as a script of their own would (not in strict mode), each in its own try so that one failing
// leaves the others working.
constexpr const char kPreludeHead[] = R"JS((function() {
var send = self[BINDING];
if (typeof send !== 'function') return;
try { delete self[BINDING]; } catch (e) {}
var stringify = JSON.stringify, finite = isFinite, str = String, later = setTimeout;
var isTop = self === self.top;
function typed(v) {
  if (v === null) return {t: 'null'};
  var t = typeof v;
  if (t === 'string' || t === 'boolean') return {t: t, v: v};
  if (t === 'number') return finite(v) ? {t: t, v: v} : {t: t};
  return {t: t};
}
function post(m) { try { send(stringify(m)); } catch (e) {} }
function native(name, args) {
  var a = [], n = args ? args.length : 0;
  for (var i = 0; i < n; i++) a[i] = typed(args[i]);
  post({k: 'call', n: str(name), a: a});
}
if (isTop) {
  var shown = null;
  var report = function() {
    var t = str(document.title);
    if (t !== shown) { shown = t; post({k: 'title', v: t}); }
  };
  document.addEventListener('DOMContentLoaded', function() {
    report();
    if (document.head && typeof MutationObserver === 'function')
      new MutationObserver(report).observe(document.head, {childList: true, subtree: true, characterData: true});
  });
}
self.addEventListener('contextmenu', function(e) {
  if (!e.isTrusted) return;
  var el = e.target, link = null;
  for (var n = el; n; n = n.parentNode)
    if ((n.localName === 'a' || n.localName === 'area') && n.hasAttribute && n.hasAttribute('href')) { link = n; break; }
  var name = el && el.localName;
  var sel = '';
  try { sel = str(self.getSelection()); } catch (e2) {}
  var m = {k: 'menu', x: e.clientX, y: e.clientY, link: link ? str(link.href) : '',
           raw: link ? str(link.href) : '', sel: sel,
           media: name === 'img' || name === 'video' || name === 'audio',
           editable: !!(el && (el.isContentEditable || name === 'input' || name === 'textarea')),
           top: isTop, url: str(location.href)};
  later(function() { if (!e.defaultPrevented) post(m); }, 0);
}, false);
)JS";

// A JSON string literal with no line breaks, which the prelude uses as a JavaScript string, so the
// binding name is read as data inside self[...].
std::string Quoted(const std::string& s) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, Json::Value(s));
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The next search starts after the inserted text, so a replacement that itself contains the
  // pattern is not replaced again: a binding named BINDING gives self["BINDING"] once.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// A missing or null member reads as an empty string and is accepted; any other non-string type
// makes the caller reject the message.
bool StringMember(const Json::Value& o, const char* name, std::string* out) {
  const Json::Value& v = o[name];
  if (v.isNull()) {
    out->clear();
    return true;
  }
  if (!v.isString()) return false;
  *out = v.asString();
  return true;
}

// The "t" names come from typed() in the prelude; a type name not listed here, such as "symbol",
// becomes Other rather than an error.
bool ParseArg(const Json::Value& a, JsValue* out) {
  if (!a.isObject() || !a["t"].isString()) return false;
  const std::string t = a["t"].asString();
  const Json::Value& v = a["v"];
  if (t == "undefined") out->type = JsValue::Type::Undefined;
  else if (t == "null") out->type = JsValue::Type::Null;
  else if (t == "object") out->type = JsValue::Type::Object;
  else if (t == "function") out->type = JsValue::Type::Function;
  else if (t == "boolean") {
    if (!v.isBool()) return false;
    out->type = JsValue::Type::Bool;
    out->boolValue = v.asBool();
  } else if (t == "string") {
    if (!v.isString()) return false;
    out->type = JsValue::Type::String;
    out->text = v.asString();
  } else if (t == "number") {
    out->type = JsValue::Type::Number;
    // The prelude leaves out "v" for NaN and the infinities, so number and finite keep JsValue's
    // defaults here.
    if (v.isNull()) return true;  // NaN or an infinity
    if (!v.isNumeric()) return false;
    out->number = v.asDouble();
    out->finite = std::isfinite(out->number);
  } else {
    out->type = JsValue::Type::Other;
  }
  return true;
}

}  // namespace

bool JsValue::IsInt() const {
  // Integral and inside the int range, so the cast in GetIntValue is defined: 3.0 passes, 3.5 and
  // 2147483648 do not, and NaN fails on finite.
  return type == Type::Number && finite && number == std::floor(number) && number >= -2147483648.0 &&
         number <= 2147483647.0;
}

int JsValue::GetIntValue() const { return IsInt() ? static_cast<int>(number) : 0; }

std::string BuildPrelude(const std::string& bindingName,
                         const std::vector<std::pair<std::string, std::string>>& extensions) {
  std::string s = ReplaceAll(kPreludeHead, "BINDING", Quoted(bindingName));
  for (const auto& ext : extensions) {
    // Newlines in the name become spaces so the name stays inside its // comment line. Each body
    // runs as a function called with this as self and native as its argument, inside its own try.
    s += "// " + ReplaceAll(ext.first, "\n", " ") + "\ntry { (function(native) {\n";
    s += ext.second;
    s += "\n}).call(self, native); } catch (e) {}\n";
  }
  // Closes the function opened at the top of kPreludeHead and calls it.
  s += "})();\n";
  return s;
}

namespace {
bool ParseChecked(const std::string& payload, PageMessage* out) {
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  // Bounds how deeply the text may nest. A duplicate key fails the parse, so a message cannot
  // carry two values for one member.
  b["stackLimit"] = 16;
  b["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(payload.data(), payload.data() + payload.size(), &root, &errors)) return false;
  if (!root.isObject() || !root["k"].isString()) return false;
  const std::string kind = root["k"].asString();
  *out = PageMessage();
  if (kind == "call") {
    out->kind = PageMessage::Kind::Call;
    const Json::Value& name = root["n"];
    const Json::Value& args = root["a"];
    // The name must be 1 to kMaxCallNameBytes bytes, and there may be at most kMaxCallArgs
    // arguments; one unreadable argument rejects the whole call.
    if (!name.isString() || name.asString().empty() || name.asString().size() > kMaxCallNameBytes) return false;
    if (!args.isArray() || args.size() > kMaxCallArgs) return false;
    out->call.name = name.asString();
    for (const Json::Value& a : args) {
      JsValue v;
      if (!ParseArg(a, &v)) return false;
      out->call.args.push_back(std::move(v));
    }
    return true;
  }
  if (kind == "title") {
    out->kind = PageMessage::Kind::Title;
    // The type is checked first because StringMember alone would accept a missing "v" as an empty
    // title.
    return root["v"].isString() && StringMember(root, "v", &out->title);
  }
  if (kind == "menu") {
    out->kind = PageMessage::Kind::Menu;
    ContextMenuParams& m = out->menu;
    if (!StringMember(root, "link", &m.linkUrl) || !StringMember(root, "raw", &m.unfilteredLinkUrl) ||
        !StringMember(root, "sel", &m.selectionText) || !StringMember(root, "url", &m.frameUrl))
      return false;
    const Json::Value& x = root["x"];
    const Json::Value& y = root["y"];
    if (!x.isNumeric() || !y.isNumeric()) return false;
    double fx = x.asDouble(), fy = y.asDouble();
    // Written as a negated comparison so that NaN is refused too. The bound keeps the int casts
    // defined, and they truncate toward zero: 10.7 gives 10, -3.9 gives -3.
    if (!(std::fabs(fx) < 1e6) || !(std::fabs(fy) < 1e6)) return false;
    m.x = static_cast<int>(fx);
    m.y = static_cast<int>(fy);
    // A "top" that is missing or not a bool counts as a child frame, which adds CM_TYPEFLAG_FRAME.
    // A main-frame menu on a link with text selected gets PAGE, LINK and SELECTION.
    out->menuInMainFrame = root["top"].isBool() && root["top"].asBool();
    m.typeFlags = CM_TYPEFLAG_PAGE;
    if (!out->menuInMainFrame) m.typeFlags |= CM_TYPEFLAG_FRAME;
    if (!m.linkUrl.empty()) m.typeFlags |= CM_TYPEFLAG_LINK;
    if (root["media"].isBool() && root["media"].asBool()) m.typeFlags |= CM_TYPEFLAG_MEDIA;
    if (!m.selectionText.empty()) m.typeFlags |= CM_TYPEFLAG_SELECTION;
    if (root["editable"].isBool() && root["editable"].asBool()) m.typeFlags |= CM_TYPEFLAG_EDITABLE;
    return true;
  }
  return false;
}
}  // namespace

bool ParsePageMessage(const std::string& payload, PageMessage* out) {
  // The size is checked before any parsing. Any std::exception raised while reading turns into a
  // plain false.
  if (payload.size() > kMaxPayloadBytes) return false;
  try {
    return ParseChecked(payload, out);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace browser
