#include "foundation/write_log.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/app_context.h"
#include "platform/sys/file_attributes.h"
#include "platform/sys/file_io.h"

void FormatStringV(std::string& out, const char* format, va_list args) {
  std::vector<char> buf(1024);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (needed < 0) {
      // A formatter error would repeat at every size.
      out.clear();
      return;
    }
    if (static_cast<size_t>(needed) < buf.size()) {
      out.assign(buf.data(), static_cast<size_t>(needed));
      return;
    }
    buf.resize(static_cast<size_t>(needed) + 1);
  }
}

bool OpenLogFile(const std::string& logDir) {
  AppContext* ctx = GetAppContext();
  std::string dir = logDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (GetFileAttributes(dir) == INVALID_FILE_ATTRIBUTES) CreatePrivateDirectory(dir);
  // Each line is one append at the end of the file, so lines of other threads and processes
  // never overwrite each other.
  int fd = fileio::OpenForAppend(dir + "zorvane.log");
  ctx->hLogFile = fd >= 0 ? fd : kInvalidFileHandle;
  return fd >= 0;
}

void CloseLogFile() {
  AppContext* ctx = GetAppContext();
  if (ctx->hLogFile > 0) fileio::Close(ctx->hLogFile);
  ctx->hLogFile = 0;
}

void WriteLog(const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  FormatStringV(message, format, args);
  va_end(args);
  if (message.size() < 2 || message.compare(message.size() - 2, 2, "\r\n") != 0) message += "\r\n";

  int fd = GetAppContext()->hLogFile;
  if (fd <= 0) {
    // No log file: the message goes to the debug output, without the time prefix.
    fileio::WriteAll(2, message.data(), message.size());
    return;
  }
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  std::string line;
  FormatString(line, "【%02d:%02d:%02d - %02d:%02d:%02d】", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
               t.tm_min, t.tm_sec);
  line += message;
  fileio::WriteAll(fd, line.data(), line.size());
}

void FormatString(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatStringV(out, format, args);
  va_end(args);
}
