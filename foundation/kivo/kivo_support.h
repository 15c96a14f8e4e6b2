// Narrow-text, path, time and file helpers of the KivoUtil logging library. Narrow texts are
// code page 936 (the program's ANSI code page); wide texts are wchar_t, the type printf-style
// wide formats work with. Paths join with "/". All functions are safe to call from any thread.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

namespace KivoUtil {

// The largest buffer a format may grow to; a formatter that still fails gives up there.
constexpr size_t kMaxFormatBuffer = 1 << 20;

// printf-style into `out`; the result is the formatted length, or -1 (and `out` empty) when the
// formatter keeps failing (an argument it cannot convert, or more than kMaxFormatBuffer).
int FormatA(std::string& out, const char* format, va_list args);
int FormatW(std::wstring& out, const wchar_t* format, va_list args);

// Unrepresentable characters become '?'.
std::string WideToAcpText(const std::wstring& text);
std::wstring AcpTextToWide(const std::string& text);

// Equal after lowering the ASCII letters of both texts.
bool EqualsNoCase(const std::string& a, const std::string& b);

// Local time now: "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD hh:mm:ss.mmm".
std::string TimeText(bool withMilliseconds);
// Local time now as "_YYYYMMDD_hhmmss", then ".bl" (binary) or ".log".
std::string FileNameTimeSuffix(bool binary);

// Splits at every occurrence of `separator`, leaving out empty pieces. The result is the number
// of occurrences, 1 when there is none (the whole text is then the one piece), 0 for an empty
// text or separator.
int SplitText(const std::string& text, const std::string& separator, std::vector<std::string>& pieces);

// The running program's folder, without a trailing "/".
std::string GetModuleDir();
// The text before / after the last "/" (all of it when there is none).
std::string DirOfPath(const std::string& path);
std::string FileOfPath(const std::string& path);
// `file` when it is absolute, else `folder` + "/" + `file`.
std::string CombinePath(const std::string& folder, const std::string& file);
bool FileOrDirExists(const std::string& path);
// None of ":", "\" and "/" occurs.
bool IsBareFileName(const std::string& path);
// The folder exists already or was created together with its missing parents.
bool EnsureDir(const std::string& folder);

// Log file handles: descriptors, kInvalidHandle when none.
constexpr int kInvalidHandle = -1;
// Opened for appending, created when missing; emptied first when `truncate` is set.
int OpenAppendFile(const std::string& path, bool truncate);
// Writes every byte; each write goes straight to the system, nothing stays buffered here.
bool WriteAndFlush(int handle, const void* bytes, size_t length);
void CloseFile(int handle);
bool IsValidHandle(int handle);

}  // namespace KivoUtil
