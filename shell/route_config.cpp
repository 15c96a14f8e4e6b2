/*
 * Checks a gateway and a destination whose "255" parts mark the host part, turns them into the
 * words of `ip route add NETWORK via GATEWAY`, and runs that program directly to classify the
 * result. AddRoute drives the path. BuildRouteCommand validates through ParseIPv4 and
 * RouteNetworkOf, which checks each part with ParsePart. RunAndCollect spawns the words with both
 * output streams joined into one pipe and reads it within a deadline. The exit code and the
 * collected text then choose the RouteResult and the log message. No state is kept between calls.
 */
#include "shell/route_config.h"

#include <cstdint>

#include "foundation/encoding.h"
#include "platform/net/socket.h"
#include "platform/proc/process.h"
#include "platform/sys/file_attributes.h"
#include "platform/sys/tick.h"

namespace {

// A decimal part 0-255 of one to three digits, without sign or leading zero.
bool ParsePart(const std::string& part, int* value) {
  // The leading-zero rule refuses "010". The three-digit limit keeps v at most 999 before the
  // range check, so "256" passes the digit loop with v=256 and is refused only by the check below.
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
  int v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 255) return false;
  *value = v;
  return true;
}

// Runs the words and gives back what the program wrote to its error stream.
bool RunAndCollect(const std::vector<std::string>& words, int* exitCode, std::string* errors) {
  int errRead = -1, errWrite = -1;
  if (!CreatePipe(&errRead, &errWrite)) return false;
  SpawnOptions options;
  options.program = words[0];
  options.argv = words;
  // Standard output and standard error share one write end, so errors holds whatever the program
  // printed on either stream.
  options.fds = {{1, errWrite}, {2, errWrite}};
  options.nullStdin = true;
  std::string spawnError;
  ProcessPtr p = Spawn(options, &spawnError);
  // The parent's copy of the write end is closed right after the spawn, so the read side can see
  // end of file once the child's copy closes.
  ClosePipe(errWrite);
  if (!p) {
    ClosePipe(errRead);
    *errors = spawnError;
    return false;
  }
  // This deadline bounds only the read loop. The Wait below has its own full timeout, so a slow
  // program can take up to about twice kRouteCommandTimeoutMs.
  const uint64_t deadline = MonotonicMs() + kRouteCommandTimeoutMs;
  for (;;) {
    uint64_t now = MonotonicMs();
    if (now >= deadline) break;
    PipeWait w = WaitPipeOrProcess(errRead, nullptr, static_cast<int>(deadline - now));
    if (w != PipeWait::Readable) break;
    char buf[512];
    long n = ReadPipe(errRead, buf, sizeof buf);
    if (n <= 0) break;  // end of file: the program is done
    // Text past the cap is still read and dropped so the pipe keeps draining. The cap is checked
    // before appending, so errors can reach 4095+512 bytes.
    if (errors->size() < 4096) errors->append(buf, static_cast<size_t>(n));
  }
  ClosePipe(errRead);
  // Any result but Signaled is handled as a hang: the program is terminated and given one more
  // second. The return is still true with exit code -1, so AddRoute reports Failed with the "no
  // answer" text rather than a start failure.
  if (p->Wait(static_cast<int>(kRouteCommandTimeoutMs)) != WaitResult::Signaled) {
    p->Terminate();
    p->Wait(1000);
    *errors += "no answer";
    *exitCode = -1;
    return true;
  }
  if (!p->ExitCode(exitCode)) *exitCode = -1;
  return true;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

bool RouteNetworkOf(const std::string& destination, std::string* network) {
  std::vector<std::string> parts = SplitString(destination, ".");
  if (parts.size() != 4 || destination.find("..") != std::string::npos || destination.front() == '.' ||
      destination.back() == '.')
    return false;
  std::string net;
  int prefix = 0;
  bool hostPart = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    int v = 0;
    if (!ParsePart(parts[i], &v)) return false;
    if (v == 255) {
      hostPart = true;
      v = 0;
    } else {
      if (hostPart) return false;  // mask 255 after a 0: not contiguous
      prefix += 8;
    }
    net += (i ? "." : "") + std::to_string(v);
  }
  *network = net + "/" + std::to_string(prefix);
  return true;
}

bool BuildRouteCommand(const std::string& gateway, const std::string& destination,
                       const std::vector<std::string>& ipCommand, std::vector<std::string>* words,
                       std::string* reason) {
  uint32_t gw = 0;
  if (!ParseIPv4(gateway, &gw)) {
    *reason = "gateway \"" + gateway + "\" is not an IPv4 address";
    return false;
  }
  std::string network;
  if (!RouteNetworkOf(destination, &network)) {
    *reason = "destination \"" + destination + "\" is not four parts with 255 for the host part";
    return false;
  }
  if (ipCommand.empty()) {
    *reason = "no ip program";
    return false;
  }
  *words = ipCommand;
  for (const char* w : {"route", "add"}) words->push_back(w);
  words->push_back(network);
  words->push_back("via");
  words->push_back(IPv4ToText(gw));
  return true;
}

// The first candidate that exists wins. When none exists, the first path is returned anyway, and
// the failure surfaces when the spawn fails.
std::vector<std::string> DefaultIpCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES) return {path};
  return {"/usr/sbin/ip"};
}

RouteResult AddRoute(const std::string& gateway, const std::string& destination, std::string* message,
                     const std::vector<std::string>& ipCommand) {
  std::vector<std::string> words;
  std::string reason;
  if (!BuildRouteCommand(gateway, destination, ipCommand, &words, &reason)) {
    *message = "route refused: " + reason;
    return RouteResult::Invalid;
  }
  // BuildRouteCommand appends NETWORK, "via" and GATEWAY last, so size-3 is the network whatever
  // prefix ipCommand has.
  std::string what = words[words.size() - 3] + " via " + words.back();
  int exitCode = -1;
  std::string errors;
  if (!RunAndCollect(words, &exitCode, &errors)) {
    *message = "route " + what + " not added: cannot start " + words[0] + ": " + errors;
    return RouteResult::Failed;
  }
  if (exitCode == 0) {
    *message = "route " + what + " added";
    return RouteResult::Added;
  }
  // Only trailing newlines, CRs and spaces are stripped. The permission case is recognised by
  // searching the text for "Operation not permitted".
  errors = Trimmed(errors);
  if (errors.find("Operation not permitted") != std::string::npos) {
    *message = "route " + what + " not added: the program has no right to change routes (it needs CAP_NET_ADMIN)";
    return RouteResult::NotPermitted;
  }
  *message = "route " + what + " not added: " + errors;
  return RouteResult::Failed;
}
