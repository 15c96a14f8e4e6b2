// The browser control in a real window under Xvfb: the page's pixels where the control is, real
// X input reaching the page, the page following the window's size, the context menu and the
// developer tools, and what pages do with the desktop (clipboard, file chooser, keys and buttons).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/proc/process.h"
#include "platform/ui/controls.h"
#include "platform/ui/edit_controls.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window_impl_base.h"
#include "shell/cef/cef_client_app.h"
#include "shell/cef/cef_webkit_ui.h"
#include "tests/foundation/temp_dir.h"
#include "tests/platform/browser/browser_test_util.h"
#include "tests/platform/browser/page_server.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/shell/cef/recording_ops.h"

namespace {

using bridgetest::MainWindowScope;
using bridgetest::RecordingOps;
using pagetest::PageServer;

constexpr uint32_t kHangMs = 60000;

// The control sits 30 pixels from the window's left and 40 from its top.
const char kSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="800,600" caption="0,0,0,40">
  <VerticalLayout bkcolor="#FF303030">
    <Control height="40"/>
    <HorizontalLayout>
      <Control width="30"/>
      <CEFWebkitBrowser name="web" url="http://ignored.example/"/>
      <Control width="30"/>
    </HorizontalLayout>
    <Control height="20"/>
  </VerticalLayout>
</Window>)";
constexpr int kWebLeft = 30, kWebTop = 40;

const char kPage[] = R"(<html><head><title>Start</title></head>
<body style="margin:0;background:#ffffff">
<div id="block" style="position:absolute;left:50px;top:40px;width:120px;height:90px;background:#00c000"></div>
<a id="link" href="/other" style="position:absolute;left:300px;top:40px;font-size:40px">link</a>
<input id="text" style="position:absolute;left:50px;top:200px;width:300px;font-size:20px">
<script>
document.getElementById('block').onclick = function(e) { app.openUrl('clicked ' + e.clientX + ',' + e.clientY); };
var t = document.getElementById('text');
t.oninput = function() { app.searchDevice(t.value); };
onresize = function() { app.openUrl('size ' + innerWidth + 'x' + innerHeight); };
</script></body></html>)";

// ask(kind) asks with alert, confirm or prompt and hands the answer it got to the bridge; the load
// and a click on the block are reported too.
const char kAsks[] = R"(<html><body style="margin:0;background:#ffffff">
<div id="block" style="position:absolute;left:50px;top:40px;width:120px;height:90px;background:#00c000"></div>
<script>
document.getElementById('block').onclick = function() { app.openUrl('clicked'); };
function ask(kind) {
  var r = kind == 'alert' ? alert('hello') : kind == 'confirm' ? confirm('\u786e\u5b9a\u5220\u9664?') : prompt('name?', 'x');
  app.openUrl('answer ' + kind + ' ' + (r === undefined ? 'undefined' : r === null ? 'null' : String(r)));
}
app.openUrl('ready');
</script></body></html>)";

// Reports what the user does through app.openUrl; the field's text through app.searchDevice.
const char kDesktopPage[] = R"(<html><head><title>Desktop</title></head>
<body style="margin:0;height:100%;background:#ffffff">
<input id="field" style="position:absolute;left:20px;top:20px;width:300px;font-size:20px">
<input id="copied" value="copy me" style="position:absolute;left:20px;top:70px;width:300px;font-size:20px">
<input id="files" type="file" multiple style="position:absolute;left:20px;top:120px">
<button id="copier" style="position:absolute;left:400px;top:20px;font-size:20px">copy</button>
<script>
function tell(s) { app.openUrl(s); }
// A copy button whose copy sets no data.
copier.onclick = function() {
  var nothing = function(e) { e.preventDefault(); };
  addEventListener('copy', nothing);
  document.execCommand('copy');
  removeEventListener('copy', nothing);
};
addEventListener('copy', function() { setTimeout(function() { tell('copy dispatched'); }, 0); });
field.addEventListener('paste', function(e) { tell('paste ' + e.clipboardData.getData('text/plain')); });
field.oninput = function() { app.searchDevice(field.value); };
files.onchange = function() {
  tell('files ' + Array.prototype.map.call(files.files, function(f) { return f.name + ':' + f.size; }).join(','));
};
addEventListener('keydown', function(e) {
  if (e.altKey || e.ctrlKey || e.key == 'F10') tell('keydown ' + e.key + (e.altKey ? ' alt' : '') + (e.ctrlKey ? ' ctrl' : ''));
});
addEventListener('keyup', function(e) { if (e.key == 'a') tell('keyup a, field [' + field.value + ']'); });
addEventListener('keydown', function(e) { if (e.key == 'b') tell('keydown b' + (e.repeat ? ' repeat' : '')); });
addEventListener('mousedown', function(e) { tell('down ' + e.button + ' ' + e.detail); });
addEventListener('wheel', function(e) { tell('wheel ' + Math.sign(e.deltaX) + ' ' + Math.sign(e.deltaY)); });
document.documentElement.addEventListener('mouseleave', function() { tell('left'); });
onload = function() { tell('ready'); };
</script></body></html>)";

