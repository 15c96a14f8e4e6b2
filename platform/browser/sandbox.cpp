#include "platform/browser/sandbox.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace browser {
namespace {

// What the engine's sandbox makes for each of its helper processes.
constexpr int kSandboxNamespaces = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
// The engine looks for its setuid helper under this name beside its program.
const char kSetuidHelperName[] = "chrome-sandbox";

bool CanMakeNamespaces() {
  pid_t pid = fork();
  if (pid == 0) _exit(unshare(kSandboxNamespaces) == 0 ? 0 : 1);
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The engine aborts when the helper is there but not owned by root with mode 4755; setuid does
// nothing on a file system mounted nosuid.
bool SetuidHelperWorks(const std::string& executable) {
  char real[PATH_MAX];
  if (!realpath(executable.c_str(), real)) return false;
  std::string helper = real;
  helper = helper.substr(0, helper.rfind('/') + 1) + kSetuidHelperName;
  struct stat st;
  struct statvfs fs;
  return stat(helper.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & 07777) == 04755 && statvfs(helper.c_str(), &fs) == 0 && !(fs.f_flag & ST_NOSUID);
}

}  // namespace

const char* WhyNoSandbox(const SandboxFacts& facts) {
  if (facts.root) return "the program runs as root";
  if (facts.userNamespaces || facts.setuidHelper) return nullptr;
  return "no user namespaces and no working setuid sandbox helper";
}

SandboxFacts ReadSandboxFacts(const std::string& executable) {
  SandboxFacts facts;
  facts.root = getuid() == 0 || geteuid() == 0;
  facts.userNamespaces = CanMakeNamespaces();
  facts.setuidHelper = SetuidHelperWorks(executable);
  return facts;
}

}  // namespace browser
