/*
 * Builds Windows-style attribute bits from stat and from the path's last name. It also creates
 * folders with mode 0755, or 0700 for private ones, and reports only success.
 */
#include "platform/sys/file_attributes.h"

#include <sys/stat.h>

uint32_t GetFileAttributes(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  uint32_t attrs = 0;
  if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.size() > 1 && name[0] == '.' && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  // NORMAL stands alone: it is returned only when no other bit applies.
  return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

bool CreateDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool CreatePrivateDirectory(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }
