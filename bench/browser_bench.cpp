// Browser benchmark: the browser control in a window, showing pages served on loopback. Printed:
// the time from the engine's start to the first page picture on the screen; the delay from a
// change of the page to its pixels in the window (p50, p99), beside the delay to the picture's
// arrival in the program as the reference (the rest is the window's own drawing); the picture
// rate while the page animates, beside the rate the engine sends. It needs an X display (run it
// under xvfb-run); it measures and never fails on a timing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "platform/ui/native_window.h"
#include "platform/ui/window_impl_base.h"
#include "shell/cef/browser_messages.h"
#include "shell/cef/cef_webkit_ui.h"
#include "tests/foundation/temp_dir.h"
#include "tests/platform/browser/page_server.h"

namespace {

// Default limit for PumpUntil: 60000 ms, one minute, before a wait gives up and returns false.
constexpr uint32_t kHangMs = 60000;

// A 1000x700 window whose only control is a CEFWebkitBrowser named web. Measure writes it to
// bench.xml in a temporary folder, and BenchWindow answers that class with a CountingWebkit.
const char kSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="1000,700"><VerticalLayout><CEFWebkitBrowser name="web"/></VerticalLayout></Window>)";

// A full-window colour, a colour switch on request, and an animation on request.
const char kPage[] = R"(<html><body style="margin:0;background:#00c000">
<div id="box" style="position:absolute;left:0;top:300px;width:100px;height:100px;background:#ff0000"></div>
<script>
var running = false, x = 0;
function step() { if (!running) return; x = (x + 7) % 800; document.getElementById('box').style.left = x + 'px';
  requestAnimationFrame(step); }
function animate(on) { running = on; if (on) requestAnimationFrame(step); }
</script></body></html>)";

// Counts the pictures the engine hands over.
class CountingWebkit : public CCEFWebkitUI {
 public:
  using CCEFWebkitUI::CCEFWebkitUI;
  // The count, the monotonic time and the frame are recorded before the base class draws it, so
  // lastPictureMs marks the picture's arrival in the program and not its drawing.
  void OnBrowserPaint(const browser::BrowserPtr& b, const browser::PaintFramePtr& frame) override {
    ++pictures;
    lastPictureMs = MonotonicMs();
    lastPicture = frame;
    CCEFWebkitUI::OnBrowserPaint(b, frame);
  }
  // Counts every frame since creation. Measure snapshots it before each change and before the
  // animation window and works with differences.
  int pictures = 0;
  uint64_t lastPictureMs = 0;
  browser::PaintFramePtr lastPicture;
};

// Loads the skin from the file path in m_skin, gives the skin's browser control a CountingWebkit,
// and opens m_url in it.
class BenchWindow : public WindowImplBase {
 public:
  BenchWindow(std::string skin, std::string url) : m_skin(std::move(skin)), m_url(std::move(url)) {}
  const char16_t* GetWindowClassName() const override { return u"BenchWnd"; }
  CDuiString GetSkinFile() override { return CDuiString(codepage::Utf8ToUtf16(m_skin)); }
  // Returns nullptr for every other class. The skin holds one CEFWebkitBrowser, so web is set
  // once.
  CControlUI* CreateControl(const char16_t* cls) override {
    if (CDuiString(cls) != u"CEFWebkitBrowser") return nullptr;
    web = new CountingWebkit(m_hWnd);
    return web;
  }
  // web is dereferenced here, so the skin must contain the CEFWebkitBrowser control.
  void InitWindow() override { web->CreateBrowser(CDuiString(codepage::Utf8ToUtf16(m_url))); }
  // bHandled stays FALSE so the base class still processes each message. The created message's
  // wParam selects the browser that ShownBrowser later returns. closed lets Measure wait for the
  // close before the engine shuts down.
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    bHandled = FALSE;
    if (msg == WM_BROWSER_LOAD_START || msg == WM_BROWSER_LOAD_END || msg == WM_BROWSER_NAVIGATE ||
        msg == WM_BROWSER_TITLE)
      TakeBrowserText(lParam);
    if (msg == WM_BROWSER_CREATED) web->SelectBrowser(static_cast<int>(wParam));
    if (msg == WM_BROWSER_CLOSED) closed = true;
    return 0;
  }
  CountingWebkit* web = nullptr;
  bool closed = false;

 private:
  std::string m_skin, m_url;
};

