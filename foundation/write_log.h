// The log writer: one code page 936 line per call in log/zorvane.log of the program folder.
#pragma once
#include <cstdarg>
#include <string>

// printf-style; every "%s" argument is a narrow code page 936 text.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FormatStringV(std::string& out, const char* format, va_list args);
void FormatString(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Opens the log file under `dir` (created when missing); false when it cannot be opened, after
// which lines go to the standard error stream without prefix. Used by InitAppContext.
bool OpenLogFile(const std::string& logDir);
void CloseLogFile();
