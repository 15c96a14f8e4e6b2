// What the log says of the requests refused to a browser's pages: bridge calls from sites other
// than the start page's, windows and downloads. Each is logged once per page (a window once, a
// download once, a call once for each calling site and name), and a browser's pages share one budget: after a browser's
// first kLinesPerBrowser lines, its other refusals are counted, and at most one line per
// kSummaryPeriodMs says how many were left out. So a page that loads itself without end writes a
// few dozen lines a minute at most. Texts from pages are quoted cut (LogQuote).
//
// A page is a document loaded into a browser's main frame from one address: a change of address
// within the document (history.pushState) keeps the page, a load from another address starts a
// new one. UI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/browser/browser.h"

class RefusalLog {
 public:
  static constexpr size_t kLinesPerBrowser = 32;
  static constexpr uint64_t kSummaryPeriodMs = 60000;
  using Clock = std::function<uint64_t()>;  // milliseconds

  explicit RefusalLog(Clock clock = nullptr);

  // A browser's main frame loaded an address.
  void PageLoaded(int browserId, const std::string& url);
  // The browser closed.
  void Forget(int browserId);
  // A window refused to a page of the browser (null: a page of no browser) for `reason` (936).
  void Window(const browser::BrowserPtr& b, const std::string& targetUrl, const char* reason);
  // A bridge call refused to a page of the browser.
  void Call(const browser::BrowserPtr& b, const browser::PageCall& call);
  // A download refused to a page of the browser.
  void Download(const browser::BrowserPtr& b, const std::string& url);

 private:
  struct Refusals {
    std::string page;             // the page's address
    bool window = false;          // a refused window was logged for the page
    bool download = false;        // a refused download was logged for the page
    std::set<std::string> calls;  // refused calls logged for the page, as origin and name
    size_t lines = 0;             // lines of the browser's budget written
    uint64_t leftOut = 0;         // refusals past the budget since the last line
    bool summarized = false;
    uint64_t summaryMs = 0;       // when that line was written
  };
  Refusals& Of(const browser::BrowserPtr& b);
  // True when a line of the budget may be written; past the budget, counts the refusal and
  // writes the line of how many were left out when it is time.
  bool Spend(Refusals& r);

  Clock clock_;
  std::map<int, Refusals> browsers_;  // by browser identifier (0: no browser)
};
