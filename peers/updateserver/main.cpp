// updateserver: plays the update server on loopback ports for tests, the demo and the benchmark.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/updateserver/update_server.h"

namespace {

// Of type volatile sig_atomic_t so the signal handler may set it and the loop below may read it.
volatile sig_atomic_t g_stop = 0;
extern "C" void OnStop(int) { g_stop = 1; }

void Usage() {
  fprintf(stderr,
          "usage: updateserver --root DIR [--http-port N] [--binary-port N] [--record FILE]\n"
          "  [--cut PATH=BYTES] [--trickle PATH=BYTES_A_SECOND] [--redirect PATH=URL]\n"
          "  [--status PATH=CODE] [--stall PATH]\n"
          "  [--ignore-range] [--range-shift N] [--server TEXT]\n"
          "  [--binary version|embed|fail|zero|short|split|close]\n");
}

// Rejects a missing '=' and an empty key such as "=5". It splits at the first '=', so URLs with
// '=' in them survive as values.
bool SplitPair(const std::string& arg, std::string* key, std::string* value) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *key = arg.substr(0, eq);
  *value = arg.substr(eq + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  UpdateServerOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that needs a value but comes last prints the usage and exits with 2 at once.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        exit(2);
      }
      return argv[++i];
    };
    std::string k, v;
    if (a == "--root") o.root = next();
    else if (a == "--http-port") o.httpPort = atoi(next().c_str());
    else if (a == "--binary-port") o.binaryPort = atoi(next().c_str());
    else if (a == "--record") o.record = next();
    else if (a == "--server") o.serverHeader = next();
    else if (a == "--ignore-range") o.ignoreRange = true;
    else if (a == "--range-shift") o.rangeShift = atol(next().c_str());
    else if (a == "--binary") o.binaryMode = next();
    else if (a == "--stall") o.stall.insert(next());
    else if (a == "--cut" && SplitPair(next(), &k, &v)) o.cutAfter[k] = atol(v.c_str());
    else if (a == "--trickle" && SplitPair(next(), &k, &v)) o.trickle[k] = std::max(1L, atol(v.c_str()));
    else if (a == "--redirect" && SplitPair(next(), &k, &v)) o.redirect[k] = v;
    else if (a == "--status" && SplitPair(next(), &k, &v)) o.status[k] = atoi(v.c_str());
    else {
      Usage();
      return 2;
    }
  }
  // --root is the only option that must be given.
  if (o.root.empty()) {
    Usage();
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  UpdateServer server(o);
  std::string error;
  if (!server.Start(&error)) {
    fprintf(stderr, "updateserver: %s\n", error.c_str());
    return 1;
  }
  // Flushed at once so a parent reading the pipe learns both ports.
  printf("ready http=%d binary=%d\n", server.HttpPort(), server.BinaryPort());
  fflush(stdout);
  // Runs until its standard input ends (the test that started it is done) or a signal.
  while (!g_stop) {
    pollfd p{0, POLLIN, 0};
    // Standard input is always watched here. A read error also ends the loop, and an input already
    // at its end, such as /dev/null, ends the server on the first pass.
    if (poll(&p, 1, 200) > 0) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  server.Stop();
  return 0;
}