class TestMainWindow : public WindowImplBase {
 public:
  TestMainWindow(std::string skinFile, std::string startUrl) : m_skin(std::move(skinFile)), m_start(std::move(startUrl)) {}
  const char16_t* GetWindowClassName() const override { return u"TestMainWnd"; }
  CDuiString GetSkinFile() override { return CDuiString(codepage::Utf8ToUtf16(m_skin)); }
  CControlUI* CreateControl(const char16_t* pstrClass) override {
    if (CDuiString(pstrClass).CompareNoCase(u"CEFWebkitBrowser") != 0) return nullptr;
    web = new CCEFWebkitUI(m_hWnd);
    return web;
  }
  void InitWindow() override { web->CreateBrowser(CDuiString(codepage::Utf8ToUtf16(m_start))); }
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    bHandled = FALSE;
    switch (msg) {
      case WM_BROWSER_LOAD_START:
      case WM_BROWSER_LOAD_END:
      case WM_BROWSER_NAVIGATE:
      case WM_BROWSER_TITLE:
        TakeBrowserText(lParam);
        break;
      case WM_BROWSER_CREATED:
        web->SelectBrowser(static_cast<int>(wParam));
        break;
      case WM_BROWSER_RELOAD:
        web->LoadURL(CDuiString(codepage::Utf8ToUtf16(m_start)));
        break;
      case WM_BROWSER_CLOSED:
        ++closed;
        break;
      default:
        break;
    }
    return 0;
  }
  CCEFWebkitUI* web = nullptr;
  int closed = 0;

 private:
  std::string m_skin, m_start;
};

// Runs an outside program to its end while this thread keeps its windows going; its output.
std::string RunTool(std::vector<std::string> argv) {
  int r, w;
  if (!CreatePipe(&r, &w)) return std::string();
  SpawnOptions opt;
  opt.argv = std::move(argv);
  opt.program = "/usr/bin/" + opt.argv[0];
  opt.fds = {{1, w}};
  opt.nullStdin = true;
  ProcessPtr p = Spawn(opt);
  ClosePipe(w);
  std::string out;
  if (p) {
    uitest::PumpUntil([&] { return p->HasEnded(); }, kHangMs);
    char buf[4096];
    long n;
    while (WaitPipeOrProcess(r, nullptr, 0) == PipeWait::Readable && (n = ReadPipe(r, buf, sizeof buf)) > 0)
      out.append(buf, static_cast<size_t>(n));
  }
  ClosePipe(r);
  return out;
}

// Real pointer input, through the X server (XTEST).
void XMove(HWND hwnd, int x, int y) {
  RECT wr;
  ui::GetWindowRect(hwnd, &wr);
  RunTool({"xdotool", "mousemove", std::to_string(wr.left + x), std::to_string(wr.top + y)});
}
void XClick(HWND hwnd, int x, int y, const char* button = "1") {
  XMove(hwnd, x, y);
  RunTool({"xdotool", "click", button});
}

// The desktop's clipboard as another program reads it.
std::string XClipboard() { return RunTool({"xclip", "-o", "-selection", "clipboard"}); }

// The open-file chooser while it is up (it has the keyboard), else 0.
HWND FileChooser() {
  HWND h = ui::GetForegroundWindow();
  return uitest::Control(h, u"list_files") ? h : 0;
}

