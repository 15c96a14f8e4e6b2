// Whether a program runs from a given place: a process whose executable has the given file name
// and which runs (or has mapped) the file at the given full path. Names and paths compare
// without regard to ASCII letter case.
#pragma once
#include <string>

#include "platform/proc/process.h"

class cls_CheckProc {
 public:
  // True when a running process named `exeFile` has `exePath` among its modules. Every process of
  // that name counts, so a copy of the program running from another folder does not hide it.
  bool ExistprocEx(const std::string& exeFile, const std::string& exePath) const;
  // The process id ExistprocEx found, 0 when there is none; never `except` (a program asking
  // about others of its own kind).
  pid_t FindProc(const std::string& exeFile, const std::string& exePath, pid_t except = 0) const;
  // True when one of the process's modules (its executable, its mapped files) is `path`.
  bool ProcessHasModule(pid_t pid, const std::string& path) const;
};
