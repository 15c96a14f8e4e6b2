/*
 * Finds, once per process, a private runtime folder. The candidates are tried in order:
 * ZV_RUNTIME_DIR itself, then "zorvane" under $XDG_RUNTIME_DIR, under /run/user/<uid>, and under
 * ~/.cache. Each parent must be the user's own and not writable by group or others. The folder
 * itself is created with mode 0700, must be owned by the user, is narrowed to private when needed,
 * and must fit the socket path limit. Every rejection adds a reason, and those reasons become
 * RuntimeDirProblem when no candidate passes. RuntimeFileName escapes names for use inside the
 * folder.
 */
#include "platform/sys/runtime_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Socket paths hold at most 107 bytes; the longest name inside the folder is "/p" + a pid +
// ".sock".
constexpr size_t kMaxDirLength = 80;

struct Finder {
  std::string problems;

  // Always returns false, so callers can write `return Fail(...)`.
  bool Fail(const std::string& dir, const std::string& why) {
    if (!problems.empty()) problems += "; ";
    problems += dir + " " + why;
    return false;
  }
  bool FailErrno(const std::string& dir, const char* what) { return Fail(dir, std::string(what) + strerror(errno)); }

  // A folder that exists, belongs to the user and that no one else may write to.
  bool TrustedParent(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return FailErrno(dir, "cannot be used: ");
    if (!S_ISDIR(st.st_mode)) return Fail(dir, "is not a folder");
    if (st.st_uid != getuid()) return Fail(dir, "belongs to another user");
    if ((st.st_mode & 022) != 0) return Fail(dir, "may be written by other users");
    return true;
  }

  // Creates `dir` with mode 0700 when missing; true when it is the user's own private folder.
  bool PrivateFolder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return FailErrno(dir, "cannot be created: ");
    struct stat st;
    // lstat, so a symbolic link placed at the name is rejected as not a folder.
    if (lstat(dir.c_str(), &st) != 0) return FailErrno(dir, "cannot be used: ");
    if (!S_ISDIR(st.st_mode)) return Fail(dir, "is not a folder");
    if (st.st_uid != getuid()) return Fail(dir, "belongs to another user");
    // Group and other bits are removed, so 0755 becomes 0700.
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
      return Fail(dir, "cannot be made private");
    if (dir.size() > kMaxDirLength) return Fail(dir, "is too long a path for local sockets");
    return true;
  }

  bool Under(const std::string& parent, const std::string& name, std::string* out) {
    if (!TrustedParent(parent)) return false;
    std::string dir = parent + "/" + name;
    if (!PrivateFolder(dir)) return false;
    *out = dir;
    return true;
  }

  std::string Find() {
    std::string dir;
    // The override names the folder itself, and when it cannot be used the search ends with no
    // folder rather than trying the other candidates.
    if (const char* d = getenv("ZV_RUNTIME_DIR"); d && *d) return PrivateFolder(d) ? d : "";
    std::string xdg;
    if (const char* x = getenv("XDG_RUNTIME_DIR"); x && *x) {
      xdg = x;
      if (Under(xdg, "zorvane", &dir)) return dir;
    }
    std::string run = "/run/user/" + std::to_string(getuid());
    // The same parent is not tried twice, and a missing /run/user folder is skipped without adding
    // a problem.
    if (run != xdg && access(run.c_str(), F_OK) == 0 && Under(run, "zorvane", &dir)) return dir;
    std::string home;
    if (const char* h = getenv("HOME"); h && *h) {
      home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
      home = pw->pw_dir;
    }
    if (home.empty()) {
      Fail("the home folder", "is not known");
      return "";
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (!TrustedParent(home)) return "";
    // ~/.cache is made when missing; one that exists keeps its mode.
    std::string cache = home + "/.cache";
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
      FailErrno(cache, "cannot be created: ");
      return "";
    }
    return Under(cache, "zorvane", &dir) ? dir : "";
  }
};

struct Found {
  std::string dir;
  std::string problem;
};

const Found& Find() {
  static std::once_flag once;
  // Allocated and never deleted, so the result stays valid for calls made during static
  // destruction.
  static Found* found = new Found;
  // call_once makes concurrent first callers wait for a single search.
  std::call_once(once, [] {
    Finder f;
    found->dir = f.Find();
    if (found->dir.empty())
      found->problem =
          "no private runtime folder, so window messages between processes and named mutexes are off: " + f.problems;
  });
  return *found;
}

}  // namespace

std::string RuntimeDir() { return Find().dir; }

std::string RuntimeDirProblem() { return Find().problem; }

// Every byte outside [0-9A-Za-z_-] becomes '%' plus two uppercase hex digits, '%' included, so
// distinct names stay distinct. For example, prefix "m" and name "a b" give "ma%20b".
std::string RuntimeFileName(const std::string& prefix, const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = prefix;
  for (unsigned char c : name) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
