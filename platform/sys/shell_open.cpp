/*
 * Opens an address with the desktop's default program by spawning the first xdg-open found on
 * PATH, without waiting for it.
 */
#include "platform/sys/shell_open.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/proc/process.h"

namespace {

std::string FindOnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // Walks each colon-separated entry and skips empty ones: "/a::/b" tries /a and then /b. The `<=`
  // lets the last entry run.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

bool ShellOpen(const std::string& address) {
  std::string opener = FindOnPath("xdg-open");
  if (opener.empty()) return false;
  SpawnOptions options;
  options.program = opener;
  options.argv = {"xdg-open", address};
  options.nullStdin = true;
  // A null process from Spawn counts as not started.
  return Spawn(options) != nullptr;
}