// The condition is checked before each pump, so one that is already true returns true without
// pumping. It returns false on the deadline or when PumpOnce reports it cannot continue.
bool PumpUntil(const std::function<bool()>& cond, uint32_t timeoutMs = kHangMs) {
  uint64_t end = MonotonicMs() + timeoutMs;
  while (!cond()) {
    if (MonotonicMs() > end) return false;
    int code;
    if (!ui::PumpOnce(1, &code)) return false;
  }
  return true;
}

// Captures a 1x1 rectangle offset from the window's top left. A window at (10,20) with x=500,
// y=100 reads the rectangle (510,120)-(511,121). An empty capture gives 0, which Near treats as
// black.
uint32_t ScreenPixel(HWND w, int x, int y) {
  RECT wr;
  ui::GetWindowRect(w, &wr);
  std::vector<uint32_t> px;
  ui::CaptureScreen(RECT{wr.left + x, wr.top + y, wr.left + x + 1, wr.top + y + 1}, &px);
  return px.empty() ? 0 : px[0];
}

// Compares only the low three bytes (shifts 0, 8 and 16), each within 40. For example, 0x10B020
// against 0x00C000 differs by 16, 16 and 32, so it is near; the top byte is ignored.
bool Near(uint32_t a, uint32_t b) {
  for (int s = 0; s <= 16; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 40) return false;
  return true;
}

// Takes v by value so the caller's order is kept, and picks a rounded nearest rank. With 60
// values, p=0.99 gives 0.99*59+0.5=58.91, so index 58; p=0.5 gives index 30. Empty gives 0, which
// main reads as no picture timing.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// startToScreenMs stays -1 when the first page never reached the screen. toPicture can hold fewer
// entries than toScreen.
struct Run {
  double startToScreenMs = -1;
  std::vector<double> toPicture, toScreen;
  double engineFps = 0, shownFps = 0;
};

Run Measure(int changes) {
  Run run;
  TempDir dir;
  pagetest::PageServer server;
  server.Add("/", kPage);
  std::ofstream(dir.File("bench.xml")) << kSkin;
  // Taken before browser::Initialize, so the start figure includes the engine's own start.
  uint64_t t0 = MonotonicMs();
  browser::Settings s;
  s.cachePath = dir.File("cachedata");
  std::string error;
  if (!browser::Initialize(s, nullptr, &error)) {
    fprintf(stderr, "engine: %s\n", error.c_str());
    return run;
  }
  {
    // The window lives in this block so it is destroyed before browser::Shutdown.
    BenchWindow window(dir.File("bench.xml"), server.Url("/"));
    if (!window.Create(0, u"bench", WS_VISIBLE, 0, 0, 0, 1000, 700)) return run;
    window.ShowWindow(true, false);
    // The first page is on screen once the pixel at (500,100) shows the page's #00c000 background.
    if (PumpUntil([&] { return Near(ScreenPixel(window, 500, 100), 0x00C000); }))
      run.startToScreenMs = static_cast<double>(MonotonicMs() - t0);
    else
      fprintf(stderr, "pictures %d, screen %06x, visible %d\n", window.web->pictures, ScreenPixel(window, 500, 100),
              ui::IsWindowVisible(window));

    // Page changes: the picture's arrival and the pixels on the screen.
    const uint32_t colours[2] = {0x0000FF, 0x00C000};
    // Changes alternate blue and green, starting with blue because the page starts green, so every
    // change differs from what is shown. snprintf turns 0x0000FF into '#0000ff'.
    for (int i = 0; i < changes; ++i) {
      uint32_t want = colours[i % 2];
      char js[96];
      snprintf(js, sizeof js, "document.body.style.background = '#%06x'", want);
      // Snapshot taken so only frames that arrive after this change are looked at.
      int picturesBefore = window.web->pictures;
      uint64_t start = MonotonicMs();
      window.web->ShownBrowser()->ExecuteJavaScript(js);
      uint64_t pictureAt = 0;
      // pictureAt is taken once: from the arrival time of the first new frame whose pixel at row
      // 100, column 500 (index 100*width+500, top byte masked) matches. If the screen matches
      // before such a frame is seen, no picture figure is kept for this change.
      bool shown = PumpUntil([&] {
        if (!pictureAt && window.web->pictures > picturesBefore && window.web->lastPicture &&
            Near(window.web->lastPicture->pixels[100 * window.web->lastPicture->width + 500] & 0xFFFFFF, want))
          pictureAt = window.web->lastPictureMs;
        return Near(ScreenPixel(window, 500, 100), want);
      });
      // A change that never reaches the screen ends the series, and the remaining changes are
      // skipped.
      if (!shown) break;
      uint64_t screenAt = MonotonicMs();
      if (pictureAt) run.toPicture.push_back(static_cast<double>(pictureAt - start));
      run.toScreen.push_back(static_cast<double>(screenAt - start));
    }

    // Animation: pictures the engine sent and pictures drawn, over three seconds.
    window.web->ShownBrowser()->ExecuteJavaScript("animate(true)");
    // The condition is never true, so this pumps for the full 500 ms and lets the animation settle
    // before counting.
    PumpUntil([] { return false; }, 500);
    int pictures0 = window.web->pictures;
    // drawn counts changes of LastDrawnPictureMs between pumps. Two draws within one pump count as
    // one.
    uint64_t drawn = 0, lastDrawn = window.web->LastDrawnPictureMs();
    uint64_t begin = MonotonicMs();
    PumpUntil([&] {
      if (window.web->LastDrawnPictureMs() != lastDrawn) {
        ++drawn;
        lastDrawn = window.web->LastDrawnPictureMs();
      }
      return MonotonicMs() - begin >= 3000;
    });
    // Uses the measured elapsed time, at least 3 s, rather than the nominal three seconds.
    double seconds = static_cast<double>(MonotonicMs() - begin) / 1000.0;
    run.engineFps = (window.web->pictures - pictures0) / seconds;
    run.shownFps = drawn / seconds;
    window.web->ShownBrowser()->ExecuteJavaScript("animate(false)");
    window.web->CloseAllBrowsers();
    // Waits for WM_BROWSER_CLOSED so the browsers are gone before the window and the engine are
    // torn down.
    PumpUntil([&] { return window.closed; });
  }
  browser::Shutdown();
  return run;
}

