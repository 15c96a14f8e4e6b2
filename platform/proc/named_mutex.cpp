#include "platform/proc/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/sys/runtime_dir.h"

// A holder keeps a shared lock on the mutex's file; whoever can take it exclusively is alone, so
// the mutex did not exist before. The kernel drops the lock when the holder ends.
std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool* alreadyExisted) {
  std::string dir = RuntimeDir();
  if (dir.empty()) return nullptr;
  std::string path = dir + "/" + RuntimeFileName("mutex.", name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  bool existed = flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (flock(fd, LOCK_SH) != 0) {
    close(fd);
    return nullptr;
  }
  if (alreadyExisted) *alreadyExisted = existed;
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

bool NamedMutex::Exists(const std::string& name) {
  std::string dir = RuntimeDir();
  if (dir.empty()) return false;
  std::string path = dir + "/" + RuntimeFileName("mutex.", name);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // A file left by a holder that has ended locks freely.
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) close(fd_);
}
