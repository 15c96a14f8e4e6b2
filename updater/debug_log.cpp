/*
 * Writes timestamped lines, tagged with the process id, to the updater's debug log, and formats
 * times and system error numbers for it.
 */
#include "updater/debug_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/proc/process.h"
#include "platform/sys/file_io.h"
#include "platform/text/codepage.h"
#include "updater/app_path.h"

std::string DebugLogTime() {
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  char buf[64];
  snprintf(buf, sizeof(buf), "%d/%d/%d %d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

void WriteDebugLog(const std::string& message) {
  std::string line = "【" + DebugLogTime() + "】 【" + std::to_string(GetCurrentProcessId()) + "】 " +
                     message + "\r\n";
  int fd = fileio::OpenForAppend(AppFile("debug.log"));
  if (fd < 0) return;
  // The UTF-8 line goes through UTF-16 into code page 936; characters it cannot hold are replaced
  // rather than failing the write.
  std::string bytes = codepage::Utf16ToCp936(codepage::Utf8ToUtf16(line, codepage::Invalid::Replace),
                                             codepage::Invalid::Replace);
  fileio::WriteAll(fd, bytes.data(), bytes.size());
  fileio::Close(fd);
}

std::string ErrorText(int errnum) {
  char buf[256];
  // The returned pointer may point into buf or to a static text; either way it is copied into the
  // string before buf goes out of scope.
  return strerror_r(errnum, buf, sizeof(buf));
}
