// Small services of the updater: opening an address in the user's browser, file and folder tests
// that ignore letter case (a name in an update file may differ in case from the one on disk),
// deleting a file with retries, the length of a file and a byte count as text. All of them run on the updater's one thread.
#pragma once
#include <string>

#include "platform/win/types.h"

// Hands an "http" or "https" address to the desktop's browser; anything else is not opened (an
// address of another kind could start a program). The owner window is kept for the call's shape.
void OpenUrl(HWND owner, const std::string& address);

// True when `parent` (ending in "/") holds an entry, folder or file, whose name equals `name`
// ignoring ASCII letter case.
bool FolderExists(const std::string& parent, const std::string& name);
// True when the folder of `path` holds an ordinary file (not a folder, not hidden) whose name
// equals the last part of `path` and `name`, both ignoring ASCII letter case.
bool FileExists(const std::string& path, const std::string& name);
// True when something other than a folder exists at exactly `path` (the attribute of a file that
// deletion can remove; hidden files count).
bool HasArchiveAttr(const std::string& path);

// Deletes the file at once; one that stays is tried again, up to 31 tries 100 ms apart, handling
// pending window messages between tries. True when the file is gone (a missing file at once).
bool DeleteFileRetry(const std::string& path);
constexpr int kDeleteTries = 31;
constexpr int kDeleteRetryMs = 100;

// The file's length in bytes; a missing file is created empty. 0 when no length was obtained
// (each failing step is logged).
double init_file(const std::string& path);

// The title of the updater's message boxes that name none: the program's name as its windows
// show it ("appname" of cfg.ini's [info] in a Chinese locale, else "appname_en"), the main
// program's name when cfg.ini has none.
std::string ProgramTitle();

// 1023 -> "1023B", 1536 -> "1.50KB", then MB, GB and TB with two decimals.
std::string FileSize2Str(double bytes);
