/*
 * Starts the engine as a child process and speaks its DevTools protocol over two pipes, with each
 * message ending in a NUL byte. Send serializes a command, stores its optional answer handler
 * under an id, and queues the text for the writer thread. The reader thread splits the incoming
 * bytes into messages and hands answers to their handlers by id and events to onEvent. When the
 * pipe ends, MarkClosed clears the queue and the handlers and calls onClosed unless Stop has
 * begun. Start must come before any Send, and Stop joins both threads and ends the process.
 */
#include "platform/browser/devtools_pipe.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/browser/message_framer.h"
#include "platform/sys/tick.h"

namespace browser {
namespace {

// ZV_BROWSER_TRACE=1 prints the protocol's messages (cut short) to the standard error stream.
bool Tracing() {
  // The variable is read once, on the first call, and the static's initialization is thread-safe.
  static const bool on = [] {
    const char* v = getenv("ZV_BROWSER_TRACE");
    return v && *v == '1';
  }();
  return on;
}

void Trace(const char* direction, const std::string& text) {
  // Each traced message is cut to its first 300 characters.
  if (Tracing()) fprintf(stderr, "[devtools %s] %.300s\n", direction, text.c_str());
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

}  // namespace

bool DevToolsPipe::Start(const std::vector<std::string>& argv, int logFd, int answerTimeoutMs,
                         EventHandler onEvent, ClosedHandler onClosed, std::string* error) {
  int cmdRead, cmdWrite, evRead, evWrite;
  if (!CreatePipe(&cmdRead, &cmdWrite)) {
    if (error) *error = "no pipe";
    return false;
  }
  if (!CreatePipe(&evRead, &evWrite)) {
    ClosePipe(cmdRead);
    ClosePipe(cmdWrite);
    if (error) *error = "no pipe";
    return false;
  }
  SpawnOptions opt;
  opt.argv = argv;
  // The child reads commands on descriptor 3 and writes answers and events on descriptor 4.
  opt.fds = {{3, cmdRead}, {4, evWrite}};
  if (logFd >= 0) opt.fds.push_back({2, logFd});
  opt.nullStdin = true;
  opt.newProcessGroup = true;
  std::string why;
  process_ = Spawn(opt, &why);
  // This process closes its copies of the child's ends, so that fromEngine_ reaches end of file
  // once the engine and its helpers close theirs.
  ClosePipe(cmdRead);
  ClosePipe(evWrite);
  if (!process_) {
    ClosePipe(cmdWrite);
    ClosePipe(evRead);
    if (error) *error = "cannot start " + argv[0] + ": " + why;
    return false;
  }
  toEngine_ = cmdWrite;
  fromEngine_ = evRead;
  onEvent_ = std::move(onEvent);
  onClosed_ = std::move(onClosed);
  stopping_ = false;
  open_ = true;
  reader_ = std::thread([this, answerTimeoutMs] { ReadLoop(answerTimeoutMs); });
  writer_ = std::thread([this] { WriteLoop(); });
  return true;
}

bool DevToolsPipe::Send(const std::string& method, Json::Value params, const std::string& sessionId,
                        ResponseHandler onResponse) {
  Json::Value m(Json::objectValue);
  int id = nextId_++;
  m["id"] = id;
  m["method"] = method;
  m["params"] = std::move(params);
  if (!sessionId.empty()) m["sessionId"] = sessionId;
  std::string text = Compact(m);
  Trace(">>", text);
  // The NUL byte is the frame boundary the engine reads by.
  text.push_back('\0');
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the pipe is closed, nothing is queued and the handler is not kept, so it never runs.
    if (!open_) return false;
    if (onResponse) pending_[id] = std::move(onResponse);
    outbox_.push_back(std::move(text));
  }
  writeCv_.notify_one();
  return true;
}

void DevToolsPipe::WriteLoop() {
  for (;;) {
    std::string text;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      writeCv_.wait(lock, [&] { return !outbox_.empty() || !open_; });
      // The writer exits only when the pipe is closed and nothing is left to send.
      if (outbox_.empty()) return;
      text = std::move(outbox_.front());
      outbox_.pop_front();
    }
    if (!WritePipe(toEngine_, text.data(), text.size())) {
      // The reader sees the end and reports it.
      Kill();
      return;
    }
  }
}

