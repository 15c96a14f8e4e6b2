// What pages do with the desktop: the clipboard, file choosers and downloads.
//
// The clipboard. The engine keeps a clipboard of its own, shared by all its pages, which no other
// program sees. A page's copy or cut that writes it, and its script's clipboard writing, are
// reported by a script in every frame; the layer then reads what the engine's clipboard holds and
// tells the page's client, which puts it on the desktop's. Before a paste the client hands the
// desktop's text down, and the layer puts it on the engine's clipboard first, holding the page's
// input meanwhile. Both go through a page of the layer's own (about:blank, hidden, made at the
// first need): a clipboard write there fires no event in the client's pages, and a keyboard paste
// there reads what a page wrote, as the engine holds it (the page's own data, a selection's text,
// never a password field's).
#include <algorithm>

#include "platform/browser/engine.h"
#include "platform/browser/input_events.h"

namespace browser {
namespace {

// A clipboard write that the helper page has not done by then lets the held input go: a guard
// against an engine that stopped answering (a busy machine may take seconds to make the page).
constexpr uint32_t kClipboardWaitMs = 20000;
// The most input commands held for one page; beyond them the page's input goes on at once.
constexpr size_t kMaxHeldInput = 512;
// The longest text carried either way, in UTF-16 units (a longer copy leaves the desktop's
// clipboard as it was; a longer desktop text is not pasted).
constexpr size_t kMaxClipboardUnits = 4u << 20;
// File choosers of one page still waiting for their answer; the oldest goes first.
constexpr size_t kMaxOpenChoosers = 8;

// Runs at document start in every frame, before the page's scripts (BuildPrelude). At a copy or
// cut the engine writes its clipboard with what the handlers set when one prevents the default,
// else with the selection's text (a cut's only where the text can be taken away); one that writes
// nothing leaves the clipboard as it was, and is not told.
const char kCopyWatch[] = R"JS(
var later = setTimeout, then = Promise.prototype.then;
var tell = function() { native('\u0001copied', []); };
var current = null;  // the copy or cut being dispatched: its data and whether they hold any
var watch = function(proto, names, ofData) {
  names.forEach(function(name) {
    var f = proto && proto[name];
    if (typeof f !== 'function') return;
    proto[name] = function() {
      var r = f.apply(this, arguments);
      if (current && this === (ofData ? current.data : current.items))
        current.has = current.data.types.length > 0;
      return r;
    };
  });
};
watch(self.DataTransfer && DataTransfer.prototype, ['setData', 'clearData'], true);
watch(self.DataTransferItemList && DataTransferItemList.prototype, ['add', 'remove', 'clear'], false);
var selected = function(cut) {
  var s = getSelection(), field = document.activeElement;
  if (!s || s.type !== 'Range' || String(s) === '') return false;
  if (!cut) return true;
  if (field && (field.localName === 'input' || field.localName === 'textarea'))
    return !field.readOnly && !field.disabled;
  var n = s.anchorNode, e = n && (n.nodeType === 1 ? n : n.parentElement);
  return !!(e && e.isContentEditable);
};
var copied = function(e) {
  if (!e.isTrusted || !e.clipboardData) return;
  var event = current = {data: e.clipboardData, items: e.clipboardData.items, has: false};
  var selection = selected(e.type === 'cut');
  // After the event's dispatch, when the engine has written its clipboard.
  later(function() {
    if (current === event) current = null;
    if (e.defaultPrevented ? event.has : selection) tell();
  }, 0);
};
self.addEventListener('copy', copied, true);
self.addEventListener('cut', copied, true);
var clip = self.Clipboard && self.Clipboard.prototype;
['writeText', 'write'].forEach(function(name) {
  var write = clip && clip[name];
  if (typeof write !== 'function') return;
  clip[name] = function() {
    var done = write.apply(this, arguments);
    try { then.call(done, tell, function() {}); } catch (e) {}
    return done;
  };
});
)JS";

// The helper page: `text` goes on the engine's clipboard through a copy of its own.
const char kWriteScript[] = R"JS((function(text) {
  var put = function(e) { e.clipboardData.setData('text/plain', text); e.preventDefault(); };
  document.addEventListener('copy', put, true);
  try { return document.execCommand('copy'); } finally { document.removeEventListener('copy', put, true); }
}))JS";

// The helper page: a field that takes the keyboard paste that follows; self.pasted holds its
// text (null when too long).
const char kReadSetUp[] = R"JS((function(limit) {
  var field = document.getElementById('paste');
  if (!field) {
    field = document.createElement('textarea');
    field.id = 'paste';
    document.documentElement.appendChild(field);
    field.addEventListener('paste', function(e) {
      var text = e.clipboardData.getData('text/plain');
      self.pasted = text.length > limit ? null : text;
      e.preventDefault();
    });
  }
  self.pasted = undefined;
  field.focus();
}))JS";

