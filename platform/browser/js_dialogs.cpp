// Page dialogs: alert, confirm and prompt go to the page's client, which answers when the user has;
// until then the page waits. The engine reports every dialog on the page's own session, those of
// its frames included, and shows one at a time per page: a new one ends the one before.
#include "platform/browser/engine.h"

namespace browser {
namespace {

// The longest start of text, at most `bytes` long, that does not cut a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string Text(const Json::Value& params, const char* name) {
  const Json::Value& v = params[name];
  return v.isString() ? CutUtf8(v.asString(), kMaxJsDialogTextBytes) : std::string();
}

}  // namespace

void Engine::OnDialogEvent(const std::string& method, const Json::Value& params, Page& page) {
  const std::string frameId = params["frameId"].isString() ? params["frameId"].asString() : std::string();
  if (method == "Page.javascriptDialogClosed") {
    if (!page.dialogId) return;  // answered here
    if (page.dialogFrameId != frameId) {
      // The end of a dialog that one of another frame replaced. The engine ends it only after the
      // new one has taken its place, and forgets the new one with it: that one can no longer be
      // answered, and its frame would wait for ever, as would every later dialog of the page,
      // each forgotten when the one before goes. Only a new load of the page ends them all.
      SendToPage(page, "Page.reload");
    }
    DropDialog(page);  // the page went on or away, or is loaded again
    return;
  }
  const std::string type = params["type"].isString() ? params["type"].asString() : std::string();
  JsDialog dialog;
  if (type == "confirm") dialog.type = JsDialog::Type::Confirm;
  else if (type == "prompt") dialog.type = JsDialog::Type::Prompt;
  DropDialog(page);  // the engine has ended the one before
  if ((type != "alert" && type != "confirm" && type != "prompt") || page.phase != Phase::Ready || !page.client) {
    // "Leave this page?" is answered yes, as the program's closes and loads expect. A kind this
    // layer does not know, and a dialog of a page on its way out, which nobody shows, are
    // answered no.
    Json::Value p;
    p["accept"] = type == "beforeunload";
    pipe_.Send("Page.handleJavaScriptDialog", p, page.sessionId);
    return;
  }
  dialog.id = nextDialogId_++;
  dialog.message = Text(params, "message");
  if (dialog.type == JsDialog::Type::Prompt) dialog.defaultPrompt = Text(params, "defaultPrompt");
  dialog.url = params["url"].isString() ? params["url"].asString() : std::string();
  const int id = page.browser->GetIdentifier();
  for (const auto& s : sessions_) {
    if (s.second.browserId != id || s.second.devToolsProxy) continue;
    for (const auto& c : s.second.contexts)
      if (c.second.frameId == frameId) dialog.origin = c.second.origin;
  }
  auto callback = JsDialogCallbackPtr(new JsDialogCallback(id, dialog.id));
  page.dialogId = dialog.id;
  page.dialogFrameId = frameId;
  Post([client = page.client, b = page.browser, dialog, callback] { client->OnJsDialog(b, dialog, callback); });
}

void Engine::DropDialog(Page& page) {
  if (!page.dialogId) return;
  const int dialogId = page.dialogId;
  page.dialogId = 0;
  page.dialogFrameId.clear();
  if (page.client)
    Post([client = page.client, b = page.browser, dialogId] { client->OnJsDialogClosed(b, dialogId); });
}

void Engine::AnswerDialog(int id, int dialogId, bool ok, const std::string& userInput) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = initialized_ ? Find(id) : nullptr;
  if (!page || page->dialogId != dialogId || dialogId == 0) return;  // the page no longer waits for it
  page->dialogId = 0;
  page->dialogFrameId.clear();
  Json::Value p;
  p["accept"] = ok;
  if (ok) p["promptText"] = userInput;  // a prompt's answer; an empty field answers ""
  pipe_.Send("Page.handleJavaScriptDialog", p, page->sessionId);
}

JsDialogCallback::~JsDialogCallback() { Continue(false); }

void JsDialogCallback::Continue(bool ok, const std::string& userInput) {
  if (answered_.exchange(true)) return;
  Engine::Get().AnswerDialog(browserId_, dialogId_, ok, userInput);
}

}  // namespace browser
