#include "player/core/core_thread.h"

#include <atomic>
#include <system_error>

namespace {
thread_local bool t_coreThread = false;
std::atomic<int> g_failNext{0};
}  // namespace

bool core_start_thread(std::thread& thread, std::function<void()> body) {
  if (thread.joinable()) return false;
  int fail = g_failNext.load();
  while (fail > 0) {
    if (g_failNext.compare_exchange_weak(fail, fail - 1)) return false;
  }
  try {
    thread = std::thread([body = std::move(body)] {
      t_coreThread = true;
      body();
    });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool core_on_core_thread() { return t_coreThread; }

void core_thread_fail_next(int count) { g_failNext.store(count); }
