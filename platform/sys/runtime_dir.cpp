#include "platform/sys/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace {

bool MakePrivateDir(const std::string& dir) {
  mkdir(dir.c_str(), 0700);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::string FindRuntimeDir() {
  if (const char* d = getenv("ZV_RUNTIME_DIR"); d && *d) return MakePrivateDir(d) ? d : "";
  if (const char* x = getenv("XDG_RUNTIME_DIR"); x && *x) {
    std::string dir = std::string(x) + "/zorvane";
    if (MakePrivateDir(dir)) return dir;
  }
  std::string dir = "/tmp/zorvane-" + std::to_string(getuid());
  return MakePrivateDir(dir) ? dir : "";
}

}  // namespace

std::string RuntimeDir() {
  static std::once_flag once;
  static std::string dir;
  std::call_once(once, [] { dir = FindRuntimeDir(); });
  return dir;
}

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
