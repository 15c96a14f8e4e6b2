/*
 * Text formatting, code page 936 conversion, local-time stamps, splitting, "/"-joined path
 * handling and descriptor-based file output for the logging library. Each function works only on
 * its own arguments. FormatA and FormatW share one grow-and-retry loop, and TimeText and
 * FileNameTimeSuffix share one clock read. Wide text reaches code page 936 through UTF-16, with
 * supplementary characters carried as surrogate pairs in both directions. File handles are plain
 * descriptors: OpenAppendFile yields one, and WriteAndFlush and CloseFile skip any negative value.
 */
#include "foundation/kivo/kivo_support.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "platform/proc/process.h"
#include "platform/sys/file_io.h"
#include "platform/text/codepage.h"

namespace KivoUtil {

namespace {

constexpr size_t kFirstFormatBuffer = 1024;

// One loop for both widths: grow to the reported length + 1, or double when the formatter only
// reports an error (vswprintf does that for a buffer that is too small).
template <typename Ch, typename Fn>
int FormatInto(std::basic_string<Ch>& out, const Ch* format, va_list args, Fn formatter) {
  out.clear();
  if (!format) return -1;
  std::vector<Ch> buf(kFirstFormatBuffer);
  for (;;) {
    va_list copy;
    // Each formatter call consumes its va_list, so every attempt gets a fresh copy, and args
    // itself is never handed to a formatter.
    va_copy(copy, args);
    int n = formatter(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
      out.assign(buf.data(), static_cast<size_t>(n));
      return n;
    }
    // vsnprintf reports the needed length, so 1500 gives a 1501-character buffer and a second call
    // that fits. vswprintf reports -1, so 1024 doubles to 2048, 4096 and on until the output fits
    // or the size passes kMaxFormatBuffer.
    size_t next = n >= 0 ? static_cast<size_t>(n) + 1 : buf.size() * 2;
    if (next > kMaxFormatBuffer) return -1;
    buf.assign(next, 0);
  }
}

struct LocalTime {
  unsigned year, month, day, hour, minute, second, millisecond;
};

LocalTime Now() {
  auto now = std::chrono::system_clock::now();
  time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is negative for times before the epoch; the return adds 1000 back in that case.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm t {};
  // localtime_r fills this caller-owned struct rather than a shared static one.
  localtime_r(&seconds, &t);
  return {static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
          static_cast<unsigned>(t.tm_hour),        static_cast<unsigned>(t.tm_min),     static_cast<unsigned>(t.tm_sec),
          static_cast<unsigned>(ms < 0 ? ms + 1000 : ms)};
}

}  // namespace

int FormatA(std::string& out, const char* format, va_list args) {
  return FormatInto<char>(out, format, args, vsnprintf);
}

int FormatW(std::wstring& out, const wchar_t* format, va_list args) {
  return FormatInto<wchar_t>(out, format, args, vswprintf);
}

std::string WideToAcpText(const std::wstring& text) {
  std::u16string utf16;
  utf16.reserve(text.size());
  for (wchar_t wc : text) {
    auto c = static_cast<uint32_t>(wc);
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D then 0xDE00. Lone surrogate values and values past 0x10FFFF become '?'.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      utf16 += static_cast<char16_t>(0xD800 + (c >> 10));
      utf16 += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      utf16 += u'?';
    } else {
      utf16 += static_cast<char16_t>(c);
    }
  }
  return codepage::Utf16ToCp936(utf16, codepage::Invalid::Replace);
}

std::wstring AcpTextToWide(const std::string& text) {
  std::u16string utf16 = codepage::Cp936ToUtf16(text, codepage::Invalid::Replace);
  std::wstring out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t c = utf16[i];
    // A high surrogate directly followed by a low one is joined back into one code point; an
    // unpaired surrogate is copied unchanged.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string TimeText(bool withMilliseconds) {
  LocalTime t = Now();
  char text[64];
  if (withMilliseconds)
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day, t.hour, t.minute,
             t.second, t.millisecond);
  else
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string FileNameTimeSuffix(bool binary) {
  LocalTime t = Now();
  char text[64];
  snprintf(text, sizeof text, "_%04u%02u%02u_%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return std::string(text) + (binary ? ".bl" : ".log");
}

int SplitText(const std::string& text, const std::string& separator, std::vector<std::string>& pieces) {
  pieces.clear();
  if (text.empty() || separator.empty()) return 0;
  int found = 0;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    size_t end = at == std::string::npos ? text.size() : at;
    // Empty pieces are skipped but their separators are still counted: "a||b" with "|" gives "a"
    // and "b" and returns 2.
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (at == std::string::npos) break;
    ++found;
    start = at + separator.size();
  }
  // With no separator the loop has pushed the whole text as the one piece, so 1 is reported.
  return found == 0 ? 1 : found;
}

std::string GetModuleDir() { return ::GetModuleDir(); }

std::string DirOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string FileOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CombinePath(const std::string& folder, const std::string& file) {
  // A leading '/' makes file absolute and folder is ignored; a folder that already ends in '/'
  // gets no second one.
  if (!file.empty() && file[0] == '/') return file;
  if (folder.empty()) return file;
  if (file.empty()) return folder;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

bool FileOrDirExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

bool IsBareFileName(const std::string& path) { return path.find_first_of(":\\/") == std::string::npos; }

bool EnsureDir(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  // Creation errors are ignored and is_directory decides, so a folder that already existed also
  // yields true.
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

int OpenAppendFile(const std::string& path, bool truncate) {
  int fd = fileio::OpenForAppend(path);
  if (fd < 0) return kInvalidHandle;
  if (truncate) {
    std::error_code ec;
    // Truncation is done by path after the open, so a file the open just created can be resized; a
    // failed resize still returns the descriptor.
    std::filesystem::resize_file(path, 0, ec);
  }
  return fd;
}

bool WriteAndFlush(int handle, const void* bytes, size_t length) {
  return IsValidHandle(handle) && fileio::WriteAll(handle, bytes, length);
}

void CloseFile(int handle) {
  if (IsValidHandle(handle)) fileio::Close(handle);
}

bool IsValidHandle(int handle) { return handle >= 0; }

}  // namespace KivoUtil