class WebkitUi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
    server.Add("/", kPage);
    server.Add("/other", "<html><body>other</body></html>");
    server.Add("/asks", kAsks);
    server.Add("/desktop", kDesktopPage);
    ops.startUrl = server.Url("/");
    std::ofstream(dir.File("mainweb_test.xml")) << kSkin;
    browser::Settings s;
    s.cachePath = dir.File("cachedata");
    s.logFile = dir.File("cef.log");
    std::string error;
    ASSERT_TRUE(browser::Initialize(s, std::make_shared<CCefClientApp>(), &error)) << error;
  }
  void TearDown() override {
    // For a look at the screen as the test left it: ZV_SCREENSHOT_DIR=folder.
    if (const char* shots = getenv("ZV_SCREENSHOT_DIR"); shots && window)
      RunTool({"import", "-window", "root",
               std::string(shots) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png"});
    if (window) window->web->CloseAllBrowsers();
    if (window) uitest::PumpUntil([&] { return window->closed > 0; }, kHangMs);
    window.reset();
    browser::Shutdown();
    CCEFWebkitUI::SetMenuPresenter(nullptr);
  }
  void Open(int x = 100, int y = 80, const std::string& path = "/") {
    window = std::make_unique<TestMainWindow>(dir.File("mainweb_test.xml"), server.Url(path));
    ASSERT_TRUE(window->Create(0, u"主窗口", WS_VISIBLE | WS_THICKFRAME, 0, x, y, 800, 600));
    window->ShowWindow(true, true);
    ASSERT_TRUE(uitest::PumpUntil([&] { return window->web->ShownBrowser() != nullptr; }, kHangMs));
  }
  // The screen pixel at a point of the page (page coordinates).
  uint32_t PagePixel(int x, int y) {
    auto px = uitest::Capture(*window, RECT{kWebLeft + x, kWebTop + y, kWebLeft + x + 1, kWebTop + y + 1});
    return px.empty() ? 0 : px[0];
  }
  bool WaitForPixel(int x, int y, uint32_t rgb) {
    return uitest::PumpUntil([&] { return browsertest::Near(PagePixel(x, y), rgb); }, kHangMs);
  }
  bool WaitFor(const std::string& op, size_t n = 1) {
    return uitest::PumpUntil([&] { return ops.Of(op).size() >= n; }, kHangMs);
  }
  // Waits for the page to tell this (app.openUrl).
  bool Told(const std::string& what) {
    return uitest::PumpUntil([&] {
      auto told = ops.Of("OpenUrl");
      return std::find(told.begin(), told.end(), what) != told.end();
    }, kHangMs);
  }
  // Opens the desktop page and waits until it is there, with the keyboard in it.
  void OpenDesktopPage() {
    Open(100, 80, "/desktop");
    ASSERT_TRUE(Told("ready"));
    // The page sees the pointer come, also where an earlier test left it.
    XMove(*window, kWebLeft + 390, kWebTop + 290);
    XClick(*window, kWebLeft + 400, kWebTop + 300);
    ASSERT_TRUE(Told("down 0 1"));
  }

  // Opens the page of ask() and waits for its load.
  void OpenAsks() {
    Open(100, 80, "/asks");
    ASSERT_TRUE(WaitForReady(0));
  }
  // Has the page of ask() ask; the box that shows, 0 when none shows.
  HWND Ask(const char* kind) {
    const size_t answers = ops.Of("OpenUrl").size();
    const int id = window->web->ShownBrowser()->GetIdentifier();
    window->web->ShownBrowser()->ExecuteJavaScript(std::string("ask('") + kind + "')");
    // A page that got its answer without the user reports it.
    uitest::PumpUntil([&] { return BoxOf(id) || ops.Of("OpenUrl").size() > answers; }, kHangMs);
    HWND box = BoxOf(id);
    // Shown and painted once.
    if (box) uitest::PumpUntil([&] { return ui::IsWindowVisible(box); }, kHangMs);
    return box;
  }
  // Waits for the page of ask() to have loaded more than `loads` times.
  bool WaitForReady(size_t loads) {
    return uitest::PumpUntil(
        [&] {
          auto v = ops.Of("OpenUrl");
          return static_cast<size_t>(std::count(v.begin(), v.end(), "ready")) > loads;
        },
        kHangMs);
  }
  HWND BoxOf(int browserId) { return window->web->clientHandler->Dialogs().BoxOf(browserId); }
  // Waits for the page's next report of an answer.
  std::string NextAnswer(size_t before) {
    uitest::PumpUntil([&] { return ops.Of("OpenUrl").size() > before; }, kHangMs);
    auto v = ops.Of("OpenUrl");
    return v.size() > before ? v[before] : std::string();
  }
  // Hands the box the keyboard, as a user's click on it would.
  bool Focus(HWND box) {
    ui::SetForegroundWindow(box);
    return uitest::PumpUntil([&] { return SDL_GetKeyboardFocus() == ui::GetSdlWindow(box); }, kHangMs);
  }

  TempDir dir;
  PageServer server;
  RecordingOps ops;
  MainWindowScope scope{&ops};
  std::unique_ptr<TestMainWindow> window;
};

TEST_F(WebkitUi, ThePagesPixelsShowWhereTheControlIs) {
  Open();
  ASSERT_TRUE(WaitForPixel(60, 50, 0x00C000));
  EXPECT_TRUE(browsertest::Near(PagePixel(165, 125), 0x00C000));
  EXPECT_TRUE(browsertest::Near(PagePixel(45, 50), 0xFFFFFF));
  EXPECT_TRUE(browsertest::Near(PagePixel(60, 140), 0xFFFFFF));
  // Outside the control the window's own colour.
  auto px = uitest::Capture(*window, RECT{kWebLeft - 10, kWebTop + 50, kWebLeft - 9, kWebTop + 51});
  ASSERT_EQ(px.size(), 1u);
  EXPECT_TRUE(browsertest::Near(px[0], 0x303030));
}

TEST_F(WebkitUi, RealClicksAndTypingReachThePage) {
  Open();
  ASSERT_TRUE(WaitForPixel(60, 50, 0x00C000));
  XClick(*window, kWebLeft + 70, kWebTop + 60);
  // (A resize the page heard late may be told before.)
  ASSERT_TRUE(Told("clicked 70,60")) << ::testing::PrintToString(ops.Of("OpenUrl"));

  XClick(*window, kWebLeft + 100, kWebTop + 212);
  RunTool({"xdotool", "type", "--delay", "30", "Hi 2"});
  ASSERT_TRUE(uitest::PumpUntil([&] { auto v = ops.Of("SearchDevice"); return !v.empty() && v.back() == "Hi 2"; },
                                kHangMs));
  RunTool({"xdotool", "key", "BackSpace"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return ops.Of("SearchDevice").back() == "Hi "; }, kHangMs));
  // Text that comes while a key the page acted on is still down is that key's own (a browser drops
  // it): the committed text below comes after Backspace's release, as a user's would.
  ASSERT_TRUE(uitest::PumpUntil([] { return GetKeyState(VK_BACK) >= 0; }, kHangMs));
  // Text an input method commits arrives as the window's text input.
  SDL_Event ev;
  SDL_zero(ev);
  ev.type = SDL_TEXTINPUT;
  ev.text.windowID = SDL_GetWindowID(ui::GetSdlWindow(*window));
  strcpy(ev.text.text, u8"中文");
  SDL_PushEvent(&ev);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ops.Of("SearchDevice").back() == u8"Hi 中文"; }, kHangMs))
      << ::testing::PrintToString(ops.Of("SearchDevice"));
}

TEST_F(WebkitUi, ResizingTheWindowResizesThePage) {
  Open();
  ASSERT_TRUE(WaitForPixel(60, 50, 0x00C000));
  RECT wr;
  ui::GetWindowRect(*window, &wr);
  ui::MoveWindow(*window, static_cast<int>(wr.left), static_cast<int>(wr.top), 700, 500);
  // The control is the window less 60 pixels of width and 60 of height.
  ASSERT_TRUE(uitest::PumpUntil([&] { auto v = ops.Of("OpenUrl"); return !v.empty() && v.back() == "size 640x440"; },
                                kHangMs));
  // The page's bottom right corner is drawn there.
  window->web->ShownBrowser()->ExecuteJavaScript(
      "document.body.insertAdjacentHTML('beforeend', \"<div style='position:fixed;right:0;bottom:0;width:20px;"
      "height:20px;background:#0000ff'></div>\")");
  ASSERT_TRUE(WaitForPixel(630, 430, 0x0000FF));
}

