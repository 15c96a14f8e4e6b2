// Collects the core's diagnostics while a test runs.
#pragma once
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "player/core/core_log.h"

class LogCapture {
 public:
  LogCapture() { core_log_set_sink(&LogCapture::Sink, this); }
  ~LogCapture() { core_log_set_sink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int Count(const std::string& text) {
    auto lines = Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }
  bool Has(const std::string& text) { return Count(text) > 0; }

 private:
  static void Sink(const char* text, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};
