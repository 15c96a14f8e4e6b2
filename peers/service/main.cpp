// service_peer: plays the service on a loopback port for tests and the demo: the start page
// whose buttons open the device peer's devices, and the account and statistics interface.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "peers/device/http_server.h"
#include "peers/device/net_util.h"
#include "peers/device/tcp_server.h"
#include "peers/service/service_api.h"
#include "peers/service/service_options.h"

namespace {

std::atomic<bool> g_stop{false};
extern "C" void OnStopSignal(int) { g_stop = true; }

}  // namespace

int main(int argc, char** argv) {
  ServiceOptions options;
  std::string error;
  if (!ParseServiceOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return error.rfind("service_peer [options]", 0) == 0 ? 0 : 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  ServiceApi api(options);
  if (!api.OpenRecord()) {
    std::fprintf(stderr, "service_peer: cannot open the record file %s\n", options.recordPath.c_str());
    return 1;
  }
  TcpServer server;
  if (!server.Start(options.bind, options.port,
                    [&api](SOCKET s, const sockaddr_in&, const std::atomic<bool>& stop) {
                      ServeOneRequest(s, std::string(), stop, [&api](const TextRequest& r) { return api.Answer(r); });
                    },
                    &error)) {
    std::fprintf(stderr, "service_peer: %s\n", error.c_str());
    return 1;
  }
  std::printf("service_peer ready http=%d\n", server.Port());
  std::fflush(stdout);
  while (!g_stop) {
    pollfd fd{0, POLLIN, 0};
    int r = poll(&fd, options.stdinControl ? 1 : 0, 200);
    if (r > 0 && options.stdinControl) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  server.Stop();
  return 0;
}
