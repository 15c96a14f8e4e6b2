// A helper program for tests (a peer, a Python server) started with its standard input and output
// on pipes: it tells that it is up by printing a line that starts with an agreed word ("ready
// <port>"), and ends when its standard input closes.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "platform/proc/process.h"

namespace zvtest {

class ReadyLineProcess {
 public:
  ~ReadyLineProcess() { Stop(); }

  // Starts argv (argv[0] is the program) and waits up to 30 s for the line that starts with
  // `ready`; the line without its line end goes to *line. False with the reason otherwise.
  bool Start(const std::vector<std::string>& argv, const std::string& ready, std::string* line, std::string* reason) {
    int inRead, outRead, outWrite;
    if (!CreatePipe(&inRead, &stdinWrite_)) return Fail(reason, "cannot create pipes");
    if (!CreatePipe(&outRead, &outWrite)) {
      ClosePipe(inRead);
      return Fail(reason, "cannot create pipes");
    }
    SpawnOptions o;
    o.program = argv[0];
    o.argv = argv;
    o.fds = {{0, inRead}, {1, outWrite}};
    std::string error;
    process_ = Spawn(o, &error);
    ClosePipe(inRead);
    ClosePipe(outWrite);
    if (!process_) {
      ClosePipe(outRead);
      return Fail(reason, "cannot start " + argv[0] + ": " + error);
    }
    std::string out;
    auto found = [&] {
      size_t r = out.find(ready);
      return r != std::string::npos && (r == 0 || out[r - 1] == '\n') && out.find('\n', r) != std::string::npos;
    };
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !found() && std::chrono::steady_clock::now() < deadline;) {
      PipeWait w = WaitPipeOrProcess(outRead, process_.get(), 1000);
      if (w == PipeWait::ProcessEnded || w == PipeWait::Failed) break;
      if (w != PipeWait::Readable) continue;
      char buf[256];
      long n = ReadPipe(outRead, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ClosePipe(outRead);
    if (!found()) return Fail(reason, argv[0] + " did not say \"" + ready + "\"");
    size_t r = out.find(ready);
    *line = out.substr(r, out.find('\n', r) - r);
    return true;
  }

  // Closes its standard input and waits for it to end (5 s, then it is killed).
  void Stop() {
    if (stdinWrite_ >= 0) ClosePipe(stdinWrite_);
    stdinWrite_ = -1;
    if (process_ && process_->Wait(5000) != WaitResult::Signaled) process_->Terminate();
    process_.reset();
  }

  // Ends it at once, as a crash would.
  void Kill() {
    if (process_) {
      process_->Terminate();
      process_->Wait(10000);
    }
  }

 private:
  bool Fail(std::string* reason, const std::string& why) {
    if (reason) *reason = why;
    Stop();
    return false;
  }

  int stdinWrite_ = -1;
  ProcessPtr process_;
};

}  // namespace zvtest