// Prints min, median and max over the runs. The median is v[n/2], the upper middle for an even
// count; with 3 runs it is index 1.
void Triple(const char* what, std::vector<double> v, const char* unit) {
  if (v.empty()) {
    printf("  %-44s (none)\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  printf("  %-44s min %7.1f  median %7.1f  max %7.1f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
}

}  // namespace

// Flags are read with their value. A flag in the last position has no value and is ignored, and a
// non-numeric value gives 0.
int main(int argc, char** argv) {
  int runs = 3, changes = 60;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--runs") runs = atoi(argv[++i]);
    else if (std::string(argv[i]) == "--changes") changes = atoi(argv[++i]);
  }
  // Only the DISPLAY variable is checked, and the program returns 2 before any run.
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "browser_bench needs an X display (run it under xvfb-run)\n");
    return 2;
  }
  std::vector<double> start, p50Picture, p99Picture, p50Screen, p99Screen, ratio50, engineFps, shownFps;
  for (int r = 0; r < runs; ++r) {
    Run run = Measure(changes);
    // A run without a first picture is left out of every column.
    if (run.startToScreenMs < 0) {
      fprintf(stderr, "run %d: no picture on the screen\n", r + 1);
      continue;
    }
    start.push_back(run.startToScreenMs);
    p50Picture.push_back(Percentile(run.toPicture, 0.5));
    p99Picture.push_back(Percentile(run.toPicture, 0.99));
    p50Screen.push_back(Percentile(run.toScreen, 0.5));
    p99Screen.push_back(Percentile(run.toScreen, 0.99));
    // A 0 p50 means no picture timings were caught, so that run adds no ratio.
    if (p50Picture.back() > 0) ratio50.push_back(p50Screen.back() / p50Picture.back());
    engineFps.push_back(run.engineFps);
    shownFps.push_back(run.shownFps);
  }
  printf("browser control, %d runs, %d page changes each:\n", runs, changes);
  Triple("engine start to first page pixels", start, "ms");
  Triple("page change to picture in the program p50", p50Picture, "ms (reference)");
  Triple("page change to picture in the program p99", p99Picture, "ms (reference)");
  Triple("page change to pixels in the window p50", p50Screen, "ms");
  Triple("page change to pixels in the window p99", p99Screen, "ms");
  Triple("ratio window / program (p50)", ratio50, "");
  Triple("animation: pictures the engine sent", engineFps, "per s (reference)");
  Triple("animation: pictures drawn in the window", shownFps, "per s");
  return 0;
}
