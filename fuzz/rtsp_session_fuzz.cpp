// What a device sends over a whole session of the player: a loopback server answers each request
// of the core's RTSP module with the next piece of the input (answers, Digest challenges, its own
// requests, interleaved RTP and RTCP), then closes; the core must end the session cleanly.
// Input: pieces, each [size16][bytes]; "%C" in a piece becomes the CSeq of the request it answers.
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "player/core/zv_api.h"

namespace {
constexpr int kPollMs = 10;
constexpr auto kQuietMs = std::chrono::milliseconds(30);
constexpr auto kSessionLimit = std::chrono::seconds(3);  // a hang guard, not a verdict

std::mutex g_mutex;
std::condition_variable g_cond;
bool g_ended = false;

int OnEvent(int event, const void* data, int size) {
  if (event == ZV_EVENT_AUDIO_OPEN) return -1;  // nobody would take the sound out of the queue
  if (event == ZV_EVENT_RTSP_STATUS && data != nullptr && size == static_cast<int>(sizeof(ZvStatusEvent))) {
    const auto* status = static_cast<const ZvStatusEvent*>(data);
    if (status->state == 3 || (status->state == -1 && status->detail != -4)) {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_ended = true;
      g_cond.notify_all();
    }
  }
  return 0;
}

std::string CSeqOf(const std::string& request) {
  size_t p = request.find("CSeq:");
  if (p == std::string::npos) return "0";
  p += 5;
  while (p < request.size() && request[p] == ' ') ++p;
  size_t e = request.find("\r\n", p);
  return request.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

// Serves one connection: after each request of the client, the next piece; then closes. Later
// connections of the session find nobody listening. Owns the listener.
void Serve(SOCKET listener, std::vector<std::string> pieces) {
  pollfd p{listener, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + kSessionLimit;
  while (poll(&p, 1, kPollMs) <= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      closesocket(listener);
      return;
    }
  }
  SOCKET c = accept(listener, nullptr, nullptr);
  closesocket(listener);
  if (c == INVALID_SOCKET) return;
  std::string in, cseq = "1";
  size_t next = 0;
  auto lastSent = std::chrono::steady_clock::now();
  auto sendNext = [&] {
    std::string out = pieces[next++];
    for (size_t at; (at = out.find("%C")) != std::string::npos;) out.replace(at, 2, cseq);
    send(c, out.data(), out.size(), MSG_NOSIGNAL);
    lastSent = std::chrono::steady_clock::now();
  };
  while (next < pieces.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd r{c, POLLIN, 0};
    if (poll(&r, 1, kPollMs) <= 0) {
      // A client that waits for more (a half answer, a body still to come) gets the next piece.
      if (std::chrono::steady_clock::now() - lastSent > kQuietMs) sendNext();
      continue;
    }
    char buf[4096];
    ssize_t n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
    for (size_t end; next < pieces.size() && (end = in.find("\r\n\r\n")) != std::string::npos;) {
      cseq = CSeqOf(in.substr(0, end));
      in.erase(0, end + 4);
      sendNext();
    }
  }
  closesocket(c);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces;
  for (size_t pos = 0; pos + 2 <= size && pieces.size() < 64;) {
    const size_t length = std::min<size_t>((data[pos] << 8) | data[pos + 1], size - pos - 2);
    pieces.emplace_back(reinterpret_cast<const char*>(data + pos + 2), length);
    pos += 2 + length;
  }
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    closesocket(listener);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ended = false;
  }
  std::thread server(Serve, listener, pieces);
  zv_context* context = zv_init(OnEvent);
  if (context != nullptr) {
    zv_setoptInt("rtsp_over_tcp", 1);
    zv_setoptInt("live_check_timer", 0);
    zv_setoptInt("port_ctrl", 9);
    zv_setoptInt("auth", 1);
    zv_setoption("user", "user");
    zv_setoption("pass", "pass");
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/desktop";
    if (zv_start(url.c_str(), nullptr) == 0) {
      std::unique_lock<std::mutex> lock(g_mutex);
      g_cond.wait_for(lock, kSessionLimit, [] { return g_ended; });
    }
  }
  server.join();
  zv_stop();
  if (context != nullptr) zv_deinit(context);
  return 0;
}
