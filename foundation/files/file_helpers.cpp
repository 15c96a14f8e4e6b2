/*
 * Wraps the platform's pattern search (FindFiles), std::filesystem and the UTF-8/UTF-16
 * converters. Texts arrive as CDuiString, are narrowed to UTF-8 for the disk, and results are
 * widened back. ListFiles and PathExists rely on FindFiles returning false when a pattern matches
 * nothing. CollectAudioFiles walks folders recursively through CollectIn, sharing one set of
 * canonical paths across the whole walk, and keeps what IsAudioFile accepts.
 */
#include "foundation/files/file_helpers.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "platform/sys/file_manager.h"
#include "platform/sys/find_files.h"
#include "platform/sys/shell_open.h"
#include "platform/text/codepage.h"

namespace fs = std::filesystem;

namespace {

std::string Narrow(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }
CDuiString Wide(const std::string& s) { return CDuiString(codepage::Utf8ToUtf16(s)); }

void CollectIn(const fs::path& folder, std::set<fs::path>& visited, std::vector<CDuiString>& files) {
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  // canonical resolves links, so two routes to one folder give one key. A canonical failure, such
  // as a missing or unreadable folder, also ends this branch.
  if (ec || !visited.insert(real).second) return;  // a link back to a folder walked already
  std::vector<FoundFile> entries;
  if (!FindFiles(folder.string() + "/*", &entries)) return;
  for (const FoundFile& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    fs::path path = folder / entry.name;
    if (entry.directory) {
      CollectIn(path, visited, files);
    } else {
      CDuiString full = Wide(path.string());
      if (IsAudioFile(full)) files.push_back(full);
    }
  }
}

}  // namespace

// Splits at the first dot: "a.tar.gz" gives base "a" and extension "tar.gz", while ".bashrc" gives
// an empty base and extension "bashrc".
void SplitFileName(CDuiString& extension, CDuiString& baseName, const CDuiString& fileName) {
  int dot = fileName.Find(u'.');
  baseName = dot < 0 ? fileName : fileName.Left(dot);
  extension = dot < 0 ? CDuiString() : fileName.Mid(dot + 1);
}

bool ListFiles(std::vector<FileEntry>& entries, const char16_t* extensions, const CDuiString& pattern) {
  std::vector<CDuiString> wanted;
  // Each item ends at its own zero and the loop steps past it; the second zero reads as an empty
  // item and stops the loop. For example, u"mp3\0wav\0" gives {"mp3", "wav"}. A non-null list
  // whose first item is empty leaves wanted empty, so nothing is appended, yet the call still
  // returns true.
  for (const char16_t* p = extensions; p && *p; p += std::char_traits<char16_t>::length(p) + 1) wanted.emplace_back(p);
  std::vector<FoundFile> found;
  if (!FindFiles(Narrow(pattern), &found)) return false;
  for (const FoundFile& f : found) {
    FileEntry entry;
    entry.name = Wide(f.name);
    SplitFileName(entry.extension, entry.baseName, entry.name);
    entry.size = f.size;
    if (!extensions) {
      entries.push_back(entry);
      continue;
    }
    for (const CDuiString& extension : wanted)
      if (extension == entry.extension) entries.push_back(entry);
  }
  return true;
}

void ShowInExplorer(HWND window, const CDuiString& folder, const CDuiString& fileName) {
  std::error_code ec;
  fs::path path = fs::absolute(Narrow(folder), ec);
  if (ec || !fs::is_directory(path, ec)) return;
  // The file selected where a file manager answers on the session bus; else the folder alone.
  fs::path file = path / Narrow(fileName);
  if (!fileName.IsEmpty() && fs::exists(file, ec) && ShowItemInFileManager(file.lexically_normal().string())) return;
  // The opener takes one address; a folder given as an absolute path cannot be read as an option.
  ShellOpen(path.string());
}

bool PathExists(const CDuiString& pathOrPattern) {
  std::vector<FoundFile> found;
  return FindFiles(Narrow(pathOrPattern), &found);
}

bool IsAudioFile(const char16_t* path) {
  if (!path) return false;
  CDuiString text(path);
  int slash = text.ReverseFind(u'/');
  CDuiString name = text.Mid(slash + 1);
  // Only the last path part is searched, so a dot in a folder name is ignored. "/m/Song.MP3" gives
  // ".MP3", which is lowered and closed with ";" to ".mp3;" and found in kAudioExtensions. The
  // leading dot and the trailing ";" stop ".mp" from matching.
  int dot = name.ReverseFind(u'.');
  if (dot < 0) return false;
  CDuiString extension = name.Mid(dot);
  extension.MakeLower();
  extension += u';';
  return CDuiString(kAudioExtensions).Find(extension) >= 0;
}

void CollectAudioFiles(std::vector<CDuiString>& files) {
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) return;
  std::set<fs::path> visited;
  CollectIn(current, visited, files);
}

uint64_t GetFileSizeOf(const char16_t* path) {
  if (!path) return 0;
  std::error_code ec;
  std::string narrow = codepage::Utf16ToUtf8(path);
  // A folder, a missing path, a failed check or an unreadable size all give 0.
  if (!fs::is_regular_file(narrow, ec)) return 0;
  uintmax_t size = fs::file_size(narrow, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

CDuiString FormatMegabytes(uint64_t bytes) {
  char text[64];
  // For example, 1572864 bytes gives "1.50 M".
  std::snprintf(text, sizeof text, "%.2f M", static_cast<double>(bytes) / 1024.0 / 1024.0);
  return Wide(text);
}
