#include "foundation/files/chooser_model.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/sys/find_files.h"
#include "platform/text/codepage.h"

namespace fs = std::filesystem;

namespace chooser {

std::vector<Filter> ParseFilters(const char16_t* list) {
  std::vector<Filter> filters;
  const char16_t* p = list;
  while (p && *p) {
    CDuiString description(p);
    p += description.GetLength() + 1;
    if (!*p) break;
    std::string patterns = codepage::Utf16ToUtf8(p);
    p += std::char_traits<char16_t>::length(p) + 1;
    Filter filter;
    filter.description = description;
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = patterns.find(';', start);
      if (end == std::string::npos) end = patterns.size();
      std::string one = patterns.substr(start, end - start);
      while (!one.empty() && one.front() == ' ') one.erase(0, 1);
      while (!one.empty() && one.back() == ' ') one.pop_back();
      if (!one.empty()) filter.patterns.push_back(one);
      start = end + 1;
    }
    filters.push_back(filter);
  }
  return filters;
}

bool ListFolder(const std::string& folder, const Filter* filter, bool foldersOnly, std::vector<Entry>* entries) {
  entries->clear();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  std::vector<FoundFile> found;
  FindFiles((folder == "/" ? std::string() : folder) + "/*", &found);  // sorted by name
  std::vector<Entry> files;
  for (const FoundFile& f : found) {
    if (f.name.empty() || f.name[0] == '.') continue;
    if (f.directory) {
      entries->push_back({f.name, true});
      continue;
    }
    if (foldersOnly) continue;
    bool wanted = !filter || filter->patterns.empty() ||
                  std::any_of(filter->patterns.begin(), filter->patterns.end(),
                              [&](const std::string& pattern) { return MatchesFilePattern(pattern, f.name); });
    if (wanted) files.push_back({f.name, false});
  }
  entries->insert(entries->end(), files.begin(), files.end());
  return true;
}

std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  if (text.find('"') == std::string::npos) {
    if (!text.empty()) names.push_back(text);
    return names;
  }
  size_t at = 0;
  while ((at = text.find('"', at)) != std::string::npos) {
    size_t end = text.find('"', at + 1);
    if (end == std::string::npos) end = text.size();
    if (end > at + 1) names.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0];
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "\"" : " \"") + name + "\"";
  return text;
}

std::string Resolve(const std::string& folder, const std::string& typed) {
  fs::path path;
  if (!typed.empty() && typed[0] == '/') {
    path = typed;
  } else if (typed == "~" || typed.rfind("~/", 0) == 0) {
    const char* home = getenv("HOME");
    path = fs::path(home && *home ? home : "/") / typed.substr(std::min<size_t>(typed.size(), 2));
  } else {
    path = fs::path(folder) / typed;
  }
  std::string normal = path.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace chooser
