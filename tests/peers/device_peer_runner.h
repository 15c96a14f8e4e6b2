// Starts and stops the device peer (bin/device_peer) for a test: free loopback ports, a record
// file read back as JSON objects, commands through the peer's stdin. Header-only; link the
// CMake target zv_device_peer_runner.
#pragma once
#include <json/json.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"

namespace zvtest {

struct DevicePeerPorts {
  int rtsp = 0, ctrl = 0, http = 0, discovery = 0;
};

// Runs a program from an argv vector; its standard output (and, with mergeStderr, its error
// output) in *output. False when it cannot start, outlives timeoutMs (then killed) or fails.
inline bool RunProgram(const std::vector<std::string>& argv, int timeoutMs, std::string* output,
                       bool mergeStderr = false, int* exitCode = nullptr) {
  int readFd = -1, writeFd = -1;
  if (!CreatePipe(&readFd, &writeFd)) return false;
  SpawnOptions options;
  options.argv = argv;
  options.fds.push_back({1, writeFd});
  if (mergeStderr) options.fds.push_back({2, writeFd});
  options.nullStdin = true;
  ProcessPtr p = Spawn(options);
  ClosePipe(writeFd);
  if (!p) {
    ClosePipe(readFd);
    return false;
  }
  const uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(timeoutMs);
  bool open = true;
  while (open && MonotonicMs() < deadline) {
    if (WaitPipeOrProcess(readFd, nullptr, 100) != PipeWait::Readable) continue;
    char chunk[4096];
    long n = ReadPipe(readFd, chunk, sizeof chunk);
    if (n <= 0) open = false;
    else output->append(chunk, static_cast<size_t>(n));
  }
  ClosePipe(readFd);
  const uint64_t now = MonotonicMs();
  if (p->Wait(now < deadline ? static_cast<int>(deadline - now) : 0) != WaitResult::Signaled) {
    p->Terminate();
    p->Wait(5000);
    return false;
  }
  int code = -1;
  p->ExitCode(&code);
  if (exitCode) *exitCode = code;
  return code == 0;
}

class DevicePeerRunner {
 public:
  DevicePeerRunner() = default;
  DevicePeerRunner(const DevicePeerRunner&) = delete;
  DevicePeerRunner& operator=(const DevicePeerRunner&) = delete;
  ~DevicePeerRunner() {
    Stop();
    if (!recordPath_.empty()) std::remove(recordPath_.c_str());
  }

  static std::string PeerPath() {
#ifdef ZV_DEVICE_PEER_PATH
    return ZV_DEVICE_PEER_PATH;
#else
    return std::string(ZV_BIN_DIR) + "/device_peer";
#endif
  }

