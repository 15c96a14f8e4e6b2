#include "platform/browser/held_popups.h"

namespace browser {
namespace {

// A close the engine answered but did not carry out (it may be lost with a document the page
// replaces meanwhile) is asked again after this long, this many times in all.
constexpr uint32_t kCloseCheckMs = 1000;
constexpr int kMaxCloseAttempts = 5;

}  // namespace

// The commands of one session are carried out in order: the page is offline and without scripts
// before it is released, so neither the address it was opened on nor anything else it (or a
// javascript: address) asks for is fetched. The close goes after them.
void HeldPopups::Drop(const std::string& session, const std::string& targetId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropping_[session] = targetId;
  }
  Json::Value offline;
  offline["offline"] = true;
  offline["latency"] = 0;
  offline["downloadThroughput"] = -1;
  offline["uploadThroughput"] = -1;
  pipe_.Send("Network.emulateNetworkConditions", offline, session);
  Json::Value noScripts;
  noScripts["value"] = true;
  pipe_.Send("Emulation.setScriptExecutionDisabled", noScripts, session);
  pipe_.Send("Runtime.runIfWaitingForDebugger", Json::Value(Json::objectValue), session);
  SendClose(session, 1);
}

void HeldPopups::SendClose(const std::string& session, int attempt) {
  std::string targetId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = dropping_.find(session);
    if (it == dropping_.end()) return;
    if (attempt > kMaxCloseAttempts) {
      dropping_.erase(it);
      return;
    }
    targetId = it->second;
  }
  Json::Value p;
  p["targetId"] = targetId;
  pipe_.Send("Target.closeTarget", p);
  later_.RunLater(kCloseCheckMs, [this, session, attempt] { SendClose(session, attempt + 1); });
}

void HeldPopups::Gone(const std::string& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropping_.erase(session);
}

void HeldPopups::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  dropping_.clear();
}

}  // namespace browser
