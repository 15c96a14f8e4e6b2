// The updater's program folder: every file it reads or writes ("debug.log", "ver.ini", "patch/",
// "tmpb.ini", the programs it starts) lies in it. Texts of the updater are UTF-8; files on disk
// hold code page 936 where the system's files do.
#pragma once
#include <string>

// The folder of the running executable, without the last slash, unless SetAppPath chose another
// (tests run the updater's parts against a folder of their own).
std::string AppPath();
void SetAppPath(const std::string& folder);
// AppPath() + "/" + name.
std::string AppFile(const std::string& name);

// The programs of the program folder and their working copies: the main program, the updater,
// the updater's working copy, the MD5 library and the library's copy that the updater loads.
constexpr char kMainProgramName[] = "Zorvane";
constexpr char kUpdaterProgramName[] = "zorvane_update";
constexpr char kWorkerProgramName[] = "zorvane_update.bin";
constexpr char kMd5LibraryName[] = "libCorbix.so";
constexpr char kMd5LibraryCopy[] = "libCorbix_bin.so";
