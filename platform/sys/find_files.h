// Listing a folder the way the find-first-file calls do: the entries of the pattern's folder whose
// names match the pattern's last part.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FoundFile {
  std::string name;
  bool directory = false;
  uint64_t size = 0;  // bytes of a file (of what a link points to); 0 for a folder
};

// The matching entries, sorted by name; "." and ".." are entries of every folder. A last part
// without wildcards names one entry. False when nothing matches or the folder cannot be read.
bool FindFiles(const std::string& pattern, std::vector<FoundFile>* found);

// "*" matches any run of characters, "?" one character; ASCII letters match either case, as on
// the file systems the calls come from; "*.*" matches every name, with a dot or without.
bool MatchesFilePattern(std::string_view pattern, std::string_view name);
