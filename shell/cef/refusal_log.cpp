#include "shell/cef/refusal_log.h"

#include "foundation/write_log.h"
#include "platform/sys/tick.h"

RefusalLog::RefusalLog(Clock clock) : clock_(clock ? std::move(clock) : Clock([] { return MonotonicMs(); })) {}

void RefusalLog::PageLoaded(int browserId, const std::string& url) {
  Refusals& r = browsers_[browserId];
  if (r.page == url) return;
  r.page = url;
  r.window = false;
  r.download = false;
  r.calls.clear();
}

void RefusalLog::Forget(int browserId) { browsers_.erase(browserId); }

RefusalLog::Refusals& RefusalLog::Of(const browser::BrowserPtr& b) {
  auto [it, added] = browsers_.try_emplace(b ? b->GetIdentifier() : 0);
  if (added && b) it->second.page = b->GetMainFrameURL();
  return it->second;
}

bool RefusalLog::Spend(Refusals& r) {
  if (r.lines < kLinesPerBrowser) {
    ++r.lines;
    return true;
  }
  ++r.leftOut;
  const uint64_t now = clock_();
  if (r.summarized && now - r.summaryMs < kSummaryPeriodMs) return false;
  WriteLog("页面调用被拒绝过多，%llu次未记录，此浏览器每分钟至多再记录一行 页面:%s",
           static_cast<unsigned long long>(r.leftOut), LogQuote(r.page).c_str());
  r.leftOut = 0;
  r.summarized = true;
  r.summaryMs = now;
  return false;
}

// What was logged for the page is neither logged nor counted again; past the budget every other
// refusal counts, and is not remembered (ever new names or sites take no memory).
void RefusalLog::Window(const browser::BrowserPtr& b, const std::string& targetUrl, const char* reason) {
  Refusals& r = Of(b);
  if (r.window || !Spend(r)) return;
  r.window = true;
  WriteLog("拒绝打开新窗口(%s):%s 页面:%s", reason, LogQuote(targetUrl).c_str(), LogQuote(r.page).c_str());
}

void RefusalLog::Call(const browser::BrowserPtr& b, const browser::PageCall& call) {
  Refusals& r = Of(b);
  std::string key = call.origin + " " + call.name;
  if (r.calls.count(key) || !Spend(r)) return;
  r.calls.insert(std::move(key));
  WriteLog("拒绝页面调用:%s 来源:%s", LogQuote(call.name).c_str(), LogQuote(call.origin).c_str());
}

void RefusalLog::Download(const browser::BrowserPtr& b, const std::string& url) {
  Refusals& r = Of(b);
  if (r.download || !Spend(r)) return;
  r.download = true;
  WriteLog("拒绝下载:%s 页面:%s", LogQuote(url).c_str(), LogQuote(r.page).c_str());
}
