// Free functions for listing and describing files: a pattern listing with an extension filter,
// a file-name splitter, the audio-file test and collection, sizes, a megabyte text and the
// desktop's file manager opened on a folder. Texts are UTF-16; paths are UTF-8 on disk and join
// with "/". Failures are results (false, 0, an unchanged output); nothing is logged or shown.
// The file and folder choosers are in file_dialogs.h.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/text/dui_string.h"
#include "platform/win/types.h"

struct FileEntry {
  CDuiString name;       // the entry's file name
  CDuiString baseName;   // before the first "."
  CDuiString extension;  // after the first "."
  uint64_t size = 0;     // bytes of a file; 0 for a folder
};

struct FileNamePair {
  CDuiString first;
  CDuiString second;
};

// The audio extensions, each as "*." + extension + ";".
constexpr char16_t kAudioExtensions[] = u"*.mp3;*.ogg;*.wav;*.aac;*.oga;*.ac3;*.flac;";

// Appends an entry for every match of the pattern (folder + "/" + a name with "*" and "?"),
// folders and "." and ".." included. With an extension list (texts each ending in a zero, the
// list in a second zero) an entry is appended once for every item that equals its extension
// exactly. False when the pattern matched nothing.
bool ListFiles(std::vector<FileEntry>& entries, const char16_t* extensions, const CDuiString& pattern);
// Opens the desktop's file manager on the folder with the file selected; where no file manager
// answers on the session bus (or the file is not there), the folder alone through the desktop's
// opener.
void ShowInExplorer(HWND window, const CDuiString& folder, const CDuiString& fileName);
// Base name: before the first "."; extension: after it, further dots included. A name without a
// dot is all base name.
void SplitFileName(CDuiString& extension, CDuiString& baseName, const CDuiString& fileName);
// True when the path, or a pattern, finds an entry.
bool PathExists(const CDuiString& pathOrPattern);
// True when the path's extension (after its last ".") is one of kAudioExtensions, in any case.
bool IsAudioFile(const char16_t* path);
// Appends the full path of every audio file in the current folder and the folders below it.
// Folders reached again through links are not walked twice.
void CollectAudioFiles(std::vector<CDuiString>& files);
// The size of an existing file; 0 for a folder or when it cannot be read.
uint64_t GetFileSizeOf(const char16_t* path);
// The count in megabytes, "%.2f M".
CDuiString FormatMegabytes(uint64_t bytes);