TEST_F(WebkitUi, TheContextMenuComesWhereTheUserClickedAndCopiesTheLink) {
  POINT shownAt{};
  ContextMenuModel shown;
  std::function<void(int)> choose;
  CCEFWebkitUI::SetMenuPresenter([&](HWND, POINT at, const ContextMenuModel& model, std::function<void(int)> cb) {
    shownAt = at;
    shown = model;
    choose = std::move(cb);
  });
  Open();
  ASSERT_TRUE(WaitForPixel(60, 50, 0x00C000));
  XClick(*window, kWebLeft + 320, kWebTop + 65, "3");
  ASSERT_TRUE(uitest::PumpUntil([&] { return choose != nullptr; }, kHangMs));
  EXPECT_EQ(shownAt.x, kWebLeft + 320);
  EXPECT_EQ(shownAt.y, kWebTop + 65);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].commandId, kMenuOpenInNewTab);
  choose(kMenuCopyLinkAddress);
  // Another program reads it from the X clipboard.
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard"}), server.Url("/other"));

  ops.menu = false;
  choose = nullptr;
  XClick(*window, kWebLeft + 320, kWebTop + 65, "3");
  window->web->ShownBrowser()->ExecuteJavaScript("setTimeout(function() { app.openSharedFolder() }, 100)");
  ASSERT_TRUE(WaitFor("OpenSharedFolder"));
  EXPECT_EQ(choose, nullptr);
}

TEST_F(WebkitUi, TheDeveloperToolsOpenInAWindowOfTheirOwn) {
  std::function<void(int)> choose;
  CCEFWebkitUI::SetMenuPresenter(
      [&](HWND, POINT, const ContextMenuModel&, std::function<void(int)> cb) { choose = std::move(cb); });
  Open(20, 20);
  ASSERT_TRUE(WaitForPixel(60, 50, 0x00C000));
  XClick(*window, kWebLeft + 400, kWebTop + 300, "3");
  ASSERT_TRUE(uitest::PumpUntil([&] { return choose != nullptr; }, kHangMs));
  choose(kMenuShowDevTools);
  CCefClientHandler& handler = *window->web->clientHandler;
  ASSERT_TRUE(uitest::PumpUntil([&] { return !handler.DevToolsBrowsers().empty(); }, kHangMs));
  browser::BrowserPtr tools = handler.DevToolsBrowsers()[0];
  EXPECT_EQ(handler.browsers.size(), 1u);  // not one of the pages
  // Their elements panel shows the page's tags, drawn in the tools' purple, in their window.
  HWND toolsWindow = handler.DevToolsWindowOf(tools);
  ASSERT_NE(toolsWindow, 0);
  RECT tr;
  ui::GetWindowRect(toolsWindow, &tr);
  // Placed by the system, wholly on the screen.
  SDL_Rect screen;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
  EXPECT_TRUE(tr.left >= screen.x && tr.top >= screen.y && tr.right <= screen.x + screen.w &&
              tr.bottom <= screen.y + screen.h)
      << tr.left << "," << tr.top << " " << RectWidth(tr) << "x" << RectHeight(tr);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    auto px = uitest::Capture(toolsWindow, RECT{0, 60, std::min(400L, RectWidth(tr)), std::min(300L, RectHeight(tr))});
    return uitest::CountIf(px, [](uint32_t p) {
             int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
             return r > g + 50 && b > g + 30;
           }) > 20;
  }, kHangMs));
  tools->CloseBrowser(true);
  ASSERT_TRUE(uitest::PumpUntil([&] { return handler.DevToolsBrowsers().empty(); }, kHangMs));
  EXPECT_EQ(handler.browsers.size(), 1u);
}

// A drop-down list, a link with a title and a text field; the page tells where its parts are.
const char kControlsPage[] = R"(<html><body style="margin:0;background:#ffffff;font-size:20px">
<select id="list" style="position:absolute;left:50px;top:40px">
  <option>one</option><option>two</option><option>three</option></select>
<a id="link" href="/other" title="Go on" style="position:absolute;left:300px;top:40px">link</a>
<input id="text" style="position:absolute;left:50px;top:300px;width:300px">
<script>
document.getElementById('list').onchange = function() { app.openUrl('chose ' + this.value); };
function tell(what, el) {
  var r = el.getBoundingClientRect();
  app.openUrl(what + ' ' + Math.round(r.left) + ' ' + Math.round(r.top) + ' ' + Math.round(r.right) + ' ' +
              Math.round(r.bottom));
}
tell('list', document.getElementById('list'));
</script></body></html>)";