  // Starts the peer on free ports of 127.0.0.1 with extra options (see device_peer --help) and
  // waits (up to 30 s) for the line that names its ports.
  bool Start(const std::vector<std::string>& extraArgs = {}, std::string* error = nullptr) {
    static int counter = 0;
    recordPath_ = (std::filesystem::temp_directory_path() /
                   ("zv_device_peer_" + std::to_string(GetCurrentProcessId()) + "_" +
                    std::to_string(++counter) + ".jsonl"))
                      .string();
    std::remove(recordPath_.c_str());
    std::vector<std::string> argv = {PeerPath(), "--rtsp-port", "0", "--ctrl-port", "0",
                                     "--http-port", "0", "--discovery-port", "0",
                                     "--record", recordPath_, "--stdin-control"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    int inRead = -1, outRead = -1, outWrite = -1;
    if (!CreatePipe(&inRead, &stdinFd_)) return Fail(error, "pipe");
    if (!CreatePipe(&outRead, &outWrite)) {
      ClosePipe(inRead);
      ClosePipe(stdinFd_);
      stdinFd_ = -1;
      return Fail(error, "pipe");
    }
    SpawnOptions options;
    options.argv = argv;
    options.fds = {{0, inRead}, {1, outWrite}};
    std::string why;
    process_ = Spawn(options, &why);
    ClosePipe(inRead);
    ClosePipe(outWrite);
    if (!process_) {
      ClosePipe(outRead);
      return Fail(error, "spawn: " + why);
    }
    std::string line;
    const uint64_t deadline = MonotonicMs() + 30000;
    while (line.find('\n') == std::string::npos && MonotonicMs() < deadline) {
      if (WaitPipeOrProcess(outRead, nullptr, 100) != PipeWait::Readable) continue;
      char chunk[256];
      long n = ReadPipe(outRead, chunk, sizeof chunk);
      if (n <= 0) break;
      line.append(chunk, static_cast<size_t>(n));
    }
    ClosePipe(outRead);
    if (std::sscanf(line.c_str(), "device_peer ready rtsp=%d ctrl=%d http=%d discovery=%d",
                    &ports_.rtsp, &ports_.ctrl, &ports_.http, &ports_.discovery) != 4) {
      Stop();
      return Fail(error, "no ready line from the peer: " + line);
    }
    return true;
  }

  // Closes the peer's stdin, which ends it; kills it when it is still there after 10 s.
  // The exit code (-1 when killed) in *exitCode.
  void Stop(int* exitCode = nullptr) {
    if (stdinFd_ >= 0) ClosePipe(stdinFd_);
    stdinFd_ = -1;
    if (!process_) return;
    if (process_->Wait(10000) != WaitResult::Signaled) {
      process_->Terminate();
      process_->Wait(5000);
    }
    int code = -1;
    if (!process_->ExitCode(&code)) code = -1;
    if (exitCode) *exitCode = code;
    process_.reset();
  }

  Process* process() { return process_.get(); }
  const DevicePeerPorts& Ports() const { return ports_; }
  int Pid() const { return process_ ? process_->Pid() : 0; }
  std::string RtspUrl() const {
    return "rtsp://127.0.0.1:" + std::to_string(ports_.rtsp) + "/desktop";
  }
  const std::string& RecordPath() const { return recordPath_; }

  // One line to the peer's stdin ("zvcmd HEX", "drop", "quit").
  bool SendCommand(const std::string& line) {
    if (stdinFd_ < 0) return false;
    const std::string text = line + "\n";
    return WritePipe(stdinFd_, text.data(), text.size());
  }
  // Sends a payload on the command subsession of every playing session, e.g. "0010000043 4D440105".
  bool SendZvcmd(const std::string& hex) { return SendCommand("zvcmd " + hex); }

  // Every record so far, or those of one "kind".
  std::vector<Json::Value> Records(const std::string& kind = std::string()) const {
    std::vector<Json::Value> out;
    std::ifstream in(recordPath_);
    std::string line;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (int guard = 0; guard < 1000000 && std::getline(in, line); ++guard) {
      Json::Value v;
      std::string errors;
      try {
        if (!reader->parse(line.data(), line.data() + line.size(), &v, &errors)) continue;
      } catch (const std::exception&) {
        continue;
      }
      if (!v.isObject()) continue;
      if (kind.empty() || v.get("kind", "").asString() == kind) out.push_back(v);
    }
    return out;
  }

  // Waits until `count` records of `kind` (matching pred, when given) exist; they go to *found.
  bool WaitForRecords(const std::string& kind, size_t count, int timeoutMs,
                      std::vector<Json::Value>* found = nullptr,
                      const std::function<bool(const Json::Value&)>& pred = nullptr) const {
    const uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
      std::vector<Json::Value> matching;
      for (const Json::Value& v : Records(kind))
        if (!pred || pred(v)) matching.push_back(v);
      if (matching.size() >= count) {
        if (found) *found = matching;
        return true;
      }
      if (MonotonicMs() >= deadline) return false;
      Sleep(50);
    }
  }

 private:
  static bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
  }

  ProcessPtr process_;
  int stdinFd_ = -1;
  DevicePeerPorts ports_;
  std::string recordPath_;
};

}  // namespace zvtest
