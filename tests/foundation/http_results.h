// A window of the test thread that keeps every HttpResult sent to it, and the request pool that
// start-up makes.
#pragma once
#include <cstdlib>
#include <vector>

#include "foundation/app_context.h"
#include "foundation/http_request.h"
#include "foundation/thread_pool.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"

class ResultWindow {
 public:
  ResultWindow() {
    hwnd_ = CreateMessageWindow([this](HWND, UINT msg, WPARAM, LPARAM lp) -> LRESULT {
      if (msg != WM_COPYDATA) return 0;
      HttpResult r;
      if (!GetCopyDataPayload(reinterpret_cast<const COPYDATASTRUCT*>(lp), r)) return 0;
      results_.push_back(r);
      return 1;
    });
  }
  ~ResultWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  std::vector<HttpResult>& results() { return results_; }
  // Serves messages until n results arrived (a hang guard, not a timing).
  bool WaitResults(size_t n, uint64_t timeoutMs = 60000) {
    uint64_t end = MonotonicMs() + timeoutMs;
    while (results_.size() < n && MonotonicMs() < end) {
      PumpMessages();
      if (results_.size() < n) WaitMessage(50);
    }
    return results_.size() >= n;
  }

 private:
  HWND hwnd_ = 0;
  std::vector<HttpResult> results_;
};

// Loopback requests never go through a proxy of the environment; the request pool of the
// process is made as start-up makes it and lives until the process ends.
inline void PrepareRequests(int threads = 4) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  if (!GetAppContext()->pRequestPool) GetAppContext()->pRequestPool = new CThreadPoolEx(threads);
}