TEST_F(WebkitUi, ADropDownListOpensUnderTheUsersClickAndTheChoiceReachesThePage) {
  server.Add("/", kControlsPage);
  Open();
  CBrowserViewUI& view = *window->web;
  // Where the page puts a part of it, in the page's coordinates (the list's it tells when loaded).
  auto where = [&](const std::string& what, const std::string& element) {
    if (!element.empty()) view.ShownBrowser()->ExecuteJavaScript("tell('" + what + "', " + element + ")");
    EXPECT_TRUE(uitest::PumpUntil([&] {
      for (const std::string& v : ops.Of("OpenUrl"))
        if (v.rfind(what + " ", 0) == 0) return true;
      return false;
    }, kHangMs));
    RECT r{};
    for (const std::string& v : ops.Of("OpenUrl"))
      if (v.rfind(what + " ", 0) == 0) sscanf(v.c_str() + what.size(), "%ld %ld %ld %ld", &r.left, &r.top, &r.right, &r.bottom);
    return r;
  };
  RECT list = where("list", "");
  ASSERT_GT(RectWidth(list), 0);
  // The options show in the window under the list, where the page was white.
  auto darkUnder = [&] {
    auto px = uitest::Capture(*window, RECT{kWebLeft + list.left, kWebTop + list.bottom + 4, kWebLeft + list.right,
                                            kWebTop + list.bottom + 60});
    return uitest::CountIf(px, [](uint32_t p) { return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100; });
  };
  ASSERT_EQ(darkUnder(), 0);
  XClick(*window, kWebLeft + (list.left + list.right) / 2, kWebTop + (list.top + list.bottom) / 2);
  ASSERT_TRUE(uitest::PumpUntil([&] { return darkUnder() > 20; }, kHangMs));
  RECT two = where("two", "document.querySelectorAll('#list option')[1]");
  XClick(*window, kWebLeft + (two.left + two.right) / 2, kWebTop + (two.top + two.bottom) / 2);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ops.Of("OpenUrl").back() == "chose two"; }, kHangMs));
}

TEST_F(WebkitUi, ThePointerTakesThePagesShapeAndATitleShowsAsATooltip) {
  server.Add("/", kControlsPage);
  Open();
  ASSERT_TRUE(uitest::PumpUntil([&] { return window->web->LastDrawnPictureMs() != 0; }, kHangMs));
  CPaintManagerUI& pm = window->m_PaintManager;
  XMove(*window, kWebLeft + 310, kWebTop + 52);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetCurrentCursor() == ui::Cursor::Hand; }, kHangMs));
  ASSERT_TRUE(uitest::PumpUntil([&] { return pm.GetShownTooltip() == CDuiString(u"Go on"); }, kHangMs));
  XMove(*window, kWebLeft + 100, kWebTop + 312);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetCurrentCursor() == ui::Cursor::IBeam; }, kHangMs));
  ASSERT_TRUE(uitest::PumpUntil([&] { return pm.GetShownTooltip().IsEmpty(); }, kHangMs));
  XMove(*window, kWebLeft + 500, kWebTop + 200);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetCurrentCursor() == ui::Cursor::Arrow; }, kHangMs));
  // Over the link again, then out of the window: the tooltip goes with the pointer.
  XMove(*window, kWebLeft + 310, kWebTop + 52);
  ASSERT_TRUE(uitest::PumpUntil([&] { return pm.GetShownTooltip() == CDuiString(u"Go on"); }, kHangMs));
  XMove(*window, 900, 300);
  ASSERT_TRUE(uitest::PumpUntil([&] { return pm.GetShownTooltip().IsEmpty(); }, kHangMs));
}

// Each dialog in a box of the message box's look over the main window, titled with the page's
// site; each way of closing it gives the page its answer.
TEST_F(WebkitUi, EachDialogShowsABoxWhoseAnswerReachesThePage) {
  ASSERT_NO_FATAL_FAILURE(OpenAsks());
  enum How { kClickOk, kEnter, kClickCancel, kEscape, kCloseButton, kTypeThenEnter };
  struct Case {
    const char* kind;
    How how;
    const char* answer;
  } cases[] = {
      {"alert", kEnter, "answer alert undefined"},
      {"alert", kEscape, "answer alert undefined"},
      {"confirm", kClickOk, "answer confirm true"},
      {"confirm", kEnter, "answer confirm true"},
      {"confirm", kEscape, "answer confirm false"},
      {"confirm", kCloseButton, "answer confirm false"},
      {"prompt", kClickOk, "answer prompt x"},
      {"prompt", kTypeThenEnter, "answer prompt ab"},  // the default text was selected: typing replaced it
      {"prompt", kClickCancel, "answer prompt null"},
  };
  const std::string site = server.Origin().substr(std::string("http://").size());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.how));
    const size_t before = ops.Of("OpenUrl").size();
    HWND box = Ask(c.kind);
    ASSERT_NE(box, 0) << "no box; the page got: " << NextAnswer(before);
    EXPECT_EQ(ui::GetWindowOwner(box), window->GetHWND());
    auto text = [&](const char16_t* name) {
      CControlUI* control = uitest::Control(box, name);
      return control ? codepage::Utf16ToUtf8(control->GetText().str()) : std::string("(none)");
    };
    EXPECT_EQ(text(u"text_title"), site);
    const std::string kind = c.kind;
    EXPECT_EQ(text(u"text_msg"), kind == "alert" ? "hello" : kind == "confirm" ? u8"确定删除?" : "name?");
    EXPECT_EQ(uitest::Control(box, u"btn_cancel")->IsVisible(), kind != "alert");
    auto* edit = static_cast<CEditUI*>(uitest::Control(box, u"edit_input"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->IsVisible(), kind == "prompt");
    if (kind == "prompt") {
      EXPECT_EQ(text(u"edit_input"), "x");
      EXPECT_EQ(edit->GetSel(), std::make_pair(0, 1));
    }
    uitest::Shot(std::string("page_dialog_") + c.kind);
    switch (c.how) {
      case kClickOk:
      case kClickCancel:
      case kCloseButton: {
        const char16_t* name = c.how == kClickOk ? u"btn_ok" : c.how == kClickCancel ? u"btn_cancel" : u"btn_close";
        RECT r = uitest::Control(box, name)->GetPos();
        XClick(box, static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2));
        break;
      }
      case kEnter:
      case kEscape:
        ASSERT_TRUE(Focus(box));
        RunTool({"xdotool", "key", c.how == kEnter ? "Return" : "Escape"});
        break;
      case kTypeThenEnter:
        ASSERT_TRUE(Focus(box));
        RunTool({"xdotool", "type", "--delay", "30", "ab"});
        RunTool({"xdotool", "key", "Return"});
        break;
    }
    EXPECT_EQ(NextAnswer(before), c.answer);
    EXPECT_FALSE(ui::IsNativeWindow(box));
  }
}

// While its box is up the page takes no input: a click on it brings the box forward. The main
// window stays usable.
TEST_F(WebkitUi, APageWaitingForItsBoxTakesNoInput) {
  ASSERT_NO_FATAL_FAILURE(OpenAsks());
  const size_t before = ops.Of("OpenUrl").size();
  HWND box = Ask("confirm");
  ASSERT_NE(box, 0) << NextAnswer(before);
  ui::SetForegroundWindow(*window);
  // A click on the page's block brings the box forward, with the keyboard.
  XClick(*window, kWebLeft + 70, kWebTop + 60);
  ASSERT_TRUE(uitest::PumpUntil([&] { return SDL_GetKeyboardFocus() == ui::GetSdlWindow(box); }, kHangMs));
  EXPECT_EQ(ui::GetForegroundWindow(), box);
  EXPECT_TRUE(ui::IsWindowEnabled(*window));
  RunTool({"xdotool", "key", "Escape"});
  EXPECT_EQ(NextAnswer(before), "answer confirm false");
  window->web->ShownBrowser()->ExecuteJavaScript("app.openUrl('after')");
  ASSERT_TRUE(uitest::PumpUntil([&] { return ops.Of("OpenUrl").back() == "after"; }, kHangMs));
  EXPECT_EQ(ops.Of("OpenUrl").size(), before + 2) << "the click on the page went through";
  // Answered, the page takes clicks again.
  XClick(*window, kWebLeft + 70, kWebTop + 60);
  EXPECT_EQ(NextAnswer(before + 2), "clicked");
}

// A page that stops waiting takes its box with it: it goes to another address, or closes.
TEST_F(WebkitUi, APageThatGoesTakesItsBoxWithIt) {
  ASSERT_NO_FATAL_FAILURE(OpenAsks());
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "another address");
    HWND box = Ask("prompt");
    ASSERT_NE(box, 0);
    if (close) {
      window->web->CloseAllBrowsers();
      ASSERT_TRUE(uitest::PumpUntil([&] { return window->closed > 0; }, kHangMs));
    } else {
      window->web->LoadURL(CDuiString(codepage::Utf8ToUtf16(server.Url("/other"))));
    }
    ASSERT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(box); }, kHangMs));
    for (HWND owned : ui::GetOwnedWindows(*window)) EXPECT_EQ(uitest::Control(owned, u"btn_ok"), nullptr);
    if (!close) {
      ASSERT_TRUE(uitest::PumpUntil(
          [&] { return window->web->ShownBrowser()->GetMainFrameURL() == server.Url("/other"); }, kHangMs));
      window->web->LoadURL(CDuiString(codepage::Utf8ToUtf16(server.Url("/asks"))));
      ASSERT_TRUE(WaitForReady(1));
    }
  }
}

// A paste in a page takes the desktop's clipboard, and what the page copies goes there: another
// program's text pastes into the page's field (its paste handler sees it), the page's copy
// reaches another program, and a paste straight after pastes the page's copy.
TEST_F(WebkitUi, PagesPasteFromAndCopyToTheDesktopsClipboard) {
  OpenDesktopPage();
  std::ofstream(dir.File("clip.txt")) << u8"粘贴 from X";
  RunTool({"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i", dir.File("clip.txt")});
  ASSERT_TRUE(uitest::PumpUntil([&] { return XClipboard() == u8"粘贴 from X"; }, kHangMs));
  XClick(*window, kWebLeft + 100, kWebTop + 32);
  RunTool({"xdotool", "key", "ctrl+v"});
  ASSERT_TRUE(Told(u8"paste 粘贴 from X"));
  ASSERT_TRUE(uitest::PumpUntil([&] { auto v = ops.Of("SearchDevice"); return !v.empty() && v.back() == u8"粘贴 from X"; },
                                kHangMs));

  window->web->ShownBrowser()->ExecuteJavaScript("copied.focus(); copied.select(); tell('selected')");
  ASSERT_TRUE(Told("selected"));
  RunTool({"xdotool", "key", "ctrl+c"});
  ASSERT_TRUE(uitest::PumpUntil([&] { return XClipboard() == "copy me"; }, kHangMs)) << XClipboard();
  window->web->ShownBrowser()->ExecuteJavaScript("field.value = ''; field.focus(); tell('emptied')");
  ASSERT_TRUE(Told("emptied"));
  RunTool({"xdotool", "key", "ctrl+v"});
  ASSERT_TRUE(Told("paste copy me"));
}

