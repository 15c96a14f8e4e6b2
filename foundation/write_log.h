// The log writer: one code page 936 line per call in log/zorvane.log of the program folder.
#pragma once
#include <cstdarg>
#include <string>

// The longest line WriteLog writes, its time prefix aside; a longer one is cut, marked as cut.
constexpr size_t kMaxLogLineBytes = 8192;
// The most of one outside text (a page's address, a name a page gave) that a line quotes.
constexpr size_t kMaxLogQuoteBytes = 256;

// printf-style; every "%s" argument is a narrow code page 936 text.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An outside UTF-8 text as a log line quotes it: code page 936, control characters as '?', cut
// after kMaxLogQuoteBytes (at a character's end) and then marked as cut.
std::string LogQuote(const std::string& utf8);
void FormatStringV(std::string& out, const char* format, va_list args);
void FormatString(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Opens the log file under `dir` (created when missing); false when it cannot be opened, after
// which lines go to the standard error stream without prefix. Used by InitAppContext.
bool OpenLogFile(const std::string& logDir);
void CloseLogFile();
