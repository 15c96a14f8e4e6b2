// Diagnostics of the streaming core: formatted lines to the standard error stream, or to a sink
// installed in its place (tests check the texts through it).
#pragma once
#include <stdarg.h>

#define ZV_EXPORT __attribute__((visibility("default")))

typedef void (*core_log_sink)(const char* text, void* user);

// Writes the formatted text (which carries its own line end) and returns the characters written.
int core_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int core_vlog(const char* fmt, va_list args);

// Installs a sink (NULL restores the standard error stream). Calls of the sink are serialised.
void core_log_set_sink(core_log_sink sink, void* user);
