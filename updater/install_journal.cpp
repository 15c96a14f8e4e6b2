/*
 * Stores an InstallJournal as a line-based text file and reads it back strictly.
 * WriteInstallJournal builds the whole text, writes and flushes a ".tmp" file, renames it over the
 * journal and flushes the folder. ReadInstallJournal accepts a file only if it opens with the
 * marker line, names a state, ends with "end", and every path in it passes IsConfinedPath.
 * RemoveInstallJournal deletes the journal and flushes the folder.
 */
#include "updater/install_journal.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/sys/file_io.h"
#include "updater/patch_container.h"

namespace {

// One line per item; names hold no control characters (the plan refuses them), so no line
// break can stand inside one.
const char kFirstLine[] = "zorvane install journal 1";
// Passed to ReadAll as the most bytes read from a journal.
constexpr size_t kMaxJournalBytes = 64 * 1024 * 1024;

const char* StateName(InstallJournal::State s) {
  switch (s) {
    case InstallJournal::State::Staging: return "staging";
    case InstallJournal::State::Swap: return "swap";
    case InstallJournal::State::Rollback: return "rollback";
    case InstallJournal::State::Version: return "version";
  }
  return "";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // For example, "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

bool WriteInstallJournal(const std::string& path, const InstallJournal& journal) {
  std::string text = std::string(kFirstLine) + "\n" + "state " + StateName(journal.state) + "\n";
  // A line break in the version would split its line, and the rest could be read as another key.
  if (HasLineBreak(journal.version)) return false;
  text += "version " + journal.version + "\n";
  for (const std::string& f : journal.folders) text += "folder " + f + "\n";
  for (const InstallJournal::Entry& e : journal.files)
    text += std::string("file ") + (e.hadOld ? "1 " : "0 ") + e.name + "\n";
  for (const std::string& k : journal.kill) text += "kill " + k + "\n";
  text += "end\n";

  std::string work = path + ".tmp";
  std::error_code ec;
  // Any leftover work file is removed first, because the file is opened for appending and old
  // bytes would otherwise stay in front.
  std::filesystem::remove(work, ec);
  int fd = fileio::OpenForAppend(work);
  if (fd < 0) return false;
  // The data is flushed before the rename, so the renamed file cannot be only partly on the disk.
  bool ok = fileio::WriteAll(fd, text.data(), text.size()) && fileio::SyncFd(fd);
  fileio::Close(fd);
  // Syncing the folder makes the rename itself durable.
  ok = ok && std::rename(work.c_str(), path.c_str()) == 0 && fileio::SyncFolder(FolderOf(path));
  if (!ok) std::filesystem::remove(work, ec);
  return ok;
}

bool ReadInstallJournal(const std::string& path, InstallJournal* journal) {
  int fd = fileio::OpenForReading(path);
  if (fd < 0) return false;
  std::string text;
  bool read = fileio::ReadAll(fd, text, kMaxJournalBytes);
  fileio::Close(fd);
  if (!read) return false;

  InstallJournal j;
  bool first = true, stated = false, ended = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without a newline means the file was cut short.
    if (end == std::string::npos) return false;  // every line ends, the last one "end"
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line != kFirstLine) return false;
      first = false;
      continue;
    }
    // Nothing may follow "end".
    if (ended) return false;
    size_t space = line.find(' ');
    // A line without a space is all key with an empty value, as for "end".
    std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "state") {
      if (value == "staging") j.state = InstallJournal::State::Staging;
      else if (value == "swap") j.state = InstallJournal::State::Swap;
      else if (value == "rollback") j.state = InstallJournal::State::Rollback;
      else if (value == "version") j.state = InstallJournal::State::Version;
      else return false;
      stated = true;
    } else if (key == "version") {
      j.version = value;
    } else if (key == "folder" && IsConfinedPath(value)) {
      j.folders.push_back(value);
    } else if (key == "file" && value.size() > 2 && (value[0] == '0' || value[0] == '1') && value[1] == ' ' &&
               IsConfinedPath(value.substr(2))) {
      j.files.push_back({value.substr(2), value[0] == '1'});
    } else if (key == "kill" && IsConfinedPath(value, true)) {
      j.kill.push_back(value);
    } else if (line == "end") {
      ended = true;
    } else {
      // An unknown key, or a path that IsConfinedPath refuses, rejects the whole journal rather
      // than being skipped.
      return false;
    }
  }
  if (!stated || !ended) return false;
  *journal = j;
  return true;
}

bool RemoveInstallJournal(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove(folder + "/" + kInstallJournalName, ec);
  // filesystem::remove reports no error for a missing file, so this also succeeds when there was
  // no journal.
  return !ec && fileio::SyncFolder(folder);
}