std::string JsString(const std::string& utf8) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, Json::Value(utf8));
}

// Its length in UTF-16 units, at most limit + 1.
size_t Utf16Units(const std::string& utf8, size_t limit) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size() && n <= limit; ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace

const char kCopiedCall[] = "\x01" "copied";

std::vector<std::pair<std::string, std::string>> DesktopExtensions() { return {{"clipboard watch", kCopyWatch}}; }

// ---- input held while the clipboard is set ----

void Engine::SendInput(Page& page, const std::string& method, Json::Value params) {
  if (page.inputWaitsFor > clipboard_.done) {
    if (page.heldInput.size() < kMaxHeldInput) {
      page.heldInput.emplace_back(method, std::move(params));
      return;
    }
    SendHeldInput(page);
  }
  pipe_.Send(method, std::move(params), page.sessionId);
}

void Engine::SendHeldInput(Page& page) {
  page.inputWaitsFor = 0;
  std::vector<std::pair<std::string, Json::Value>> held;
  held.swap(page.heldInput);
  for (auto& h : held) pipe_.Send(h.first, std::move(h.second), page.sessionId);
}

void Engine::ReleaseInput(uint64_t writeDone) {
  clipboard_.done = std::max(clipboard_.done, writeDone);
  for (auto& p : pages_)
    if (p.second.inputWaitsFor && p.second.inputWaitsFor <= clipboard_.done) SendHeldInput(p.second);
}

void Engine::Input(int id, const std::string& method, Json::Value params) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page || page->phase != Phase::Ready) return;
  if (page->inputWaitsFor > clipboard_.done) {
    SendInput(*page, method, std::move(params));
    return;
  }
  SendToPage(*page, method, std::move(params));
}

// ---- the clipboard ----

void Engine::OpenClipboardPage() {
  if (Find(kClipboardPageId)) return;
  pages_.erase(kClipboardPageId);  // one that closed (the engine ended it)
  if (!CreateBrowser(nullptr, 1, 1, std::string(), 0, kClipboardPageId)) return;
  pages_[kClipboardPageId].hidden = true;
}

// The clipboard is read and written one at a time, a read first: a write during a read would be
// read as what the page wrote. So a write waits for the read under way.
void Engine::ClipboardPageReady() {
  if (clipboard_.wantRead) ReadClipboard();
  WriteClipboard();
}

void Engine::SetClipboardText(int id, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page || page->phase != Phase::Ready || !initialized_) return;
  if ((clipboard_.knownValid && text == clipboard_.known) || Utf16Units(text, kMaxClipboardUnits) > kMaxClipboardUnits)
    return;
  clipboard_.known = text;
  clipboard_.knownValid = true;
  const uint64_t write = ++clipboard_.written;
  clipboard_.toWrite = write;  // an older write not sent yet is replaced, and done with this one
  clipboard_.toWriteText = text;
  page->inputWaitsFor = write;
  later_.RunLater(kClipboardWaitMs, [this, write] {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ReleaseInput(write);
  });
  OpenClipboardPage();
  Page* helper = Find(kClipboardPageId);
  if (helper && helper->phase == Phase::Ready) WriteClipboard();
}

void Engine::WriteClipboard() {
  Page* helper = Find(kClipboardPageId);
  if (!clipboard_.toWrite || !helper || clipboard_.reading) return;
  const uint64_t write = clipboard_.toWrite;
  clipboard_.toWrite = 0;
  Json::Value p;
  p["expression"] = std::string(kWriteScript) + "(" + JsString(clipboard_.toWriteText) + ")";
  p["userGesture"] = true;  // a copy needs the user's activation
  p["returnByValue"] = true;
  clipboard_.toWriteText.clear();
  pipe_.Send("Runtime.evaluate", p, helper->sessionId, [this, write](const Json::Value& r, const std::string& err) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Json::Value& done = r["result"]["value"];
    if (!err.empty() || !done.isBool() || !done.asBool()) clipboard_.knownValid = false;
    ReleaseInput(write);
  });
}

void Engine::OnPageCopied(Page& page) {
  if (page.browser->GetIdentifier() == kClipboardPageId) return;
  clipboard_.readFor = page.browser->GetIdentifier();
  if (clipboard_.reading) {
    clipboard_.readAgain = true;
    return;
  }
  clipboard_.wantRead = true;
  OpenClipboardPage();
  Page* helper = Find(kClipboardPageId);
  if (helper && helper->phase == Phase::Ready) ReadClipboard();
}

