/*
 * Descriptor-level helpers over POSIX calls. OpenLocked and ReplaceLocked work as a pair: take the
 * exclusive flock on the file now at the path, write the new contents to a uniquely named sibling,
 * fsync it and rename it over the old one, so readers see either the old file or the new one
 * whole. Appends go through OpenForAppend and WriteAll; the Sync calls and LockFolder stand alone.
 * Every descriptor returned is close-on-exec and is released with Close.
 */
#include "platform/sys/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace fileio {

int OpenForAppend(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 && fd < 3) {
    // Never take the place of a standard stream that happened to be closed.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
  }
  struct stat st;
  // Only the user's own files are narrowed, keeping the owner bits: 0644 becomes 0600.
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
    fchmod(fd, st.st_mode & 0700);
  return fd;
}

int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

void Close(int fd) {
  if (fd >= 0) close(fd);
}

bool WriteAll(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string& bytes, size_t limit) {
  bytes.clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    // The limit is checked before appending, so a file of exactly `limit` bytes passes. With limit
    // 10000, reads of 8192 and then 2000 give 10192, which fails.
    if (bytes.size() + static_cast<size_t>(n) > limit) return false;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

int OpenLocked(const std::string& path, bool create, bool* missing) {
  if (missing) *missing = false;
  // Each retry covers a replace that renamed a new file over the one just locked; the count caps
  // the retries.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
      if (missing) *missing = errno == ENOENT;
      return -1;
    }
    int rc;
    do rc = flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    struct stat held, named;
    // The lock is kept only when the locked inode is still the one the path names. A removed or
    // replaced file fails the check, and the loop reopens the path.
    if (rc == 0 && fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    close(fd);
    // Only a failed flock ends the loop; a stale inode goes round again.
    if (rc != 0) return -1;
  }
  return -1;
}

bool ReplaceLocked(const std::string& path, int lockedFd, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  struct stat st;
  // Only the permission bits are carried over; 0644 is used when the locked file cannot be
  // stat'ed.
  mode_t mode = (fstat(lockedFd, &st) == 0) ? (st.st_mode & 07777) : 0644;
  // The pid and the per-process counter make the temporary name unique across processes and calls,
  // and O_EXCL refuses any file already there.
  std::string temp = path + ".~" + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_EXCL, 0600);
  if (fd < 0) return false;
  // The data is flushed before the rename, so the path never names a file whose contents are still
  // unwritten.
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  // On any failure the original stays in place and the temporary file is removed.
  if (!ok) unlink(temp.c_str());
  return ok;
}

void CreatePrivateFile(const std::string& path) {
  // O_EXCL leaves an existing file and its mode untouched.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

bool SyncFd(int fd) {
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool SyncFile(const std::string& path) {
  // O_NOFOLLOW makes a symbolic link fail instead of syncing its target.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = SyncFd(fd);
  close(fd);
  return ok;
}

bool SyncFolder(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = SyncFd(fd);
  close(fd);
  return ok;
}

bool LinkFile(const std::string& existing, const std::string& newName) {
  return linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, newName.c_str(), 0) == 0;
}

int LockFolder(const std::string& path, bool wait) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc;
  // With LOCK_NB a lock held elsewhere returns at once with an error; an interrupted wait is
  // retried.
  do rc = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace fileio
