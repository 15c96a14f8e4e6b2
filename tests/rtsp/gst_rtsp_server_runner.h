// GStreamer's RTSP server (gst_rtsp_server.py beside this file, Debian's packages) in a process
// of its own on a free loopback port, for interoperability tests. It ends when its standard input
// closes.
#pragma once
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/proc/process.h"

namespace zvtest {

class GstRtspServer {
 public:
  ~GstRtspServer() { Stop(); }

  // Starts the server; false, with the reason, when it cannot run here.
  bool Start(std::string* reason) {
    const char* python = "/usr/bin/python3";  // the python3 first on PATH may lack gi
    int inRead, outRead, outWrite;
    if (!CreatePipe(&inRead, &stdinWrite_)) return Fail(reason, "cannot create pipes");
    if (!CreatePipe(&outRead, &outWrite)) {
      ClosePipe(inRead);
      return Fail(reason, "cannot create pipes");
    }
    SpawnOptions o;
    o.program = python;
    o.argv = {python, std::string(ZV_SOURCE_DIR) + "/tests/rtsp/gst_rtsp_server.py", "0"};
    o.fds = {{0, inRead}, {1, outWrite}};
    std::string error;
    process_ = Spawn(o, &error);
    ClosePipe(inRead);
    ClosePipe(outWrite);
    if (!process_) {
      ClosePipe(outRead);
      return Fail(reason, std::string("cannot start ") + python + ": " + error);
    }
    // It picks a free port and prints "ready <port>" once it listens.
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
    if (complete()) port_ = static_cast<uint16_t>(atoi(out.c_str() + out.find("ready ") + 6));
    if (port_ == 0)
      return Fail(reason, "GStreamer's RTSP server did not start (needs python3-gi, gir1.2-gst-rtsp-server-1.0, "
                          "gstreamer1.0-plugins-ugly/-libav); see its messages above");
    return true;
  }

  void Stop() {
    if (stdinWrite_ >= 0) ClosePipe(stdinWrite_);
    stdinWrite_ = -1;
    if (process_ && process_->Wait(5000) != WaitResult::Signaled) process_->Terminate();
    process_.reset();
    port_ = 0;
  }

  uint16_t Port() const { return port_; }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/desktop"; }

 private:
  bool Fail(std::string* reason, const std::string& why) {
    if (reason) *reason = why;
    Stop();
    return false;
  }

  uint16_t port_ = 0;
  int stdinWrite_ = -1;
  ProcessPtr process_;
};

}  // namespace zvtest
