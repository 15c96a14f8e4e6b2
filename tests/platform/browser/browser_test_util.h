// Helpers for tests that run the real engine: a loop that waits for a condition, an engine
// with a fresh profile per test, and a client that records what the engine reports.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "tests/foundation/temp_dir.h"

namespace browsertest {

// Long enough for a slow machine; reached only when something hangs.
constexpr uint32_t kHangMs = 60000;

// Runs this thread's messages until cond holds; false when the time is up.
inline bool PumpUntil(const std::function<bool()>& cond, uint32_t timeoutMs = kHangMs) {
  uint64_t end = MonotonicMs() + timeoutMs;
  while (!cond()) {
    if (MonotonicMs() > end) return false;
    WaitMessage(20);
    PumpMessages();
  }
  return true;
}

// Everything a browser's client heard, in order.
class Recorder : public browser::Client {
 public:
  struct Load {
    int browserId;
    std::string kind;  // "start", "end", "error"
    std::string url;
    bool mainFrame;
    int code;  // the HTTP status of an end, the error number of an error
  };

  void OnAfterCreated(const browser::BrowserPtr& b) override { created.push_back(b); }
  bool DoClose(const browser::BrowserPtr& b) override {
    doClose.push_back(b->GetIdentifier());
    return false;
  }
  void OnBeforeClose(const browser::BrowserPtr& b) override { closed.push_back(b->GetIdentifier()); }
  void OnTitleChange(const browser::BrowserPtr&, const std::string& t) override { titles.push_back(t); }
  void OnLoadStart(const browser::BrowserPtr& b, const browser::FrameInfo& f) override {
    loads.push_back({b->GetIdentifier(), "start", f.url, f.isMain, 0});
  }
  void OnLoadEnd(const browser::BrowserPtr& b, const browser::FrameInfo& f, int status) override {
    loads.push_back({b->GetIdentifier(), "end", f.url, f.isMain, status});
  }
  void OnLoadError(const browser::BrowserPtr& b, const browser::FrameInfo& f, int code, const std::string&,
                   const std::string& url) override {
    loads.push_back({b->GetIdentifier(), "error", url, f.isMain, code});
  }
  void OnBeforePopup(const browser::BrowserPtr&, const std::string& url, bool userGesture) override {
    popups.push_back(url);
    popupGestures.push_back(userGesture);
  }
  void OnContextMenu(const browser::BrowserPtr&, const browser::ContextMenuParams& p) override {
    menus.push_back(p);
  }
  void OnPageCall(const browser::BrowserPtr&, const browser::PageCall& c) override { calls.push_back(c); }
  void OnPaint(const browser::BrowserPtr&, const browser::PaintFramePtr& f) override {
    ++paints;
    picture = f;
  }
  void OnClipboardText(const browser::BrowserPtr&, const std::string& text) override { clipboard.push_back(text); }
  void OnDownloadRefused(const browser::BrowserPtr&, const std::string& url) override { downloads.push_back(url); }

  // The first main-frame load end of a URL, or -1.
  int EndStatus(const std::string& url) const {
    for (const Load& l : loads)
      if (l.kind == "end" && l.mainFrame && l.url == url) return l.code;
    return -1;
  }
  bool Has(const std::string& kind, const std::string& url) const {
    for (const Load& l : loads)
      if (l.kind == kind && l.url == url) return true;
    return false;
  }
  const browser::PageCall* Call(const std::string& name) const {
    for (const auto& c : calls)
      if (c.name == name) return &c;
    return nullptr;
  }
  // The pixel (0xRRGGBB) of the newest picture, or -1 outside it.
  long Pixel(int x, int y) const {
    if (!picture || x < 0 || y < 0 || x >= picture->width || y >= picture->height) return -1;
    return picture->pixels[static_cast<size_t>(y) * picture->width + x] & 0xFFFFFF;
  }

  std::vector<browser::BrowserPtr> created;
  std::vector<int> doClose, closed;
  std::vector<std::string> titles, popups;
  std::vector<bool> popupGestures;
  std::vector<Load> loads;
  std::vector<browser::ContextMenuParams> menus;
  std::vector<browser::PageCall> calls;
  int paints = 0;
  browser::PaintFramePtr picture;
  std::vector<std::string> clipboard, downloads;
};

// Colours from a compressed picture are near, not equal, to what the page drew.
inline bool Near(long rgb, long want, int tolerance = 40) {
  if (rgb < 0) return false;
  for (int shift = 0; shift <= 16; shift += 8) {
    int a = static_cast<int>((rgb >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

// The engine of one test, with a profile folder of its own.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartEngine()); }
  void TearDown() override { browser::Shutdown(); }

  bool StartEngine(std::shared_ptr<browser::App> app = nullptr) {
    settings.cachePath = profile.File("cachedata");
    settings.logFile = profile.File("cef.log");
    std::string error;
    bool ok = browser::Initialize(settings, std::move(app), &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // Opens a page and waits until it is created.
  browser::BrowserPtr Open(Recorder& client, std::shared_ptr<Recorder> keep, const std::string& url, int w = 640,
                           int h = 480) {
    int id = browser::CreateBrowser(keep, w, h, url);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(PumpUntil([&] {
      for (auto& b : client.created)
        if (b->GetIdentifier() == id) return true;
      return false;
    }));
    for (auto& b : client.created)
      if (b->GetIdentifier() == id) return b;
    return nullptr;
  }

  TempDir profile;
  browser::Settings settings;
};

}  // namespace browsertest
