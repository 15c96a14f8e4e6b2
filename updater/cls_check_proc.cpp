/*
 * Finds a process by executable name and module path. Each listed process's name is compared
 * without regard to case, and only on a match is its module list searched for the path. Both
 * inputs are first cut at any NUL.
 */
#include "updater/cls_check_proc.h"

#include <filesystem>
#include <system_error>

#include "platform/proc/process.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string BeforeNul(const std::string& s) { return s.substr(0, s.find('\0')); }

std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool cls_CheckProc::ExistprocEx(const std::string& exeFile, const std::string& exePath) const {
  return FindProc(exeFile, exePath) != 0;
}

pid_t cls_CheckProc::FindProc(const std::string& exeFile, const std::string& exePath, pid_t except) const {
  std::string wanted = Lower(BeforeNul(exeFile));
  // An empty name matches nothing, and no process is listed for it.
  if (wanted.empty()) return 0;
  for (const ProcessEntry& p : ListProcesses()) {
    if (p.pid == except) continue;
    // The kernel's short name is cut to 15 characters: the executable's own name is the one to
    // compare, when it may be read.
    std::string exe = ProcessExecutablePath(p.pid);
    std::string name = exe.empty() ? p.name : FileName(exe);
    if (Lower(name) == wanted && ProcessHasModule(p.pid, exePath)) return p.pid;
  }
  return 0;
}

bool cls_CheckProc::ProcessHasModule(pid_t pid, const std::string& path) const {
  // Modules are listed by their real paths.
  std::error_code ec;
  // weakly_canonical resolves links and dot steps. When it fails or gives an empty result, the
  // path is compared as given.
  std::string real = std::filesystem::weakly_canonical(BeforeNul(path), ec).string();
  std::string wanted = Lower(ec || real.empty() ? BeforeNul(path) : real);
  for (const std::string& module : ListProcessModules(pid))
    if (Lower(module) == wanted) return true;
  return false;
}
