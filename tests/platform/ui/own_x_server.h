// An X server of a chosen size for a test: Xvfb on a display number it picks itself (no race with
// other servers). Ended with the object, or earlier by Stop (as a server goes when its session
// ends). MakeProcessDisplay sets DISPLAY, which the programs the test starts inherit; a test that
// runs several servers at once names the display to each program instead.
#pragma once
#include <cstdlib>
#include <string>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"

namespace uitest {

class OwnXServer {
 public:
  OwnXServer() = default;
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;
  ~OwnXServer() { Stop(); }

  bool Start(int width, int height, std::string* why) {
    int readFd = -1, writeFd = -1;
    if (!CreatePipe(&readFd, &writeFd)) return Fail(why, "no pipe");
    SpawnOptions o;
    o.program = "/usr/bin/Xvfb";
    o.argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
              std::to_string(width) + "x" + std::to_string(height) + "x24"};
    o.fds = {{3, writeFd}};
    o.nullStdin = true;
    std::string error;
    server_ = Spawn(o, &error);
    ClosePipe(writeFd);
    if (!server_) {
      ClosePipe(readFd);
      return Fail(why, "Xvfb does not start: " + error);
    }
    // The number comes on a line of its own once the server takes connections.
    std::string number;
    for (const uint64_t end = MonotonicMs() + kStartMs; MonotonicMs() < end && number.find('\n') == std::string::npos;) {
      if (WaitPipeOrProcess(readFd, server_.get(), 100) != PipeWait::Readable) continue;
      char chunk[32];
      long n = ReadPipe(readFd, chunk, sizeof chunk);
      if (n <= 0) break;
      number.append(chunk, static_cast<size_t>(n));
    }
    ClosePipe(readFd);
    if (number.empty() || number.find('\n') == std::string::npos) return Fail(why, "Xvfb named no display");
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  const std::string& Display() const { return display_; }
  // Before anything of the process opens a display.
  void MakeProcessDisplay() const { setenv("DISPLAY", display_.c_str(), 1); }
  void Stop() {
    if (!server_) return;
    server_->Terminate();
    server_->Wait(10000);
    server_.reset();
  }

 private:
  static constexpr int kStartMs = 30000;  // a hang guard
  static bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
  }
  ProcessPtr server_;
  std::string display_;
};

}  // namespace uitest
