// ftp_server.py (beside this file, Debian's python3-pyftpdlib) in a process of its own on a free
// loopback port, serving a folder and recording the commands it gets in a file. It ends when the
// runner stops or Kill() is called.
#pragma once
#include <cstdlib>
#include <string>

#include "tests/ready_line_process.h"

namespace zvtest {

class FtpServer {
 public:
  // False, with the reason, when the server does not come up.
  bool Start(const std::string& root, const std::string& commandLog, std::string* reason) {
    const char* python = "/usr/bin/python3";  // Debian's, which has pyftpdlib
    std::string line;
    if (!process_.Start({python, std::string(ZV_SOURCE_DIR) + "/tests/foundation/inet/ftp_server.py", root, commandLog},
                        "ready ", &line, reason)) {
      if (reason) *reason += " (the FTP server needs python3-pyftpdlib)";
      return false;
    }
    port_ = atoi(line.c_str() + 6);
    return port_ > 0;
  }
  void Kill() { process_.Kill(); }
  int Port() const { return port_; }

 private:
  ReadyLineProcess process_;
  int port_ = 0;
};

}  // namespace zvtest
