/*
 * Routes formatted log lines to a single host-installed callback held in atomics; with no
 * callback, Log returns before formatting.
 */
#include "rtsp/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace zvrtsp {
namespace {
std::atomic<LogSink> g_sink{nullptr};
std::atomic<void*> g_user{nullptr};
}  // namespace

void SetLogSink(LogSink sink, void* user) {
  g_user.store(user);
  g_sink.store(sink);
}

void Log(int level, const char* fmt, ...) {
  LogSink sink = g_sink.load();
  if (!sink) return;
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  // Lines longer than 1023 characters are cut.
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  sink(g_user.load(), level, line);
}

}  // namespace zvrtsp
