/*
 * Formats log lines and hands each one to a sink that can be set, or to stderr while none is set.
 * The sink and its user pointer are swapped and called under one mutex.
 */
#include "player/core/core_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_sinkLock;
core_log_sink g_sink = nullptr;
void* g_sinkUser = nullptr;
}  // namespace

int core_vlog(const char* fmt, va_list args) {
  if (fmt == nullptr) return 0;
  char small[512];
  va_list copy;
  va_copy(copy, args);
  // Formats on a copy so that args stays usable for a second pass. A 600-byte result, for example,
  // is formatted again into a 601-byte string and then cut to 600.
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return 0;
  std::string text;
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
  }
  std::lock_guard<std::mutex> lock(g_sinkLock);
  if (g_sink != nullptr) {
    g_sink(text.c_str(), g_sinkUser);
  } else {
    fwrite(text.data(), 1, text.size(), stderr);
  }
  return n;
}

int core_log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = core_vlog(fmt, args);
  va_end(args);
  return n;
}

void core_log_set_sink(core_log_sink sink, void* user) {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  g_sink = sink;
  g_sinkUser = user;
}
