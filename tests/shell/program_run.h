// Helpers for tests that run the program as a user does: waiting on a condition, running a tool,
// finding the program's main window on the X server, and reading JSON-lines records of peers.
#pragma once
#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "tests/peers/device_peer_runner.h"

namespace zvtest {

// Polls cond every 50 ms; false when timeoutMs passed first (a hang guard, not a timing).
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 60000) {
  for (uint64_t end = MonotonicMs() + static_cast<uint64_t>(timeoutMs); !cond();) {
    if (MonotonicMs() > end) return false;
    Sleep(50);
  }
  return true;
}

// A tool's standard output.
inline std::string Tool(const std::vector<std::string>& argv) {
  std::string out;
  RunProgram(argv, 20000, &out);
  return out;
}

// Waits for the main window of process pid to take its skin's size (at least minWidth wide) and
// gives its place on the screen.
inline bool FindProgramWindow(pid_t pid, int minWidth, int* x, int* y) {
  std::string geometry;
  auto value = [&](const char* name) {
    size_t at = geometry.find(std::string(name) + "=");
    return at == std::string::npos ? -1 : atoi(geometry.c_str() + at + strlen(name) + 1);
  };
  // The login window comes first and closes once it has opened the main window, which is made
  // small and then takes its skin's size: any window of the program that is wide enough.
  if (!WaitFor([&] {
        std::string windows = Tool({"/usr/bin/xdotool", "search", "--pid", std::to_string(pid)});
        for (size_t at = 0; at < windows.size();) {
          size_t end = windows.find('\n', at);
          std::string window = windows.substr(at, end == std::string::npos ? std::string::npos : end - at);
          at = end == std::string::npos ? windows.size() : end + 1;
          geometry = Tool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window});
          if (value("WIDTH") >= minWidth) return true;
        }
        return false;
      }))
    return false;
  *x = value("X"), *y = value("Y");
  return true;
}

// Clicks at (dx, dy) inside the main window of process pid until done() holds, waiting up to a
// second after each click. The window's place is read again for every click: the window is
// centred only after it has taken its skin's size.
inline bool ClickProgramWindowUntil(pid_t pid, int minWidth, int dx, int dy, const std::function<bool()>& done) {
  return WaitFor([&] {
    int x = 0, y = 0;
    if (!FindProgramWindow(pid, minWidth, &x, &y)) return false;
    Tool({"/usr/bin/xdotool", "mousemove", std::to_string(x + dx), std::to_string(y + dy), "click", "1"});
    return WaitFor(done, 1000);
  });
}

// Every line of a JSON-lines file that parses, in order.
inline std::vector<Json::Value> ReadJsonLines(const std::string& path) {
  std::vector<Json::Value> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Json::Value v;
    std::istringstream ls(line);
    if (Json::parseFromStream(Json::CharReaderBuilder(), ls, &v, nullptr)) out.push_back(v);
  }
  return out;
}

// The records of one kind ("kind" member) of a peer's record file.
inline std::vector<Json::Value> ReadRecords(const std::string& path, const std::string& kind) {
  std::vector<Json::Value> out;
  for (const auto& v : ReadJsonLines(path))
    if (v["kind"].asString() == kind) out.push_back(v);
  return out;
}

}  // namespace zvtest
