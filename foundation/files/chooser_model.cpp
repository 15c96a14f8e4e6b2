/*
 * Parses chooser filter lists, lists a folder's entries through FindFiles and shapes names for
 * display and for the name box. CharacterLength checks one UTF-8 character at a time; ShownName,
 * which turns the bytes into UTF-16 with U+FFFD for each stray byte, and IsText, which rejects
 * bytes holding such a stray byte, both walk the bytes with it. Resolve turns a typed name into a
 * normalised absolute path against the current folder.
 */
#include "foundation/files/chooser_model.h"

#include <algorithm>
#include <cstdint>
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
    // A description with nothing after its zero ends the list and is not added.
    if (!*p) break;
    std::string patterns = codepage::Utf16ToUtf8(p);
    p += std::char_traits<char16_t>::length(p) + 1;
    Filter filter;
    filter.description = description;
    size_t start = 0;
    // Pieces are trimmed of spaces and empty ones dropped: "*.mp3; *.wav;" gives "*.mp3" and
    // "*.wav".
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
  // The error_code form gives false for a missing or unreadable path instead of throwing.
  if (!fs::is_directory(folder, ec)) return false;
  std::vector<FoundFile> found;
  // Sorted by name; a folder that can be read lists "." and ".." at least.
  if (!FindFiles((folder == "/" ? std::string() : folder) + "/*", &found)) return false;
  std::vector<Entry> files;
  for (const FoundFile& f : found) {
    // Skips "." and ".." and every other name starting with a dot.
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
  // Files are held apart and appended, so folders come first, each part in the order FindFiles
  // gave.
  entries->insert(entries->end(), files.begin(), files.end());
  return true;
}

namespace {

// The length of the UTF-8 character at s[i] (1 to 4), 0 when no character starts there.
size_t CharacterLength(const std::string& s, size_t i) {
  // Reads past the end as 0, so a character cut off by the end gives 0.
  auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  auto follows = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return byte(k) >= lo && byte(k) <= hi; };
  unsigned b = byte(i);
  if (b < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 fall through to 0, since they could only start overlong forms.
  if (b >= 0xC2 && b <= 0xDF) return follows(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // No overlong forms, no surrogates.
    bool second = b == 0xE0 ? follows(i + 1, 0xA0) : b == 0xED ? follows(i + 1, 0x80, 0x9F) : follows(i + 1);
    return second && follows(i + 2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    bool second = b == 0xF0 ? follows(i + 1, 0x90) : b == 0xF4 ? follows(i + 1, 0x80, 0x8F) : follows(i + 1);
    return second && follows(i + 2) && follows(i + 3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

CDuiString ShownName(const std::string& bytes) {
  std::u16string shown;
  shown.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t n = CharacterLength(bytes, i);
    // A byte that starts no character becomes one U+FFFD, and only that byte is skipped.
    if (n == 0) {
      shown += u'\uFFFD';
      ++i;
      continue;
    }
    static const unsigned kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // The lead byte keeps only its payload bits; each following byte adds six more.
    uint32_t c = static_cast<unsigned char>(bytes[i]) & kLeadBits[n];
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    // Characters above U+FFFF become a surrogate pair: U+1F600 gives 0xD83D and 0xDE00.
    if (c < 0x10000) {
      shown += static_cast<char16_t>(c);
    } else {
      shown += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      shown += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    i += n;
  }
  return CDuiString(shown);
}

bool IsText(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t n = CharacterLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string EntryPath(const std::string& folder, const Entry& entry) {
  return (folder == "/" ? std::string() : folder) + "/" + entry.name;
}

std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  if (text.find('"') == std::string::npos) {
    if (!text.empty()) names.push_back(text);
    return names;
  }
  size_t at = 0;
  // Text outside quotes is ignored, an unclosed quote runs to the end and an empty pair is
  // dropped: "a.mp3" "b.wav" gives a.mp3 and b.wav.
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
    // "~" adds nothing after the home folder and "~/x" adds "x"; an unset or empty HOME gives the
    // root.
    path = fs::path(home && *home ? home : "/") / typed.substr(std::min<size_t>(typed.size(), 2));
  } else {
    path = fs::path(folder) / typed;
  }
  // Normalising works on the text alone, not the disk: folder "/music" with "../a.mp3" gives
  // "/a.mp3".
  std::string normal = path.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace chooser
