// One connection to a process's message endpoint (this process's by default) that writes frames
// as a hostile process of the same user would: past the message layer, which refuses to send
// what a receiver must refuse.
//   zvtest::RawConnection c(pid);
//   c.Write(msgframe::EncodeHeader(frame));
//   int answer = c.Answer();  // 1 delivered, 0 refused
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/runtime_dir.h"
#include "platform/win/message_frame.h"

namespace zvtest {

class RawConnection {
 public:
  explicit RawConnection(pid_t pid = getpid()) {
    std::string path = RuntimeDir() + "/p" + std::to_string(pid) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return fd_ >= 0; }
  bool Write(const std::vector<uint8_t>& b) {
    size_t done = 0;
    while (done < b.size()) {
      ssize_t n = send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void EndWriting() { shutdown(fd_, SHUT_WR); }
  // Whether something came back (an answer or the end of the connection) within waitMs.
  bool Ready(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, waitMs) > 0;
  }
  // 1 = delivered (queued), 0 = refused, -1 = closed without an answer, -2 = nothing yet.
  int Answer(LRESULT* result = nullptr, int waitMs = 10000) {
    if (!Ready(waitMs)) return -2;
    uint8_t reply[msgframe::kReplySize];
    size_t have = 0;
    while (have < sizeof(reply)) {
      ssize_t n = recv(fd_, reply + have, sizeof(reply) - have, 0);
      if (n <= 0) return -1;
      have += static_cast<size_t>(n);
    }
    LRESULT r = 0;
    bool ok = false;
    msgframe::DecodeReply(reply, &r, &ok);
    if (result) *result = r;
    return ok ? 1 : 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace zvtest
