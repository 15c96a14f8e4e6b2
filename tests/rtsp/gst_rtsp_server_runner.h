// GStreamer's RTSP server (gst_rtsp_server.py beside this file, Debian's packages) in a process
// of its own on a free loopback port, for interoperability tests. It ends when its standard input
// closes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/ready_line_process.h"

namespace zvtest {

class GstRtspServer {
 public:
  ~GstRtspServer() { Stop(); }

  // Starts the server; false, with the reason, when it cannot run here. `extra` selects another
  // stream (see gst_rtsp_server.py).
  bool Start(std::string* reason, const std::vector<std::string>& extra = {}) {
    const char* python = "/usr/bin/python3";  // the python3 first on PATH may lack gi
    std::string line, why;
    std::vector<std::string> argv = {python, std::string(ZV_SOURCE_DIR) + "/tests/rtsp/gst_rtsp_server.py", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!process_.Start(argv, "ready ", &line, &why)) {
      if (reason)
        *reason = why + "; GStreamer's RTSP server did not start (needs python3-gi, gir1.2-gst-rtsp-server-1.0, "
                        "gstreamer1.0-plugins-ugly/-libav); see its messages above";
      return false;
    }
    port_ = static_cast<uint16_t>(atoi(line.c_str() + 6));
    return port_ != 0;
  }

  void Stop() {
    process_.Stop();
    port_ = 0;
  }

  uint16_t Port() const { return port_; }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/desktop"; }

 private:
  uint16_t port_ = 0;
  ReadyLineProcess process_;
};

}  // namespace zvtest
