/*
 * Turns the container's INI part into a PatchPlan through a lookup callback. Every listed name is
 * first checked as text to be relative and to stay below the program folder. Files are then laid
 * out one after another from kPatchDataOffset, each taking PatchSlotSize bytes. Each file must fit
 * the container and must not claim a name that another entry or the installer already writes. The
 * path helpers are also used by the installer.
 */
#include "updater/patch_container.h"

#include <set>

#include "updater/app_path.h"
#include "updater/install_journal.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Entries 1 to [section] num, each required; false with the reason at the first missing one.
bool ReadList(const PatchIniLookup& ini, const char* section, std::vector<std::string>& out,
              std::string& error) {
  // A missing, zero or negative num leaves the list empty and returns true.
  int64_t num = LeadingNumber(ini(section, "num"));
  for (int64_t i = 1; i <= num; ++i) {
    // Backslashes become "/" before anything checks the name.
    std::string value = WithSlashes(ini(section, std::to_string(i)));
    if (value.empty()) {
      error = std::string("[") + section + "] " + std::to_string(i) + " is missing";
      return false;
    }
    out.push_back(value);
  }
  return true;
}

// A [filelong] value: decimal digits and nothing else.
bool IsDecimalNumber(const std::string& value) {
  // Signs and spaces are refused here, so LeadingNumber later sees digits only.
  return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string WithSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

int64_t LeadingNumber(const std::string& value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  int64_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    // The clamp keeps n * 10 within int64. For example, "99999999999999999999" yields
    // 9007199254740992.
    if (n > (int64_t(1) << 53)) n = int64_t(1) << 53;  // far past any container
  }
  return negative ? -n : n;
}

bool IsConfinedPath(const std::string& path, bool wildcards) {
  if (path.empty() || path[0] == '/') return false;
  // Refuses names such as "C:x".
  if (path.size() >= 2 && path[1] == ':') return false;  // a drive letter
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    bool last = end == std::string::npos;
    std::string part = path.substr(start, last ? std::string::npos : end - start);
    // An empty part comes from "a//b" or a trailing "/".
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7F) return false;
      // A * or ? is allowed only in the last part, and only when wildcards is set.
      if ((c == '*' || c == '?') && !(wildcards && last)) return false;
    }
    if (last) return true;
    start = end + 1;
  }
}

bool IsPlainFileName(const std::string& name) {
  // IsConfinedPath splits only on "/", so a backslash is refused separately here.
  return IsConfinedPath(name) && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

PatchFile DescribePatchFile(const std::string& name) {
  PatchFile f;
  f.name = name;
  // Matches the whole name only, so "sub/ver.ini" is not staged only.
  f.stagedOnly = name == "ver.ini" || name == "Thumbs.db";
  f.packed = !f.stagedOnly && EndsWith(name, kPackedSuffix);
  // The 4 is the length of ".xxx", so "data.pak.xxx" targets "data.pak".
  f.target = f.packed ? name.substr(0, name.size() - 4) : name;
  return f;
}

std::vector<std::string> StagedNamesOf(const PatchFile& f) {
  // The slot's raw bytes always go to the listed name plus ".tmp"; a packed entry unpacks into its
  // target plus ".tmp".
  std::vector<std::string> names = {f.name + ".tmp"};
  if (f.packed) {
    names.push_back(f.target + ".tmp");
    names.push_back(f.target + ".tmp.tmp");  // the unpacker's work file
  }
  return names;
}

bool ReadPatchPlan(const PatchIniLookup& ini, uint64_t containerSize, PatchPlan& plan,
                   std::string& error) {
  plan = PatchPlan();
  // Refused before any key is read.
  if (containerSize < kPatchDataOffset) {
    error = "the container is shorter than its INI part";
    return false;
  }
  plan.version = ini("version", "ver");
  std::vector<std::string> names, lengths;
  // Short-circuits, so error holds the first missing entry.
  if (!ReadList(ini, "folder", plan.folders, error) || !ReadList(ini, "file", names, error) ||
      !ReadList(ini, "reggame", plan.reggame, error) || !ReadList(ini, "kill", plan.kill, error))
    return false;
  // Any positive count is refused.
  if (LeadingNumber(ini("regsys", "num")) > 0) {
    error = "[regsys] removes files of the system folder";
    return false;
  }
  for (const std::string& folder : plan.folders) {
    if (!IsConfinedPath(folder)) {
      error = "[folder] " + folder + " is outside the program folder";
      return false;
    }
  }
  for (const std::string& pattern : plan.kill) {
    if (!IsConfinedPath(pattern, true)) {
      error = "[kill] " + pattern + " is outside the program folder";
      return false;
    }
  }

  // Every name the files write, to keep them apart and off the installer's own files.
  std::set<std::string> written = {kPatchIniCopyName, kInstallJournalName,
                                   std::string(kInstallJournalName) + ".tmp"};
  // For example, a first file of 2048 bytes starts at 409600 and the next starts at 412672.
  uint64_t offset = kPatchDataOffset;
  for (size_t i = 0; i < names.size(); ++i) {
    PatchFile f = DescribePatchFile(names[i]);
    if (!IsConfinedPath(f.name) || !IsConfinedPath(f.target)) {
      error = "[file] " + f.name + " is outside the program folder";
      return false;
    }
    std::string value = ini("filelong", std::to_string(i + 1));
    if (!IsDecimalNumber(value)) {
      error = "[filelong] " + std::to_string(i + 1) + " is missing or not a number";
      return false;
    }
    int64_t length = LeadingNumber(value);
    // Only the file's own bytes must end within the container; its padding is not checked.
    if (offset + static_cast<uint64_t>(length) > containerSize) {
      error = "[filelong] " + std::to_string(i + 1) + " does not fit the container";
      return false;
    }
    f.length = static_cast<uint64_t>(length);
    f.offset = offset;
    offset += PatchSlotSize(f.length);
    std::vector<std::string> own = StagedNamesOf(f);
    // A staged-only entry claims neither its target nor a ".old" name.
    if (!f.stagedOnly) {
      own.push_back(f.target);
      own.push_back(f.target + ".old");
    }
    if (f.packed) own.push_back(f.name);
    for (const std::string& n : own) {
      // A name already in the set is a collision, as with "a.dll" and "a.dll.xxx", which both
      // claim "a.dll".
      if (!written.insert(n).second) {
        error = "[file] " + f.name + " collides with another file of the patch or the installer's own";
        return false;
      }
    }
    // Compares the last part only, so a match in any folder counts.
    if (FileName(f.target) == kUpdaterProgramName) plan.selfUpdate = true;
    plan.files.push_back(f);
  }
  return true;
}

bool IniPartIsWhole(const std::string& part) {
  size_t end = part.find('\0');
  // For example, "ver=1" followed only by zeros is whole, while "a\0b\0..." is not.
  return end != std::string::npos && part.find_first_not_of('\0', end) == std::string::npos;
}
