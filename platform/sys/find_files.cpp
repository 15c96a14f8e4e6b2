/*
 * Splits a find-first-file pattern into a folder and a last part, then matches that part against
 * the folder's entries. Describe fills in directory and size for each hit. A last part without
 * wildcards is checked with one lstat instead of a listing. The hits are sorted by name using a
 * plain byte comparison.
 */
#include "platform/sys/find_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Uses stat, which follows links, so a dangling link stays a zero-sized non-folder.
FoundFile Describe(const std::string& path, const std::string& name) {
  FoundFile f;
  f.name = name;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    f.directory = S_ISDIR(st.st_mode);
    if (S_ISREG(st.st_mode)) f.size = static_cast<uint64_t>(st.st_size);
  }
  return f;
}

}  // namespace

// Example: "a*c" against "abbc". 'a' matches; '*' records star=1, resume=1; 'c' fails against both
// b's, each failure moving resume on by one; 'c' then matches the last character, the pattern is
// used up, and the result is true.
bool MatchesFilePattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // Greedy matching with one backtrack point: the last "*" seen.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // Literal and '?' matches are tried before '*', so a '*' in the name can also be matched
    // literally.
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool FindFiles(const std::string& pattern, std::vector<FoundFile>* found) {
  found->clear();
  size_t slash = pattern.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.substr(0, slash);
  std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  // A pattern ending in '/' has no last part and matches nothing.
  if (last.empty()) return false;
  std::string prefix = folder == "/" ? "/" : folder + "/";

  if (last.find_first_of("*?") == std::string::npos) {
    struct stat st;
    // lstat rather than stat, so a dangling link still counts as found.
    if (lstat((prefix + last).c_str(), &st) != 0) return false;
    found->push_back(Describe(prefix + last, last));
    return true;
  }

  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (MatchesFilePattern(last, name)) found->push_back(Describe(prefix + name, name));
  }
  closedir(dir);
  std::sort(found->begin(), found->end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return !found->empty();
}
