#include "platform/proc/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "platform/sys/tick.h"

namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// This process's environment with `extra` ("NAME=value") put in place of variables of the same
// name; the texts stay owned by `extra` and by the environment.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    bool replaced = false;
    for (const std::string& x : extra) {
      size_t name = x.find('=');
      replaced = replaced || (name != std::string::npos && strncmp(*e, x.c_str(), name + 1) == 0);
    }
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& x : extra) env.push_back(const_cast<char*>(x.c_str()));
  env.push_back(nullptr);
  return env;
}

// fd itself when its number is above maxTarget, else a copy above it (fd closed); -1 when none
// can be made.
int AboveTargets(int fd, int maxTarget) {
  if (fd < 0 || fd > maxTarget) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, maxTarget + 1);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

}  // namespace

// Reaps every child this process spawned as soon as it ends, so none stays a zombie even when
// nobody waits for it.
class Reaper {
 public:
  static Reaper& Get() {
    static Reaper* r = new Reaper();  // lives until exit; its thread never ends
    return *r;
  }

  void Add(const ProcessPtr& p) {
    {
      std::lock_guard<std::mutex> lock(m_);
      children_.push_back(p);
    }
    uint64_t one = 1;
    if (write(eventFd_, &one, sizeof(one)) < 0) {
    }
  }

  static void Reap(Process& p) {
    std::lock_guard<std::mutex> lock(p.mutex_);
    if (!p.child_ || p.reaped_) return;
    int status = 0;
    pid_t r = waitpid(p.pid_, &status, WNOHANG);
    if (r == p.pid_) {
      p.reaped_ = true;
      p.status_ = status;
    } else if (r < 0 && errno == ECHILD) {
      p.reaped_ = true;  // reaped elsewhere; no status
      p.status_ = -1;
    }
  }

 private:
  Reaper() : eventFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { std::thread([this] { Run(); }).detach(); }

  void Run() {
    for (;;) {
      std::vector<ProcessPtr> list;
      {
        std::lock_guard<std::mutex> lock(m_);
        list = children_;
      }
      std::vector<pollfd> fds{{eventFd_, POLLIN, 0}};
      for (auto& p : list) fds.push_back({p->pidfd_, POLLIN, 0});
      int n = poll(fds.data(), fds.size(), 1000);
      if (n < 0 && errno != EINTR) Sleep(100);
      uint64_t v;
      if (read(eventFd_, &v, sizeof(v)) < 0) {
      }
      std::lock_guard<std::mutex> lock(m_);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents) Reap(*list[i - 1]);
      }
      children_.erase(std::remove_if(children_.begin(), children_.end(),
                                     [](const ProcessPtr& p) {
                                       std::lock_guard<std::mutex> l(p->mutex_);
                                       return p->reaped_;
                                     }),
                      children_.end());
    }
  }

  int eventFd_;
  std::mutex m_;
  std::vector<ProcessPtr> children_;
};

class Spawner {
 public:
  static ProcessPtr Make(pid_t pid, int pidfd, bool child, bool groupLeader = false) {
    ProcessPtr p(new Process(pid, pidfd, child));
    p->groupLeader_ = groupLeader;
    return p;
  }
};

Process::~Process() {
  if (pidfd_ >= 0) close(pidfd_);
}

ProcessPtr Process::Open(pid_t pid) {
  if (pid <= 0) return nullptr;
  int fd = PidfdOpen(pid);
  if (fd < 0) return nullptr;
  return Spawner::Make(pid, fd, false);
}

void Process::Reap() { Reaper::Reap(*this); }

WaitResult Process::Wait(int timeoutMs) {
  if (pidfd_ < 0) return WaitResult::Failed;
  uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      uint64_t now = MonotonicMs();
      wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    pollfd p{pidfd_, POLLIN, 0};
    int n = poll(&p, 1, wait);
    if (n > 0) {
      if (p.revents & (POLLIN | POLLHUP)) {
        Reap();
        return WaitResult::Signaled;
      }
      return WaitResult::Failed;
    }
    if (n == 0) return WaitResult::Timeout;
    if (errno != EINTR) return WaitResult::Failed;
  }
}

bool Process::Terminate() {
  if (pidfd_ < 0) return false;
  if (syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0) return true;
  return errno == ESRCH;
}

bool Process::TerminateGroup() {
  if (!groupLeader_) return false;
  if (kill(-pid_, SIGKILL) == 0) return true;
  return errno == ESRCH;
}

bool Process::ExitCode(int* code) {
  if (!child_) return false;
  if (Wait(0) != WaitResult::Signaled) return false;
  // The reaper may be a moment behind the exit.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (reaped_) {
        if (status_ == -1) return false;
        *code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        return true;
      }
    }
    Reap();
    Sleep(1);
  }
  return false;
}

bool CreatePipe(int* readFd, int* writeFd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  *readFd = fds[0];
  *writeFd = fds[1];
  return true;
}

ProcessPtr Spawn(const SpawnOptions& options, std::string* error) {
  if (options.argv.empty()) {
    if (error) *error = "no program";
    return nullptr;
  }
  std::string program = options.program.empty() ? options.argv[0] : options.program;
  const std::string& workingDir = options.workingDir;
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Made before the fork: the child may only make async-signal-safe calls.
  std::vector<char*> env = ChildEnvironment(options.environment);

  int devnull = -1;
  if (options.nullStdin) devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::set<int> targets;
  for (const auto& f : options.fds) targets.insert(f.first);
  int maxTarget = targets.empty() ? 2 : std::max(2, *targets.rbegin());

  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    if (devnull >= 0) close(devnull);
    if (error) *error = strerror(errno);
    return nullptr;
  }
  // The child's own descriptors lie above the numbers it gives out: one given at the number of
  // the null device would reach the standard streams, one at the error pipe's would hide a
  // failed exec.
  devnull = AboveTargets(devnull, maxTarget);
  errPipe[1] = AboveTargets(errPipe[1], maxTarget);
  if (errPipe[1] < 0) {
    if (devnull >= 0) close(devnull);
    close(errPipe[0]);
    if (error) *error = strerror(errno);
    return nullptr;
  }
  // Everything the child needs is made here: in the child of a threaded process, an allocation
  // can wait for ever on a lock that another thread held at the fork.
  std::vector<int> moved(options.fds.size());
  std::vector<int> keep(targets.begin(), targets.end());  // the descriptors the child keeps, in order
  keep.push_back(errPipe[1]);
  std::sort(keep.begin(), keep.end());
  const bool nullStd[3] = {!targets.count(0), !targets.count(1), !targets.count(2)};
  signal(SIGPIPE, SIG_IGN);  // a child that ends must not take us down through its pipe
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec, and no allocation.
    int base = maxTarget + 1;
    for (size_t i = 0; i < options.fds.size(); ++i) {
      moved[i] = fcntl(options.fds[i].second, F_DUPFD, std::max(base, errPipe[1] + 1));
      if (moved[i] < 0) _exit(127);
    }
    for (size_t i = 0; i < options.fds.size(); ++i) {
      if (dup2(moved[i], options.fds[i].first) < 0) _exit(127);
    }
    if (devnull >= 0) {
      for (int fd = 0; fd < 3; ++fd)
        if (nullStd[fd]) dup2(devnull, fd);
    }
    // Close everything else except the exec-error pipe (closed by exec itself).
    int prev = 2;
    for (int k : keep) {
      if (k > prev + 1) syscall(SYS_close_range, prev + 1, k - 1, 0);
      if (k > prev) prev = k;
    }
    syscall(SYS_close_range, prev + 1, ~0U, 0);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.newProcessGroup) setpgid(0, 0);
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) {
      int e = errno;
      if (write(errPipe[1], &e, sizeof(e)) < 0) {
      }
      _exit(127);
    }
    execve(program.c_str(), argv.data(), env.data());
    int e = errno;
    if (write(errPipe[1], &e, sizeof(e)) < 0) {
    }
    _exit(127);
  }
  int saved = errno;
  close(errPipe[1]);
  if (devnull >= 0) close(devnull);
  if (pid < 0) {
    close(errPipe[0]);
    if (error) *error = strerror(saved);
    return nullptr;
  }
  // Set on both sides, so the group exists whichever runs first.
  if (options.newProcessGroup) setpgid(pid, pid);
  int pidfd = PidfdOpen(pid);
  auto proc = Spawner::Make(pid, pidfd, true, options.newProcessGroup);
  int childErr = 0;
  ssize_t n;
  do {
    n = read(errPipe[0], &childErr, sizeof(childErr));
  } while (n < 0 && errno == EINTR);
  close(errPipe[0]);
  Reaper::Get().Add(proc);
  if (n == sizeof(childErr)) {
    proc->Wait(-1);
    if (error) *error = strerror(childErr);
    return nullptr;
  }
  return proc;
}

bool WritePipe(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

long ReadPipe(int fd, void* buf, size_t len) {
  for (;;) {
    ssize_t n = read(fd, buf, len);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void ClosePipe(int fd) {
  if (fd >= 0) close(fd);
}

PipeWait WaitPipeOrProcess(int fd, Process* process, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {process ? process->WaitFd() : -1, POLLIN, 0}};
  int n;
  do {
    n = poll(fds, 2, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return PipeWait::Failed;
  if (n == 0) return PipeWait::Timeout;
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return PipeWait::Readable;
  if (fds[1].revents) return PipeWait::ProcessEnded;
  return PipeWait::Failed;
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    long ppid = strtol(line.c_str() + close + 4, nullptr, 10);  // after ") S "
    out.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(ppid), line.substr(open + 1, close - open - 1)});
  }
  closedir(d);
  return out;
}

namespace {
// The kernel marks a path whose file was removed or replaced since it was opened.
std::string WithoutDeletedMark(std::string path) {
  static const std::string kMark = " (deleted)";
  if (path.size() > kMark.size() && path.compare(path.size() - kMark.size(), kMark.size(), kMark) == 0)
    path.resize(path.size() - kMark.size());
  return path;
}
}  // namespace

std::string ProcessExecutablePath(pid_t pid) {
  if (pid <= 0) return "";
  char buf[4096];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof(buf));
  if (n <= 0 || n == static_cast<ssize_t>(sizeof(buf))) return "";
  return WithoutDeletedMark(std::string(buf, static_cast<size_t>(n)));
}

std::vector<std::string> ListProcessModules(pid_t pid) {
  std::vector<std::string> out;
  std::string exe = ProcessExecutablePath(pid);
  if (exe.empty()) return out;
  out.push_back(exe);
  std::set<std::string> seen(out.begin(), out.end());
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // address perms offset device inode, then the path of a file-backed mapping.
    size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = WithoutDeletedMark(line.substr(slash));
    if (seen.insert(path).second) out.push_back(path);
  }
  return out;
}

pid_t GetCurrentProcessId() { return getpid(); }

std::string GetModulePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

std::string GetModuleDir() {
  std::string p = GetModulePath();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}
