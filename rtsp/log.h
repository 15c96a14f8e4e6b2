// Diagnostics of the RTSP library go through one hook so that the host routes them.
#pragma once

namespace zvrtsp {

enum LogLevel { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3 };

// Receives one line (no trailing newline). Called on the thread that logs.
typedef void (*LogSink)(void* user, int level, const char* line);

// Installs the hook (NULL: lines are dropped). Not meant to be changed while clients run.
void SetLogSink(LogSink sink, void* user);
void Log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zvrtsp
