// Windows that pages ask for (window.open, a link or form to a new window). The engine makes a
// page for each and holds it before it loads anything; the program opens none of them (the
// client hears of the request and may open the address as a page of its own). Such a page often
// shares its opener's renderer, which stays paused as long as the page is held, so it is let go
// and closed: first cut off from the network and from running scripts, so that it fetches
// nothing and runs nothing of its own, then released, then closed.
//
// Threads. Any thread; the object's lock is never held while the engine's is taken.
#pragma once
#include <map>
#include <mutex>
#include <string>

#include "platform/browser/delayed_tasks.h"
#include "platform/browser/devtools_pipe.h"

namespace browser {

class HeldPopups {
 public:
  HeldPopups(DevToolsPipe& pipe, DelayedTasks& later) : pipe_(pipe), later_(later) {}
  // A page the engine made for a window a page asked for, held on its session.
  void Drop(const std::string& sessionId, const std::string& targetId);
  // A session went (when it was a dropped page's, the page is gone).
  void Gone(const std::string& sessionId);
  void Clear();

 private:
  void SendClose(const std::string& sessionId, int attempt);

  DevToolsPipe& pipe_;
  DelayedTasks& later_;
  std::mutex mutex_;
  std::map<std::string, std::string> dropping_;  // session id to target id, until the page is gone
};

}  // namespace browser
