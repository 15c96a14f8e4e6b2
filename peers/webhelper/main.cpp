// Stand-in for the local web-server helper: checks its command line, records how it was started,
// serves a listing of the shared folder and ends with its parent.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "peers/device/net_util.h"
#include "peers/device/record_log.h"
#include "platform/proc/process.h"
#include "platform/sys/tick.h"

namespace {

// Written by the signal handler and polled by the main loop; sig_atomic_t is the type a handler
// may write.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Matches only when arg starts with prefix; the rest, possibly empty, becomes the value, e.g.
// "-d=/srv/" gives "/srv/". A repeated option overwrites the earlier value.
bool TakeValue(const std::string& arg, const char* prefix, std::string* value) {
  const std::string p = prefix;
  if (arg.compare(0, p.size(), p) != 0) return false;
  *value = arg.substr(p.size());
  return true;
}

// Escapes the four characters that would open markup or end an attribute, so a file name stays
// plain text in the listing.
std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Answers one connection with an HTML list of the folder's entries, whatever was asked. The
// request is read once, waiting up to 2 s, and then ignored. The error_code form of
// directory_iterator does not throw on an unreadable folder; the list is then empty.
void AnswerOne(SOCKET listener, const std::string& folder) {
  SOCKET c = accept(listener, nullptr, nullptr);
  if (c == INVALID_SOCKET) return;
  char buf[2048];
  if (WaitReadable(c, 2000) > 0) (void)recv(c, buf, sizeof buf, 0);
  std::string body = "<!doctype html><meta charset=\"utf-8\"><title>Shared</title><ul>";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    body += "<li>" + HtmlEscape(e.path().filename().string()) + "</li>";
  body += "</ul>";
  // HTTP/1.0 with Connection: close, and the socket is closed right after, so each connection gets
  // one answer.
  std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  SendAll(c, answer.data(), answer.size(), 2000);
  CloseSocket(&c);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, ppidText, folder;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every argument must be one of the three options; anything else exits with status 2.
    if (!TakeValue(a, "-m=", &mode) && !TakeValue(a, "-ppid=", &ppidText) && !TakeValue(a, "-d=", &folder)) {
      std::fprintf(stderr, "Palvex_win: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  // Also status 2 when the mode is not "web" or a value is missing.
  if (mode != "web" || ppidText.empty() || folder.empty()) {
    std::fprintf(stderr, "usage: Palvex_win -m=web -ppid=PID -d=FOLDER/\n");
    return 2;
  }
  // atol turns text that is no number into 0; the helper exits with 1 unless a process with the
  // parsed pid can be opened.
  ProcessPtr parent = Process::Open(static_cast<pid_t>(std::atol(ppidText.c_str())));
  if (!parent) {
    std::fprintf(stderr, "Palvex_win: parent %s does not run\n", ppidText.c_str());
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  ProcessPtr child;
  // ZV_WEBHELPER_CHILD=1 starts a long sleep process as a descendant, which an orderly exit
  // terminates.
  if (Env("ZV_WEBHELPER_CHILD") == "1") {
    SpawnOptions o;
    o.argv = {"/bin/sleep", "100000"};
    o.nullStdin = true;
    child = Spawn(o);
  }
  const std::string recordPath = Env("ZV_WEBHELPER_RECORD");
  if (!recordPath.empty()) {
    // Appends one JSON line per start: pid, the child's pid or 0, the working folder and the whole
    // argv including argv[0].
    std::string line = "{\"pid\":" + std::to_string(GetCurrentProcessId()) +
                       ",\"child\":" + std::to_string(child ? child->Pid() : 0) + ",\"cwd\":" +
                       JsonQuote(std::filesystem::current_path().string()) + ",\"argv\":[";
    for (int i = 0; i < argc; ++i) line += (i ? "," : "") + JsonQuote(argv[i]);
    line += "]}\n";
    if (FILE* f = std::fopen(recordPath.c_str(), "a")) {
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
  }

  const std::string portText = Env("ZV_WEBHELPER_PORT");
  // Unset means port 7678; 0, a negative number or non-numeric text serves nothing, and a failed
  // bind only warns and keeps running.
  const int port = portText.empty() ? 7678 : std::atoi(portText.c_str());
  SOCKET listener = INVALID_SOCKET;
  if (port > 0) {
    std::string error;
    int bound = 0;
    // Loopback only, as every peer: the shared folder is served to nobody else.
    listener = OpenTcpListener("127.0.0.1", port, &bound, &error);
    if (listener == INVALID_SOCKET) std::fprintf(stderr, "Palvex_win: not serving: %s\n", error.c_str());
  }
  const std::string exitAfter = Env("ZV_WEBHELPER_EXIT_AFTER_MS");
  // 0 means no deadline; otherwise the helper ends that many milliseconds after this point.
  const uint64_t endAt = exitAfter.empty() ? 0 : MonotonicMs() + std::strtoull(exitAfter.c_str(), nullptr, 10);

  // Ends on a signal, the parent's end or the deadline, each checked about every 200 ms while
  // idle.
  while (!g_stop && !parent->HasEnded() && (endAt == 0 || MonotonicMs() < endAt)) {
    if (listener != INVALID_SOCKET) {
      if (WaitReadable(listener, 200) > 0) AnswerOne(listener, folder);
    } else {
      Sleep(200);
    }
  }
  CloseSocket(&listener);
  if (child) child->Terminate();  // a helper that ends in order takes its programs along
  return 0;
}