// A keyboard paste in the helper page's field, then its text. Each step is sent once the one
// before is done: the engine runs a page's scripts and its input apart, in no fixed order.
void Engine::ReadClipboard() {
  if (!Find(kClipboardPageId) || clipboard_.reading) return;
  clipboard_.wantRead = false;
  clipboard_.reading = true;
  ReadClipboardStep(0);
}

void Engine::ReadClipboardStep(int step) {
  Page* helper = Find(kClipboardPageId);
  if (!helper) {
    clipboard_.reading = false;
    clipboard_.knownValid = false;
    return;
  }
  std::string method = "Runtime.evaluate";
  Json::Value p;
  KeyEvent v;
  v.modifiers = EVENTFLAG_CONTROL_DOWN;
  v.windowsKeyCode = 'V';
  switch (step) {
    case 0:
      p["expression"] = std::string(kReadSetUp) + "(" + std::to_string(kMaxClipboardUnits) + ")";
      break;
    case 1:
    case 2:
      method = "Input.dispatchKeyEvent";
      if (step == 2) v.type = KEYEVENT_KEYUP;
      p = KeyParams(v, std::string());
      break;
    default:
      p["expression"] = "self.pasted";
      p["returnByValue"] = true;
      break;
  }
  pipe_.Send(method, p, helper->sessionId, [this, step](const Json::Value& r, const std::string& err) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (step < 3) ReadClipboardStep(step + 1);
    else ClipboardRead(r, err);
  });
}

void Engine::ClipboardRead(const Json::Value& r, const std::string& err) {
  clipboard_.reading = false;
  const Json::Value& text = r["result"]["value"];
  if (err.empty() && text.isString()) {
    clipboard_.known = text.asString();
    clipboard_.knownValid = true;
    Page* page = Find(clipboard_.readFor);
    if (page && page->client)
      Post([client = page->client, b = page->browser, copied = text.asString()] { client->OnClipboardText(b, copied); });
  } else {
    clipboard_.knownValid = false;
  }
  if (clipboard_.readAgain) {
    clipboard_.readAgain = false;
    ReadClipboard();
    return;
  }
  WriteClipboard();
}

// ---- file choosers ----

void Engine::OnFileChooserOpened(Page& page, const Json::Value& params, const std::string& sessionId) {
  const Json::Value& node = params["backendNodeId"];
  if (!node.isInt()) return;
  if (page.choosers.size() >= kMaxOpenChoosers) page.choosers.erase(page.choosers.begin());
  FileChooserRequest request;
  request.id = page.nextChooser++;
  request.multiple = params["mode"].isString() && params["mode"].asString() == "selectMultiple";
  const std::string frameId = params["frameId"].isString() ? params["frameId"].asString() : std::string();
  page.choosers[request.id] = Page::FileChooser{sessionId, frameId, node.asInt(), request.multiple};
  if (page.client) Post([client = page.client, b = page.browser, request] { client->OnFileChooser(b, request); });
}

void Engine::DropChoosers(Page& page, const std::string& frameId) {
  for (auto it = page.choosers.begin(); it != page.choosers.end();) {
    if (!frameId.empty() && it->second.frameId != frameId) {
      ++it;
      continue;
    }
    const int requestId = it->first;
    it = page.choosers.erase(it);
    if (page.client)
      Post([client = page.client, b = page.browser, requestId] { client->OnFileChooserClosed(b, requestId); });
  }
}

void Engine::SetChooserFiles(int id, int requestId, const std::vector<std::string>& paths) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page) return;
  auto it = page->choosers.find(requestId);
  if (it == page->choosers.end()) return;
  Page::FileChooser chooser = it->second;
  page->choosers.erase(it);
  if (paths.empty()) return;
  Json::Value p;
  p["backendNodeId"] = chooser.backendNodeId;
  p["files"] = Json::Value(Json::arrayValue);
  for (const std::string& path : paths) {
    p["files"].append(path);
    if (!chooser.multiple) break;
  }
  pipe_.Send("DOM.setFileInputFiles", p, chooser.sessionId);
}

// ---- downloads ----

// The engine refuses every download (Initialize); the page whose frame started it is told.
void Engine::OnDownloadWillBegin(const Json::Value& params) {
  const Json::Value& frame = params["frameId"];
  if (!frame.isString()) return;
  const std::string frameId = frame.asString();
  for (auto& p : pages_) {
    Page& page = p.second;
    if (page.phase == Phase::Closed || (page.targetId != frameId && !page.frames.count(frameId))) continue;
    const std::string url = params["url"].isString() ? params["url"].asString() : std::string();
    if (page.client) Post([client = page.client, b = page.browser, url] { client->OnDownloadRefused(b, url); });
    return;
  }
}

}  // namespace browser
