/*
 * Implements the updater's small file and text services on std::filesystem. Names are matched
 * ignoring ASCII case by trying the exact name first and then scanning the folder listing;
 * FolderExists and FileExists build on that lookup, and DeleteFileRetry builds on HasArchiveAttr's
 * symlink_status test. Filesystem failures are taken through error_code, so none of these
 * functions throws for a missing or unreadable path. init_file and FileSize2Str give a file's
 * length and its text form, and ProgramTitle picks a title from cfg.ini by the system language.
 */
#include "updater/update_utils.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/sys/shell_open.h"
#include "platform/sys/system_language.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "updater/app_path.h"
#include "updater/cls_ini_file.h"
#include "updater/debug_log.h"

namespace fs = std::filesystem;

namespace {

// Only A to Z are folded (adding 32 gives the lower-case letter), so other letters and multibyte
// UTF-8 names must match byte for byte, and names of different byte length never match.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The entry of `folder` whose name equals `name` ignoring case: the exact name when it exists,
// else the first such entry of the listing. Empty when there is none.
fs::path FindIgnoringCase(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (name.empty()) return {};
  // The exact name wins when it exists, so a folder holding both "Ver.ini" and "ver.ini" yields
  // the one asked for; symlink_status lets a dangling link count as present.
  if (fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found && !ec)
    return folder / name;
  // An empty folder stands for the current directory, since the parent_path of a bare file name is
  // empty; a listing error ends the scan with nothing found.
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (SameNameIgnoringCase(it->path().filename().string(), name)) return it->path();
  }
  return {};
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void OpenUrl(HWND owner, const std::string& address) {
  if (!StartsWith(address, "http://") && !StartsWith(address, "https://")) return;
  ShellOpen(address);
}

bool FolderExists(const std::string& parent, const std::string& name) {
  return !FindIgnoringCase(fs::path(parent), name).empty();
}

bool FileExists(const std::string& path, const std::string& name) {
  fs::path p(path);
  std::string last = p.filename().string();
  // The path's last part must already equal name: ("x/CO.INI", "co.ini") goes on, while
  // ("x/a.ini", "co.ini") fails before the disk is touched.
  if (!SameNameIgnoringCase(last, name)) return false;
  fs::path found = FindIgnoringCase(p.parent_path(), last);
  // A name starting with '.' counts as hidden and is refused.
  if (found.empty() || found.filename().string()[0] == '.') return false;
  std::error_code ec;
  return fs::is_regular_file(found, ec);
}

bool HasArchiveAttr(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::directory;
}

bool DeleteFileRetry(const std::string& path) {
  // A file that goes at once costs no wait; only one that stays is tried again, 100 ms apart.
  for (int attempts = 1;; ++attempts) {
    // The first check lets an already absent file return true without a try; the second one
    // decides, since remove's own error is ignored and only the file's absence counts.
    if (!HasArchiveAttr(path)) return true;
    std::error_code ec;
    fs::remove(path, ec);
    if (!HasArchiveAttr(path)) return true;
    // With kDeleteTries at 31 this is at most 30 sleeps, about 3 s, before giving up.
    if (attempts >= kDeleteTries) return false;
    Sleep(kDeleteRetryMs);
    PumpMessages();
  }
}

double init_file(const std::string& path) {
  auto fail = [&](int err) {
    WriteDebugLog("init_file 错误号" + std::to_string(err) + ":" + ErrorText(err) + "path=" + path);
  };
  std::error_code ec;
  // A failed creation is only logged; file_size below then fails as well, logs again and returns
  // 0.
  if (!fs::exists(path, ec)) {
    std::ofstream create(path, std::ios::binary | std::ios::app);
    if (!create) fail(errno ? errno : EIO);
  }
  uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    fail(ec.value());
    return 0;
  }
  return static_cast<double>(size);
}

std::string FileSize2Str(double bytes) {
  static const struct {
    double limit, unit;
    const char* name;
  } kUnits[] = {
      {1048576.0, 1024.0, "KB"},
      {1073741824.0, 1048576.0, "MB"},
      {1099511627776.0, 1073741824.0, "GB"},
  };
  char buf[64];
  // Each unit applies below 1024 of the next: 1536 is under 1048576, so 1536/1024 gives "1.50KB";
  // 5368709120 passes KB and MB and prints "5.00GB".
  if (bytes < 1024) {
    snprintf(buf, sizeof(buf), "%.0fB", bytes);
    return buf;
  }
  for (const auto& u : kUnits) {
    if (bytes < u.limit) {
      snprintf(buf, sizeof(buf), "%.2f%s", bytes / u.unit, u.name);
      return buf;
    }
  }
  snprintf(buf, sizeof(buf), "%.2fTB", bytes / 1099511627776.0);
  return buf;
}

std::string ProgramTitle() {
  Cls_IniFile cfg(AppFile("cfg.ini"));
  // An empty name for the chosen key falls back to kMainProgramName.
  std::string name = cfg.GetIniKey("info", GetLocaleLanguage() == "zh" ? "appname" : "appname_en");
  return name.empty() ? kMainProgramName : name;
}
