// ftp_server.py (beside this file, Debian's python3-pyftpdlib) in a process of its own on a free
// loopback port, serving a folder and recording the commands it gets in a file. It ends when its
// standard input closes or Kill() is called.
#pragma once
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/proc/process.h"

namespace zvtest {

class FtpServer {
 public:
  ~FtpServer() { Stop(); }

  // False, with the reason, when the server does not come up.
  bool Start(const std::string& root, const std::string& commandLog, std::string* reason) {
    const char* python = "/usr/bin/python3";  // Debian's, which has pyftpdlib
    int inRead, outRead, outWrite;
    if (!CreatePipe(&inRead, &stdinWrite_) || !CreatePipe(&outRead, &outWrite)) return Fail(reason, "no pipes");
    SpawnOptions o;
    o.program = python;
    o.argv = {python, std::string(ZV_SOURCE_DIR) + "/tests/foundation/inet/ftp_server.py", root, commandLog};
    o.fds = {{0, inRead}, {1, outWrite}};
    std::string error;
    process_ = Spawn(o, &error);
    ClosePipe(inRead);
    ClosePipe(outWrite);
    if (!process_) {
      ClosePipe(outRead);
      return Fail(reason, "cannot start " + std::string(python) + ": " + error);
    }
    std::string out;
    auto complete = [&] {
      size_t r = out.find("ready ");
      return r != std::string::npos && out.find('\n', r) != std::string::npos;
    };
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !complete() && std::chrono::steady_clock::now() < deadline;) {
      PipeWait w = WaitPipeOrProcess(outRead, process_.get(), 1000);
      if (w == PipeWait::ProcessEnded || w == PipeWait::Failed) break;
      if (w != PipeWait::Readable) continue;
      char buf[256];
      long n = ReadPipe(outRead, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ClosePipe(outRead);
    if (complete()) port_ = atoi(out.c_str() + out.find("ready ") + 6);
    if (port_ == 0) return Fail(reason, "the FTP server did not start (needs python3-pyftpdlib)");
    return true;
  }

  // Ends the server at once, as a crash would.
  void Kill() {
    if (process_) {
      process_->Terminate();
      process_->Wait(10000);
    }
  }

  void Stop() {
    if (stdinWrite_ >= 0) ClosePipe(stdinWrite_);
    stdinWrite_ = -1;
    if (process_ && process_->Wait(5000) != WaitResult::Signaled) process_->Terminate();
    process_.reset();
    port_ = 0;
  }

  int Port() const { return port_; }

 private:
  bool Fail(std::string* reason, const std::string& why) {
    if (reason) *reason = why;
    Stop();
    return false;
  }

  int port_ = 0;
  int stdinWrite_ = -1;
  ProcessPtr process_;
};

}  // namespace zvtest
