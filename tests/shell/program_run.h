// Helpers for tests that run the program as a user does: waiting on a condition, running a tool,
// finding the program's main window on the X server, and reading JSON-lines records of peers.
#pragma once
#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/ready_line_process.h"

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
  // small and then takes its skin's size: any window of the program that is wide enough, other
  // than its shadow (a window that the window manager does not manage, larger than the window).
  if (!WaitFor([&] {
        std::string windows = Tool({"/usr/bin/xdotool", "search", "--pid", std::to_string(pid)});
        for (size_t at = 0; at < windows.size();) {
          size_t end = windows.find('\n', at);
          std::string window = windows.substr(at, end == std::string::npos ? std::string::npos : end - at);
          at = end == std::string::npos ? windows.size() : end + 1;
          geometry = Tool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window});
          if (value("WIDTH") >= minWidth &&
              Tool({"/usr/bin/xwininfo", "-id", window}).find("Override Redirect State: yes") == std::string::npos)
            return true;
        }
        return false;
      }))
    return false;
  *x = value("X"), *y = value("Y");
  return true;
}

// Starts the service peer with more arguments (its devices, "--device id=...,name=...") and gives
// the address of its start page.
inline bool StartServicePeer(ReadyLineProcess& service, const std::vector<std::string>& more, std::string* startPage,
                             std::string* why) {
  std::vector<std::string> argv{ZV_BIN_DIR "/service_peer", "--port", "0", "--stdin-control"};
  argv.insert(argv.end(), more.begin(), more.end());
  std::string line;
  if (!service.Start(argv, "service_peer ready", &line, why)) return false;
  *startPage = "http://127.0.0.1:" + line.substr(line.find("http=") + 5) + "/";
  return true;
}

// A device of the service peer's list: the device peer's ports under an id and a name.
inline std::string ServiceDevice(const std::string& id, const std::string& name, const DevicePeerPorts& ports) {
  return "id=" + id + ",name=" + name + ",rtsp=" + std::to_string(ports.rtsp) + ",ctrl=" + std::to_string(ports.ctrl) +
         ",http=" + std::to_string(ports.http);
}

// Starts the program as a user does, with nothing on its standard input; with errorsShown its
// error output goes to the test's (where the sanitizers report), else nowhere.
inline ProcessPtr StartProgram(const std::string& exe, bool errorsShown = false) {
  SpawnOptions o;
  o.program = exe;
  o.argv = {exe};
  o.nullStdin = true;
  if (errorsShown) o.fds.push_back({2, 2});
  return Spawn(o);
}

// Where the page starts in the main window (below the 36-pixel title bar of "mainweb.xml"); the
// main window is at least this wide (the login window before it is narrower).
constexpr int kPageX = 1, kPageY = 37, kMainWidth = 800;
// The centre of the first device button on the service peer's start page
// (peers/service/start_page.h).
constexpr int kDeviceButtonX = 160, kDeviceButtonY = 84;

// Clicks at (px, py) of the page in the main window of process pid. The window's place is read
// for each click: the window is centred only after it has taken its skin's size.
inline bool ClickPage(pid_t pid, int px, int py) {
  int x = 0, y = 0;
  if (!FindProgramWindow(pid, kMainWidth, &x, &y)) return false;
  Tool({"/usr/bin/xdotool", "mousemove", std::to_string(x + kPageX + px), std::to_string(y + kPageY + py), "click",
        "1"});
  return true;
}

// Clicks there until done() holds, waiting up to a second after each click (the page may still
// be loading).
inline bool ClickPageUntil(pid_t pid, int px, int py, const std::function<bool()>& done) {
  return WaitFor([&] { return ClickPage(pid, px, py) && WaitFor(done, 1000); });
}

// Puts the real program into folder as an installation has it: the executable (a hard link, or a
// copy across file systems) with its skin beside it. Gives the executable's path.
inline bool PlaceProgram(const std::string& folder, std::string* exe, std::string* why) {
  namespace fs = std::filesystem;
  *exe = folder + "/Zorvane";
  std::error_code ec;
  fs::remove(*exe, ec);
  fs::create_hard_link(ZV_BIN_DIR "/Zorvane", *exe, ec);
  if (ec) fs::copy_file(ZV_BIN_DIR "/Zorvane", *exe, ec);
  if (!ec) fs::create_directory_symlink(ZV_BIN_DIR "/skin", folder + "/skin", ec);
  if (ec) *why = ec.message();
  return !ec;
}

// The child processes of parent that run executable exe (same) or another one.
inline std::vector<pid_t> ChildProcesses(pid_t parent, const std::string& exe, bool same) {
  std::vector<pid_t> out;
  for (const auto& p : ListProcesses())
    if (p.parentPid == parent && (ProcessExecutablePath(p.pid) == exe) == same) out.push_back(p.pid);
  return out;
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
