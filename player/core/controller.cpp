/*
 * Runs one sender thread that drains a ring of queued input messages to the device over TCP or
 * UDP. controller_start turns the session host and control port into the server address, builds
 * the UDP destination list, initializes the ring and starts the thread. controller_ioctl puts
 * messages into the ring and wakes the thread through the condition variable. controller_stop
 * clears the running flag, shuts the socket down and joins the thread. All of them share one
 * ControllerState, whose socket field is guarded by socketLock so that stop can shut the socket
 * down while the thread is blocked.
 */
#include "player/core/controller.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "player/core/controller_queue.h"
#include "player/core/core_log.h"
#include "player/core/core_state.h"
#include "player/core/core_thread.h"
#include "player/core/session_url.h"

namespace {
// running is read without locks by every function here; wakeLock only pairs the waits with the
// notifications.
struct ControllerState {
  std::atomic<bool> running{false};
  std::thread thread;
  std::mutex socketLock;
  SOCKET sock = INVALID_SOCKET;
  std::mutex wakeLock;
  std::condition_variable wake;
  sockaddr_in server{};
  std::vector<sockaddr_in> destinations;
  bool overTcp = false;
  ControllerQueue queue;
  zv_module* module = nullptr;
};

ControllerState& State() {
  static ControllerState* state = new ControllerState();
  return *state;
}

std::string ErrorText(int error) {
  char buffer[128];
  // This form of strerror_r returns a char pointer that may or may not point into buffer; copying
  // it into the string makes the result independent of buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

std::string AddressText(const sockaddr_in& address) {
  return IPv4ToText(address.sin_addr.s_addr) + ":" + std::to_string(ntohs(address.sin_port));
}

// Connects without blocking the stop of the channel.
bool Connect(ControllerState& s, SOCKET sock) {
  return ConnectStoppable(sock, s.server, [&s] { return !s.running; });
}

// Sends every byte; a stop of the channel shuts the socket down and so ends a blocked send.
bool SendAll(SOCKET sock, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A partial send
    // loops on the rest, e.g. 11 handshake bytes sent as 6 and then 5.
    ssize_t n = send(sock, p, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EPIPE;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void CloseSocket(ControllerState& s) {
  std::lock_guard<std::mutex> lock(s.socketLock);
  if (s.sock != INVALID_SOCKET) {
    closesocket(s.sock);
    s.sock = INVALID_SOCKET;
  }
}

void SendLoop(ControllerState& s, SOCKET sock) {
  while (s.running) {
    {
      std::unique_lock<std::mutex> lock(s.wakeLock);
      // The predicate also ends the wait when stop clears running, so stop's notify_all wakes the
      // thread even when no message waits.
      s.wake.wait(lock, [&s] { return !s.running || !controller_queue_empty(&s.queue); });
    }
    ControllerUnit unit;
    while (s.running && controller_queue_peek(&s.queue, &unit)) {
      // A zero-length message, queued through controller_ioctl with len 0, ends the thread; the
      // cleanup in ControllerThread still runs after this return.
      if (unit.length == 0) {
        core_log("controller client: null messgae received, terminate the thread.\n");
        return;
      }
      if (s.overTcp) {
        // A failed send loses this message only; the channel ends on stop or an empty message.
        if (!SendAll(sock, unit.bytes, unit.length)) {
          core_log("controller client-send(tcp): %s\n", ErrorText(errno).c_str());
        }
      } else {
        // A failing route must not keep the message from the others.
        for (const sockaddr_in& to : s.destinations) {
          ssize_t n = sendto(sock, unit.bytes, unit.length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to);
          if (n < 0) core_log("controller client-send(udp): %d\n", errno);
        }
      }
      // The unit leaves the ring only after the send attempt, so peek and release refer to the
      // same oldest unit.
      controller_queue_release_unit(&s.queue, &unit);
    }
  }
}

void ControllerThread() {
  ControllerState& s = State();
  SOCKET sock = socket(AF_INET, s.overTcp ? SOCK_STREAM : SOCK_DGRAM, s.overTcp ? IPPROTO_TCP : IPPROTO_UDP);
  if (sock == INVALID_SOCKET) core_log("Controller socket-init: %s\n", ErrorText(errno).c_str());
  {
    std::lock_guard<std::mutex> lock(s.socketLock);
    // The socket is published under socketLock so controller_stop can shut it down to end a
    // blocked connect or send.
    s.sock = sock;
  }
  bool ready = true;
  if (s.overTcp) {
    if (sock == INVALID_SOCKET || !Connect(s, sock)) {
      core_log("controller client-connect: %s\n", ErrorText(errno).c_str());
      ready = false;
    } else if (!SendAll(sock, kControllerHandshake, sizeof kControllerHandshake)) {
      core_log("controller client-send(handshake): %s\n", ErrorText(errno).c_str());
      ready = false;
    }
    if (!ready) {
      CloseSocket(s);
      raise_status_event(s.module, ZV_EVENT_CTRL_STATUS, -1, 0);
    }
  }
  if (ready) {
    raise_status_event(s.module, ZV_EVENT_CTRL_STATUS, 1, 0);
    SendLoop(s, sock);
  }
  s.running = false;  // from here on messages are dropped silently
  CloseSocket(s);
  core_log("controller client-thread terminated\n");
  // The ring is freed after the socket is closed; the next controller_start initializes it again.
  controller_queue_release(&s.queue);
  raise_status_event(s.module, ZV_EVENT_CTRL_STATUS, 2, 0);
}
}  // namespace

bool controller_address_usable(const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return false;
  uint32_t host = ntohl(address.sin_addr.s_addr);
  if (host == INADDR_ANY || host == INADDR_BROADCAST) return false;
  if ((host & 0xF0000000u) == 0xE0000000u) return false;  // multicast
  return true;
}

std::vector<sockaddr_in> controller_build_destinations(const std::vector<sockaddr_in>* routes,
                                                       const sockaddr_in& server) {
  std::vector<sockaddr_in> list;
  if (routes != nullptr) {
    for (const sockaddr_in& route : *routes) {
      // The server is skipped here and appended last, so it is not sent to twice and comes after
      // every route.
      if (SameAddress(route, server)) continue;
      if (!controller_address_usable(route)) {
        core_log("controller socket: route address [%s] refused\n", AddressText(route).c_str());
        continue;
      }
      list.push_back(route);
    }
  }
  if (controller_address_usable(server)) list.push_back(server);
  return list;
}

int controller_start(void* routes) {
  ControllerState& s = State();
  // A second start while the thread runs returns 0 and changes nothing.
  if (s.running) return 0;
  // A std::thread that is still joinable must be joined before a new thread is assigned to it;
  // otherwise the assignment calls std::terminate.
  if (s.thread.joinable()) s.thread.join();  // ended by itself earlier

  zv_context* context = core_current_context();
  if (context == nullptr) return -1;
  const std::string host = core_session_host();
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(context->port_ctrl));
  if (!host.empty()) {
    uint32_t address = ResolveIPv4(host);
    if (address == INADDR_NONE) {
      core_log("Name resolution failed: %s\n", host.c_str());
      return -1;
    }
    server.sin_addr.s_addr = address;
  }
  core_log("controller socket: socket address [%s]\n", AddressText(server).c_str());
  if (!controller_address_usable(server)) {
    core_log("controller socket: device address [%s] refused\n", AddressText(server).c_str());
    return -1;
  }
  s.server = server;
  s.destinations = controller_build_destinations(static_cast<const std::vector<sockaddr_in>*>(routes), server);
  s.overTcp = context->control_over_tcp != 0;
  // The ring exists before the first message can be queued.
  if (controller_queue_init(&s.queue) != 0) return -1;
  s.running = true;
  // On failure the ring is released again, so a later start begins from a fresh init.
  if (!core_start_thread(s.thread, ControllerThread)) {
    s.running = false;
    controller_queue_release(&s.queue);
    core_log("cannot start ctrl thread\n");
    return -1;
  }
  return 0;
}

int controller_stop(void*) {
  ControllerState& s = State();
  if (s.thread.joinable()) {
    // Clearing running first lets the thread's wait predicate and the stoppable connect see the
    // stop.
    s.running = false;
    {
      std::lock_guard<std::mutex> lock(s.socketLock);
      // shutdown, not close: the thread still owns the descriptor and closes it itself in
      // CloseSocket.
      if (s.sock != INVALID_SOCKET) shutdown(s.sock, SHUT_RDWR);
    }
    {
      std::lock_guard<std::mutex> lock(s.wakeLock);
      s.wake.notify_all();
    }
    s.thread.join();
  }
  s.destinations.clear();
  return 0;
}

int controller_ioctl(int cmd, void* data, int len) {
  if (cmd != ZV_IOCTL_CTRL_SENDMSG) return -1;
  ControllerState& s = State();
  if (!s.running) return 0;
  // A zero-length message may have NULL data. put returns its length 0, which counts as success
  // and wakes the thread, which then ends.
  const bool usable = len >= 0 && (len == 0 || data != nullptr);
  if (usable && controller_queue_put(&s.queue, data, len) == len) {
    std::lock_guard<std::mutex> lock(s.wakeLock);
    s.wake.notify_one();
  } else {
    core_log("controller client-sendmsg: queue full, message dropped.\n");
  }
  return 0;
}

void controller_fill_module(zv_module* module) {
  module->init = nullptr;
  module->deinit = nullptr;
  module->start = controller_start;
  module->stop = controller_stop;
  module->ioctl = controller_ioctl;
  State().module = module;
}
