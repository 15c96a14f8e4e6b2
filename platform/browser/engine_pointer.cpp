// The engine's reading of the page under the pointer: the shape the page gives the pointer there
// and the tooltip (page_controls.h). A browser knows both from its own hit tests; here they are
// read over the protocol, where the pointer is, as it moves and every little while as it rests.
// One read of a page is under way at a time and reads start at most every kReadIntervalMs, so a
// fast mouse costs the page a bounded amount of work; only the newest read's answer counts.
#include "platform/browser/engine.h"
#include "platform/sys/tick.h"

namespace browser {
namespace {

constexpr uint64_t kReadIntervalMs = 40;
// A resting pointer is read again this long after the last read, for what changed under it.
constexpr uint32_t kRestReadMs = 500;
// A read without an answer for this long (a page busy in a script) no longer holds the next.
constexpr uint64_t kAnswerGuardMs = 2000;

}  // namespace

void Engine::TellTooltip(Page& page, const std::string& text) {
  if (page.client) Post([client = page.client, b = page.browser, text] { client->OnTooltip(b, text); });
}

void Engine::PointerAt(int id, int x, int y, bool inside) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page) return;
  PointerState& p = page->pointer;
  if (!inside) {
    if (!p.inside) return;
    // What comes in later is reported afresh; an answer still on its way is dropped.
    const bool hadTooltip = p.known && !p.tooltip.empty();
    p.inside = false;
    p.wanted = false;
    p.reading = false;
    ++p.reads;
    p.known = false;
    p.cursor = CT_POINTER;
    p.tooltip.clear();
    if (hadTooltip) TellTooltip(*page, std::string());
    return;
  }
  p.inside = true;
  p.x = x;
  p.y = y;
  p.wanted = true;
  WantPointerRead(*page);
}

void Engine::WantPointerRead(Page& page) {
  PointerState& p = page.pointer;
  if (!p.inside || !p.wanted || p.timerSet || page.phase != Phase::Ready || page.sessionId.empty()) return;
  const uint64_t now = MonotonicMs();
  if (p.reading && now - p.readStartMs < kAnswerGuardMs) return;  // its answer asks for the next
  const uint64_t due = p.readStartMs + kReadIntervalMs;
  if (now < due) {
    p.timerSet = true;
    const int id = page.browser->GetIdentifier();
    later_.RunLater(static_cast<uint32_t>(due - now), [this, id] {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      Page* page = Find(id);
      if (!page) return;
      page->pointer.timerSet = false;
      WantPointerRead(*page);
    });
    return;
  }
  ReadPointer(page);
}

void Engine::ReadPointer(Page& page) {
  PointerState& p = page.pointer;
  p.wanted = false;
  p.reading = true;
  p.readStartMs = MonotonicMs();
  const int read = ++p.reads;
  const int id = page.browser->GetIdentifier();
  const int x = p.x, y = p.y;
  Json::Value at;
  at["x"] = x;
  at["y"] = y;
  at["includeUserAgentShadowDOM"] = false;
  pipe_.Send("DOM.getNodeForLocation", at, page.sessionId,
             [this, id, read, x, y](const Json::Value& r, const std::string& err) {
               std::lock_guard<std::recursive_mutex> lock(mutex_);
               Page* page = Find(id);
               if (!page || page->pointer.reads != read) return;
               // Nothing there (outside the page's view): the arrow and no tooltip.
               if (!err.empty()) FinishPointerRead(*page, PointerAnswer());
               else OnPointerNode(*page, read, r, x, y);
             });
}

void Engine::OnPointerNode(Page& page, int read, const Json::Value& node, int x, int y) {
  const Json::Value& frame = node["frameId"];
  int world = 0;
  if (frame.isString()) {
    auto it = page.programWorlds.find(frame.asString());
    if (it != page.programWorlds.end()) world = it->second;
  }
  // A document without the program's world yet (still starting) has nothing to show.
  if (!node["backendNodeId"].isInt() || !world) {
    FinishPointerRead(page, PointerAnswer());
    return;
  }
  const int id = page.browser->GetIdentifier();
  const std::string sessionId = page.sessionId;
  Json::Value resolve;
  resolve["backendNodeId"] = node["backendNodeId"];
  resolve["executionContextId"] = world;
  pipe_.Send("DOM.resolveNode", resolve, sessionId,
             [this, id, read, x, y, sessionId](const Json::Value& r, const std::string& err) {
               const Json::Value& object = r["object"]["objectId"];
               std::lock_guard<std::recursive_mutex> lock(mutex_);
               Page* page = Find(id);
               const bool current = page && page->pointer.reads == read;
               if (!err.empty() || !object.isString() || !current) {
                 if (object.isString()) {
                   Json::Value release;
                   release["objectId"] = object;
                   pipe_.Send("Runtime.releaseObject", release, sessionId);
                 }
                 if (current) FinishPointerRead(*page, PointerAnswer());
                 return;
               }
               Json::Value call;
               call["objectId"] = object;
               call["functionDeclaration"] = PointerReadFunction();
               call["arguments"][0]["value"] = x;
               call["arguments"][1]["value"] = y;
               call["returnByValue"] = true;
               call["silent"] = true;
               const std::string objectId = object.asString();
               pipe_.Send("Runtime.callFunctionOn", call, sessionId,
                          [this, id, read, objectId, sessionId](const Json::Value& r, const std::string& err) {
                            Json::Value release;
                            release["objectId"] = objectId;
                            pipe_.Send("Runtime.releaseObject", release, sessionId);
                            std::lock_guard<std::recursive_mutex> lock(mutex_);
                            Page* page = Find(id);
                            if (!page || page->pointer.reads != read) return;
                            PointerAnswer answer;
                            if (!err.empty() || !ParsePointerAnswer(r["result"]["value"], &answer))
                              answer = PointerAnswer();
                            FinishPointerRead(*page, answer);
                          });
             });
}

void Engine::FinishPointerRead(Page& page, const PointerAnswer& answer) {
  PointerState& p = page.pointer;
  p.reading = false;
  if ((!p.known || answer.cursor != p.cursor) && page.client) {
    Post([client = page.client, b = page.browser, type = answer.cursor] { client->OnCursorChange(b, type); });
  }
  if (!p.known || answer.tooltip != p.tooltip) TellTooltip(page, answer.tooltip);
  p.known = true;
  p.cursor = answer.cursor;
  p.tooltip = answer.tooltip;
  if (p.wanted) {
    WantPointerRead(page);
    return;
  }
  const int id = page.browser->GetIdentifier();
  const int read = p.reads;
  later_.RunLater(kRestReadMs, [this, id, read] {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Page* page = Find(id);
    if (!page || page->pointer.reads != read || page->pointer.reading) return;
    page->pointer.wanted = true;
    WantPointerRead(*page);
  });
}

}  // namespace browser
