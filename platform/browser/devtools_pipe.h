// The engine's process and the protocol connection to it over two pipes (the engine reads
// commands on its descriptor 3 and writes answers and events on its descriptor 4, each message a
// JSON text ending in a NUL byte).
//
// Threads. A reader thread takes the engine's messages: answers go to the handler given with
// their command, events to the event handler, both on the reader thread, one at a time, in the
// engine's order. A writer thread sends commands in the order Send was called, so no caller waits
// for the engine. Send may be called from any thread, handlers included.
#pragma once
#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc/process.h"

namespace browser {

class DevToolsPipe {
 public:
  // result is the answer's "result" object; error is empty on success, else the engine's message.
  using ResponseHandler = std::function<void(const Json::Value& result, const std::string& error)>;
  using EventHandler =
      std::function<void(const std::string& method, const Json::Value& params, const std::string& sessionId)>;
  // The connection ended (the engine exited, was killed, or broke the protocol).
  using ClosedHandler = std::function<void(const std::string& reason)>;

  DevToolsPipe() = default;
  ~DevToolsPipe() { Stop(0); }
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Starts the program (argv[0] included) in a process group of its own, with its standard error
  // on logFd (-1: nowhere). An engine that sends nothing within answerTimeoutMs is ended and
  // counts as closed.
  bool Start(const std::vector<std::string>& argv, int logFd, int answerTimeoutMs, EventHandler onEvent,
             ClosedHandler onClosed, std::string* error);
  // Queues a command; false once the connection is closed (the handler is then never called).
  bool Send(const std::string& method, Json::Value params = Json::Value(Json::objectValue),
            const std::string& sessionId = std::string(), ResponseHandler onResponse = nullptr);
  // Asks the engine to close, waits up to graceMs for it to end, then ends its whole process
  // group; joins the threads. The closed handler is not called for an ending asked for here.
  void Stop(int graceMs);
  // Ends the engine's process group at once (the reader then sees the connection close).
  void Kill();
  bool IsOpen() const { return open_; }
  pid_t Pid() const;

 private:
  void ReadLoop(int answerTimeoutMs);
  void WriteLoop();
  void Dispatch(const std::string& text);
  void MarkClosed(const std::string& reason);

  ProcessPtr process_;
  int toEngine_ = -1, fromEngine_ = -1;
  EventHandler onEvent_;
  ClosedHandler onClosed_;
  std::atomic<bool> open_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> nextId_{1};

  std::mutex mutex_;
  std::condition_variable writeCv_;
  std::deque<std::string> outbox_;
  std::map<int, ResponseHandler> pending_;
  std::thread reader_, writer_;
};

}  // namespace browser
