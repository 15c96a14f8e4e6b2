/*
 * Free bytes for unprivileged users, computed as statvfs's available blocks times its fragment
 * size.
 */
#include "platform/sys/disk_space.h"

#include <sys/statvfs.h>

bool DiskFreeBytesForUser(const std::string& path, uint64_t* bytes) {
  struct statvfs s {};
  if (statvfs(path.c_str(), &s) != 0) return false;
  *bytes = static_cast<uint64_t>(s.f_bavail) * static_cast<uint64_t>(s.f_frsize);
  return true;
}
