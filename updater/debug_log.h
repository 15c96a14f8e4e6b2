// The updater's "debug.log" in the program folder: one line per call,
//   "【" date and time "】 【" process id "】 " message CR LF
// in code page 936, appended whole (a launcher and its worker may write at the same moment).
// The file is opened for each line and never truncated; a line that cannot be written is lost.
#pragma once
#include <string>

void WriteDebugLog(const std::string& message);
// The local date and time as the log shows them: year/month/day hour:minutes:seconds, month, day
// and hour without a leading zero.
std::string DebugLogTime();
// The text of a system error number, for the "错误号" lines of the updater's steps.
std::string ErrorText(int errnum);
