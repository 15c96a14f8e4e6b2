// Processes: spawn from an argv vector with chosen descriptors, wait with a time-out, terminate,
// list the machine's processes with their parents. Children are reaped in the background, so
// none is left a zombie.
#pragma once
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

enum class WaitResult { Signaled, Timeout, Failed };

class Process {
 public:
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Opens a running process of any parent; null when it does not exist.
  static std::shared_ptr<Process> Open(pid_t pid);

  pid_t Pid() const { return pid_; }
  // Waits until the process has ended (Signaled), the time-out passed (Timeout), or waiting is
  // impossible (Failed). timeoutMs < 0 waits without limit.
  WaitResult Wait(int timeoutMs);
  bool HasEnded() { return Wait(0) == WaitResult::Signaled; }
  // Kills the process. False when it could not be signalled (already gone counts as done).
  bool Terminate();
  // Kills every process of the group that a child started with newProcessGroup leads (the
  // child's own children included); false for a process that leads no group of ours.
  bool TerminateGroup();
  // The exit status of an ended child of this process (-1 when it was killed by a signal).
  bool ExitCode(int* code);
  // The descriptor that becomes readable when the process ends (for poll), or -1.
  int WaitFd() const { return pidfd_; }

 private:
  friend class Spawner;
  Process(pid_t pid, int pidfd, bool child) : pid_(pid), pidfd_(pidfd), child_(child) {}
  void Reap();

  pid_t pid_;
  int pidfd_;
  bool child_;
  bool groupLeader_ = false;
  std::mutex mutex_;
  bool reaped_ = false;
  int status_ = 0;
  friend class Reaper;
};

using ProcessPtr = std::shared_ptr<Process>;

struct SpawnOptions {
  std::string program;            // the executable; argv[0] when empty
  std::vector<std::string> argv;  // the words the program sees, argv[0] included
  // (descriptor in the child, descriptor in this process) pairs; every other descriptor is
  // closed in the child. Standard streams not named here are left as this process has them.
  std::vector<std::pair<int, int>> fds;
  // Standard streams (0, 1, 2) to open on /dev/null in the child when not named in fds.
  bool nullStdin = false;
  // The child leads a process group of its own, so that its whole tree can be ended at once.
  bool newProcessGroup = false;
  // The child's current folder; this process's when empty. A folder that cannot be entered
  // fails the start.
  std::string workingDir;
  // "NAME=value" entries the child gets on top of this process's environment (each replaces a
  // variable of the same name).
  std::vector<std::string> environment;
};

// Starts a program; null on failure with the reason in *error.
ProcessPtr Spawn(const SpawnOptions& options, std::string* error = nullptr);

// A pipe whose two ends are closed on exec (so no child inherits them unasked).
bool CreatePipe(int* readFd, int* writeFd);
// Writes every byte; false when the reader is gone or the write fails.
bool WritePipe(int fd, const void* data, size_t len);
// Reads what is waiting, at most len bytes: the count, 0 at end of file, -1 on error.
long ReadPipe(int fd, void* buf, size_t len);
void ClosePipe(int fd);

enum class PipeWait { Readable, ProcessEnded, Timeout, Failed };
// Waits until `fd` can be read (data or end of file) or `process` (may be null) has ended; a
// readable pipe wins over an ended process.
PipeWait WaitPipeOrProcess(int fd, Process* process, int timeoutMs);

struct ProcessEntry {
  pid_t pid;
  pid_t parentPid;
  std::string name;
};
std::vector<ProcessEntry> ListProcesses();
// What a process runs from, as absolute paths, each once: its executable first, then every file
// it has mapped (shared libraries and others). A file replaced on disk since it was mapped keeps
// its path. Empty when the process is gone or may not be read.
std::vector<std::string> ListProcessModules(pid_t pid);
// The process's executable, as the first entry of ListProcessModules; "" when it may not be read.
std::string ProcessExecutablePath(pid_t pid);

pid_t GetCurrentProcessId();
// The full path of the running executable, and its folder (without the last slash).
std::string GetModulePath();
std::string GetModuleDir();
