// The log writer of the fuzzed code: lines are dropped, so a run does not fill a disk, and no log
// file is ever opened.
#include "foundation/write_log.h"

void WriteLog(const char*, ...) {}
bool OpenLogFile(const std::string&) { return false; }
void CloseLogFile() {}
