// The log writer of the fuzzed code: lines are dropped, so a run does not fill a disk.
#include "foundation/write_log.h"

void WriteLog(const char*, ...) {}
