#include "foundation/write_log.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/app_context.h"
#include "foundation/text_convert.h"
#include "platform/sys/file_attributes.h"
#include "platform/sys/file_io.h"

namespace {

// What follows a cut text: how long it was.
std::string CutMark(size_t fullBytes) {
  std::string mark;
  FormatString(mark, "…(截断,共%zu字节)", fullBytes);
  return mark;
}

// The length of the longest start of a code page 936 text that is at most `bound` bytes and ends
// at a character's end (a lead byte 0x81-0xFE takes the byte after it).
size_t Cp936Prefix(const std::string& text, size_t bound) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t step = c >= 0x81 && c <= 0xFE && i + 1 < text.size() ? 2 : 1;
    if (i + step > bound) break;
    i += step;
  }
  return i;
}

// The same for UTF-8 (a byte 10xxxxxx continues the character before it).
size_t Utf8Prefix(const std::string& text, size_t bound) {
  if (text.size() <= bound) return text.size();
  size_t i = bound;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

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

// A line is formatted into a buffer of its bound: whatever the arguments hold, it takes no more.
void WriteLog(const char* format, ...) {
  std::string message(kMaxLogLineBytes + 1, '\0');
  va_list args;
  va_start(args, format);
  const int needed = vsnprintf(&message[0], message.size(), format, args);
  va_end(args);
  if (needed < 0) {
    message.clear();  // a formatter error writes an empty line
  } else if (static_cast<size_t>(needed) > kMaxLogLineBytes) {
    // The buffer holds the first kMaxLogLineBytes bytes and a zero, so a lead byte at the end
    // is seen to lack its second byte.
    message.resize(Cp936Prefix(message, kMaxLogLineBytes));
    message += CutMark(static_cast<size_t>(needed));
  } else {
    message.resize(static_cast<size_t>(needed));
  }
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

std::string LogQuote(const std::string& utf8) {
  const size_t keep = Utf8Prefix(utf8, kMaxLogQuoteBytes);
  // A 936 character is never longer than the UTF-8 one it comes from.
  std::string text = Utf8ToAnsi(utf8.substr(0, keep));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (keep < utf8.size()) text += CutMark(utf8.size());
  return text;
}