void DevToolsPipe::ReadLoop(int answerTimeoutMs) {
  MessageFramer framer;
  std::vector<char> buffer(1 << 16);
  std::vector<std::string> messages;
  std::string reason = "the engine ended";
  // The deadline applies only until the first whole message arrives.
  uint64_t answerDeadline = MonotonicMs() + static_cast<uint64_t>(answerTimeoutMs);
  bool answered = false;
  for (;;) {
    // Short waits, so that a stop is noticed even if a helper of the engine still holds its end.
    PipeWait w = WaitPipeOrProcess(fromEngine_, nullptr, 200);
    if (w == PipeWait::Timeout) {
      // While stopping, the loop ends once the process has exited, even if the pipe is still open.
      if (stopping_ && process_->HasEnded()) break;
      if (!answered && MonotonicMs() > answerDeadline) {
        // The timeout is shown in whole seconds, so 30000 ms reads as 30 s.
        reason = "the engine did not answer within " + std::to_string(answerTimeoutMs / 1000) + " s";
        process_->TerminateGroup();
        break;
      }
      continue;
    }
    if (w != PipeWait::Readable) break;
    long n = ReadPipe(fromEngine_, buffer.data(), buffer.size());
    if (n <= 0) break;
    size_t skippedBefore = framer.Skipped();
    framer.Feed(buffer.data(), static_cast<size_t>(n), &messages);
    // The framer drops a message that is too long and raises its skip count. A rise in that count
    // ends the engine.
    if (framer.Skipped() != skippedBefore) {
      reason = "the engine sent a message larger than the bound";
      process_->TerminateGroup();
      break;
    }
    if (!messages.empty()) answered = true;
    // Handlers and events run on this reader thread.
    for (const std::string& m : messages) Dispatch(m);
    messages.clear();
  }
  MarkClosed(reason);
}

void DevToolsPipe::Dispatch(const std::string& text) {
  Trace("<<", text);
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  // The parser refuses JSON nested more than 64 levels deep.
  b["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  Json::Value m;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &m, &errors) || !m.isObject()) return;
    const Json::Value& session = m["sessionId"];
    std::string sessionId = session.isString() ? session.asString() : std::string();
    // A message with an id is an answer to a command. An answer with no stored handler is dropped.
    if (m["id"].isIntegral()) {
      int id = m["id"].asInt();
      ResponseHandler handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        handler = std::move(it->second);
        pending_.erase(it);
      }
      const Json::Value& err = m["error"];
      std::string error;
      // An error with no message string still gives the handler a non-empty error.
      if (err.isObject()) error = err["message"].isString() ? err["message"].asString() : "error";
      handler(m["result"], error);
      return;
    }
    if (m["method"].isString() && onEvent_) onEvent_(m["method"].asString(), m["params"], sessionId);
  } catch (const std::exception&) {
    // A message of an unexpected shape is dropped.
  }
}

void DevToolsPipe::MarkClosed(const std::string& reason) {
  bool wasOpen;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasOpen = open_;
    open_ = false;
    pending_.clear();
    outbox_.clear();
  }
  writeCv_.notify_all();
  // onClosed is called once at most and never during Stop.
  if (wasOpen && !stopping_ && onClosed_) onClosed_(reason);
}

void DevToolsPipe::Kill() {
  if (process_) process_->TerminateGroup();
}

pid_t DevToolsPipe::Pid() const { return process_ ? process_->Pid() : 0; }

void DevToolsPipe::Stop(int graceMs) {
  if (!process_) return;
  stopping_ = true;
  // The engine is asked to close and given graceMs to exit before its process group is terminated.
  if (open_ && graceMs > 0) {
    Send("Browser.close");
    if (process_->Wait(graceMs) != WaitResult::Signaled) process_->TerminateGroup();
  } else {
    process_->TerminateGroup();
  }
  // A value of -1 waits with no time limit.
  process_->Wait(-1);
  // None of the engine's helpers may stay behind it.
  process_->TerminateGroup();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Closing wakes the writer so it can exit. The reader leaves at its next 200 ms timeout, once
    // the process has ended.
    open_ = false;
  }
  writeCv_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
  ClosePipe(toEngine_);
  ClosePipe(fromEngine_);
  toEngine_ = fromEngine_ = -1;
  process_.reset();
}

}  // namespace browser