// A copy that writes nothing (a button's copy that sets no data, Ctrl+C with nothing selected)
// leaves the desktop's clipboard as another program set it: the text pasted before stays away.
TEST_F(WebkitUi, ACopyThatWritesNothingLeavesTheDesktopsClipboardAlone) {
  OpenDesktopPage();
  auto xcopy = [&](const std::string& text) {
    std::ofstream(dir.File("clip.txt")) << text;
    RunTool({"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i", dir.File("clip.txt")});
    return uitest::PumpUntil([&] { return XClipboard() == text; }, kHangMs);
  };
  // What the page's paste into the field gets.
  auto paste = [&] {
    ops.calls.clear();
    window->web->ShownBrowser()->ExecuteJavaScript("field.value = ''; field.focus(); tell('focused')");
    EXPECT_TRUE(Told("focused"));
    RunTool({"xdotool", "key", "ctrl+v"});
    std::string got;
    uitest::PumpUntil([&] {
      for (const std::string& v : ops.Of("OpenUrl"))
        if (v.rfind("paste ", 0) == 0) got = v;
      return !got.empty();
    }, kHangMs);
    return got;
  };
  ASSERT_TRUE(xcopy("PW-hunter2"));
  ASSERT_EQ(paste(), "paste PW-hunter2");
  ASSERT_TRUE(xcopy("LATER-TEXT"));
  struct Row {
    const char* what;
    std::function<void()> copy;
  } rows[] = {
      {"a button's copy that sets no data", [&] { XClick(*window, kWebLeft + 420, kWebTop + 32); }},
      {"Ctrl+C with nothing selected",
       [&] {
         window->web->ShownBrowser()->ExecuteJavaScript(
             "field.value = 'abc'; field.focus(); field.setSelectionRange(1, 1); tell('caret')");
         ASSERT_TRUE(Told("caret"));
         RunTool({"xdotool", "key", "ctrl+c"});
       }},
  };
  for (const Row& row : rows) {
    ops.calls.clear();
    row.copy();
    ASSERT_TRUE(Told("copy dispatched")) << row.what;
    // The paste follows whatever the client made of the copy.
    EXPECT_EQ(paste(), "paste LATER-TEXT") << row.what;
    EXPECT_EQ(XClipboard(), "LATER-TEXT") << row.what;
  }
}

// A file field opens the program's chooser over the window: Cancel leaves the field empty, and
// the files chosen (two: the field takes several) reach the page.
TEST_F(WebkitUi, AFileFieldOpensTheChooserAndTakesTheChosenFiles) {
  OpenDesktopPage();
  std::ofstream(dir.File("one.txt")) << "1";
  std::ofstream(dir.File("two.txt")) << "22";
  HWND chooserOwner = 0;
  // Waits for the chooser, notes its owner, answers.
  auto choose = [&](std::function<bool(HWND)> answer) {
    return std::vector<std::function<bool()>>{[&chooserOwner] {
                                                HWND h = FileChooser();
                                                if (h) chooserOwner = ui::GetWindowOwner(h);
                                                return h != 0;
                                              },
                                              [answer] { return answer(FileChooser()); }};
  };
  {
    uitest::Script cancel(choose([](HWND h) { return uitest::ClickControl(h, u"btn_cancel"); }),
                          [] { if (HWND h = FileChooser()) PostMessage(h, WM_CLOSE, 0, 0); }, kHangMs);
    XClick(*window, kWebLeft + 50, kWebTop + 132);
    ASSERT_TRUE(uitest::PumpUntil([&] { return cancel.Finished() && !FileChooser(); }, kHangMs));
  }
  EXPECT_EQ(chooserOwner, static_cast<HWND>(*window));
  window->web->ShownBrowser()->ExecuteJavaScript("tell('count ' + files.files.length)");
  ASSERT_TRUE(Told("count 0"));

  const std::string both = "\"" + dir.File("one.txt") + "\" \"" + dir.File("two.txt") + "\"";
  uitest::Script pick(choose([&](HWND h) {
                        uitest::Control(h, u"edit_name")->SetText(CDuiString(codepage::Utf8ToUtf16(both)));
                        return uitest::ClickControl(h, u"btn_ok");
                      }),
                      [] { if (HWND h = FileChooser()) PostMessage(h, WM_CLOSE, 0, 0); }, kHangMs);
  XClick(*window, kWebLeft + 50, kWebTop + 132);
  ASSERT_TRUE(Told("files one.txt:1,two.txt:2"));
}

// A page that goes to another address, or closes, takes its chooser with it: the chooser ends as
// if cancelled.
TEST_F(WebkitUi, APageThatGoesTakesItsChooserWithIt) {
  OpenDesktopPage();
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "another address");
    HWND shown = 0;
    // The chooser's own loop runs the steps: the page goes once the chooser is up.
    uitest::Script goes({[&] { return (shown = FileChooser()) != 0; },
                         [&] {
                           if (close) window->web->CloseAllBrowsers();
                           else window->web->ShownBrowser()->ExecuteJavaScript("location.href = '/other'");
                           return true;
                         },
                         [&] { return !ui::IsNativeWindow(shown); }},
                        [] { if (HWND h = FileChooser()) PostMessage(h, WM_CLOSE, 0, 0); }, kHangMs);
    XClick(*window, kWebLeft + 50, kWebTop + 132);
    ASSERT_TRUE(uitest::PumpUntil([&] { return goes.Finished() || goes.TimedOut(); }, 2 * kHangMs));
    EXPECT_FALSE(goes.TimedOut()) << "the chooser stayed up";
    if (close) break;
    ASSERT_TRUE(uitest::PumpUntil(
        [&] { return window->web->ShownBrowser()->GetMainFrameURL() == server.Url("/other"); }, kHangMs));
    ops.calls.clear();
    window->web->LoadURL(CDuiString(codepage::Utf8ToUtf16(server.Url("/desktop"))));
    ASSERT_TRUE(Told("ready"));
  }
}

