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

// The programs of the program folder (the original's Zorvane.exe and zorvane_update.exe).
constexpr char kMainProgramName[] = "Zorvane";
constexpr char kUpdaterProgramName[] = "zorvane_update";