// A right click with the context-menu switch on shows the menu at the pointer; its "刷新"
// reloads the page.
TEST_F(WebkitUi, ARightClickShowsTheMenuAndItsReloadReloads) {
  OpenDesktopPage();
  ASSERT_EQ(server.Count("/desktop"), 1);
  POINT menuAt{};
  uitest::Script reload({[&] { return ui::GetOpenMenuWindow() != 0; },
                         [&] {
                           RECT r;
                           ui::GetWindowRect(ui::GetOpenMenuWindow(), &r);
                           menuAt = POINT{r.left, r.top};
                           // Below the leading separator: "刷新".
                           RunTool({"xdotool", "mousemove", std::to_string(r.left + 30), std::to_string(r.top + 4 + 9 + 13),
                                    "click", "1"});
                           return true;
                         }},
                        [] { if (HWND m = ui::GetOpenMenuWindow()) PostMessage(m, WM_CLOSE, 0, 0); }, kHangMs);
  XClick(*window, kWebLeft + 400, kWebTop + 300, "3");
  ASSERT_TRUE(uitest::PumpUntil([&] { return server.Count("/desktop") == 2; }, kHangMs));
  EXPECT_FALSE(reload.TimedOut());
  RECT wr;
  ui::GetWindowRect(*window, &wr);
  EXPECT_EQ(menuAt.x, wr.left + kWebLeft + 400);
  EXPECT_EQ(menuAt.y, wr.top + kWebTop + 300);
}

// Keys and buttons reach the page as in a browser here (the pointer in the page, the keyboard
// in it), one row at a time.
TEST_F(WebkitUi, EveryKeyAndButtonReachesThePage) {
  OpenDesktopPage();
  window->web->ShownBrowser()->ExecuteJavaScript("field.focus(); tell('focused')");
  ASSERT_TRUE(Told("focused"));
  struct Row {
    const char* what;
    std::vector<std::string> xdotool;
    const char* told;
  } rows[] = {
      {"Alt+A", {"key", "alt+a"}, "keydown a alt"},
      {"Alt+A typing nothing into the field", {"key", "alt+a"}, "keyup a, field []"},
      {"F10", {"key", "F10"}, "keydown F10"},
      {"the middle button", {"click", "2"}, "down 1 1"},
      {"the sideways wheel to the right", {"click", "7"}, "wheel 1 0"},
      {"the sideways wheel to the left", {"click", "6"}, "wheel -1 0"},
      {"the wheel with Shift", {"keydown", "shift", "click", "5", "keyup", "shift"}, "wheel 1 0"},
      {"a triple click", {"click", "--repeat", "3", "--delay", "100", "1"}, "down 0 3"},
      // Straight out of the window, with no move between the page and the window's edge.
      {"leaving across the window's edge", {"mousemove", "1500", "950"}, "left"},
  };
  for (const Row& row : rows) {
    XMove(*window, kWebLeft + 400, kWebTop + 300);
    ops.calls.clear();
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), row.xdotool.begin(), row.xdotool.end());
    RunTool(argv);
    EXPECT_TRUE(Told(row.told)) << row.what << ", told: " << ::testing::PrintToString(ops.Of("OpenUrl"));
  }
}

// A window that opens under a resting pointer: the page takes the wheel at once, where it is.
TEST_F(WebkitUi, TheWheelReachesAPageUnderAPointerThatHasNotMoved) {
  RunTool({"xdotool", "mousemove", std::to_string(100 + kWebLeft + 400), std::to_string(80 + kWebTop + 300)});
  Open(100, 80, "/desktop");
  ASSERT_TRUE(Told("ready"));
  ops.calls.clear();
  RunTool({"xdotool", "click", "5"});
  EXPECT_TRUE(Told("wheel 0 1")) << ::testing::PrintToString(ops.Of("OpenUrl"));
}

// A held key repeats as in a browser: each keydown after the first says it repeats.
TEST_F(WebkitUi, AHeldKeysRepeatsSaySo) {
  OpenDesktopPage();
  window->web->ShownBrowser()->ExecuteJavaScript("field.focus(); tell('focused')");
  ASSERT_TRUE(Told("focused"));
  ops.calls.clear();
  RunTool({"xdotool", "keydown", "b"});
  const bool repeated = Told("keydown b repeat");
  RunTool({"xdotool", "keyup", "b"});
  ASSERT_TRUE(repeated) << ::testing::PrintToString(ops.Of("OpenUrl"));
  auto told = ops.Of("OpenUrl");
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0], "keydown b");
}

// Input that comes in one batch (a fast typist, a remote desktop, a busy machine): each key and
// each turn of the wheel carries the modifiers held as of itself.
TEST_F(WebkitUi, EachEventCarriesTheModifiersHeldAsOfItself) {
  OpenDesktopPage();  // the pointer rests in the page
  const uint32_t id = SDL_GetWindowID(ui::GetSdlWindow(*window));
  auto key = [id](SDL_Scancode scancode, SDL_Keycode sym, bool down) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.windowID = id;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = scancode;
    ev.key.keysym.sym = sym;
    SDL_PushEvent(&ev);
  };
  auto wheelDown = [id] {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.windowID = id;
    ev.wheel.y = -1;
    SDL_PushEvent(&ev);
  };
  struct Row {
    const char* what;
    std::function<void()> batch;
    const char* told;
  } rows[] = {
      {"Ctrl+C",
       [&] {
         key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
         key(SDL_SCANCODE_C, SDLK_c, true);
         key(SDL_SCANCODE_C, SDLK_c, false);
         key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
       },
       "keydown c ctrl"},
      {"Shift and the wheel",
       [&] {
         key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
         wheelDown();
         key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
       },
       "wheel 1 0"},
  };
  for (const Row& row : rows) {
    ops.calls.clear();
    row.batch();
    EXPECT_TRUE(Told(row.told)) << row.what << ", told: " << ::testing::PrintToString(ops.Of("OpenUrl"));
  }
}

}  // namespace
