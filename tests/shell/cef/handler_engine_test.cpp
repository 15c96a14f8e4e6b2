// The client handler and the script bridge with the real engine: pages served on loopback call
// `app`, and the owner window gets the handler's messages.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "foundation/app_context.h"
#include "platform/browser/sandbox.h"
#include "platform/proc/process.h"
#include "shell/cef/cef_client_app.h"
#include "shell/cef/cef_client_handler.h"
#include "shell/cef/refusal_log.h"
#include "tests/platform/browser/browser_test_util.h"
#include "tests/platform/browser/page_server.h"
#include "tests/shell/cef/recording_ops.h"

namespace {

using bridgetest::MainWindowScope;
using bridgetest::MessageSink;
using bridgetest::RecordingOps;
using browsertest::PumpUntil;
using pagetest::PageServer;

class HandlerEngine : public browsertest::EngineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartEngine(std::make_shared<CCefClientApp>()));
    handler->ownerWnd = sink.hwnd;
    ops.startUrl = server.Url("/");
  }
  void TearDown() override {
    browser::Shutdown();
    PumpMessages();  // texts still on their way are freed by the sink
  }
  // The program's log goes to a folder of the test's until the test ends.
  void OpenLog() {
    log.emplace();
    ASSERT_TRUE(log->IsOpen());
  }
  // Creates a browser of the handler and waits for it.
  browser::BrowserPtr Create(const std::string& url) {
    size_t before = handler->browsers.size();
    browser::CreateBrowser(handler, 640, 480, url);
    EXPECT_TRUE(PumpUntil([&] { return handler->browsers.size() == before + 1; }));
    return handler->browsers.back();
  }
  // Waits for the operation's n-th call.
  bool WaitFor(const std::string& op, size_t n = 1) {
    return PumpUntil([&] { return ops.Of(op).size() >= n; });
  }

  PageServer server;
  RecordingOps ops;
  MainWindowScope scope{&ops};
  MessageSink sink;
  std::shared_ptr<CCefClientHandler> handler = std::make_shared<CCefClientHandler>();
  std::optional<bridgetest::LogScope> log;
};

TEST_F(HandlerEngine, PageCallsReachTheMainWindowsOperations) {
  server.Add("/", R"(<html><body><script>
    app.startDevide('{"code":"200","data":{"id":"d1"}}');
    app.startDevide();
    app.setToken("a", "T");
    app.devWindowArrange(7);
    app.openUrl();
    app.findDevice("ignored");
    app.setRouteCfg("10.0.0.1", "10.8.0.0", "extra");
    app.setDisconnectTime(30);
    app.searchDevice("after 30");
  </script></body></html>)");
  GetAppContext()->session.idleLimit = 0;
  browser::BrowserPtr b = Create(server.Url("/"));
  ASSERT_TRUE(WaitFor("SearchDevice"));
  EXPECT_EQ(ops.Of("StartDevice"), (std::vector<std::string>{R"({"code":"200","data":{"id":"d1"}})", ""}));
  EXPECT_EQ(ops.Of("SetToken"), std::vector<std::string>{"T"});
  EXPECT_EQ(ops.Of("ArrangePlayerWindows"), std::vector<std::string>{"0"});
  EXPECT_EQ(ops.Of("OpenUrl"), std::vector<std::string>{""});
  EXPECT_EQ(ops.Of("OpenDiscoverySocket").size(), 1u);
  EXPECT_EQ(ops.Of("AddRoute"), std::vector<std::string>{"10.0.0.1|10.8.0.0"});
  EXPECT_EQ(GetAppContext()->session.idleLimit, 30);

  b->ExecuteJavaScript("app.setDisconnectTime('30'); app.searchDevice('after \"30\"');");
  ASSERT_TRUE(WaitFor("SearchDevice", 2));
  EXPECT_EQ(GetAppContext()->session.idleLimit, 0);

  // Every function gives the page undefined; the global values are there in every page, and
  // "myval" takes texts only.
  b->ExecuteJavaScript(R"(
    var r = [];
    r.push(app.getAllDevices() === undefined && app.closeAll() === undefined);
    r.push(jsValue);
    r.push(myobject.myval === '');
    myobject.myval = 'kept';
    try { myobject.myval = 5; r.push('no exception'); } catch (e) { r.push(e.message); }
    r.push(myobject.myval);
    app.openUrl(JSON.stringify(r));)");
  ASSERT_TRUE(WaitFor("OpenUrl", 2));
  EXPECT_EQ(ops.Of("OpenUrl")[1], std::string("[true,\"") + kJsValueText + "\",true,\"Invalid value type\",\"kept\"]");
  EXPECT_EQ(ops.Of("ReportDevicesToPage").size(), 1u);
  EXPECT_EQ(ops.Of("CloseAllPlayers").size(), 1u);

  // A later page of the same site still reaches the program.
  server.Add("/next", "<html><body><script>app.openSharedFolder()</script></body></html>");
  b->LoadURL(server.Url("/next"));
  ASSERT_TRUE(WaitFor("OpenSharedFolder"));
}

TEST_F(HandlerEngine, CallsFromAnotherOriginThanTheStartPagesAreRefused) {
  PageServer otherSite("127.0.0.2");
  PageServer otherPort;
  const char* frame = "<html><body><script>app.setToken('a', 'FRAME')</script></body></html>";
  otherSite.Add("/frame", frame);
  otherPort.Add("/frame", frame);
  otherPort.Add("/top", "<html><body><script>app.setToken('a', 'TOP')</script></body></html>");
  server.Add("/", "<html><body><iframe src='" + otherSite.Url("/frame") + "'></iframe><iframe src='" +
                      otherPort.Url("/frame") +
                      "'></iframe><script>onload = function() { app.setToken('a', 'MAIN'); };</script></body></html>");
  browser::BrowserPtr b = Create(server.Url("/"));
  ASSERT_TRUE(WaitFor("SetToken"));
  b->LoadURL(otherPort.Url("/top"));
  ASSERT_TRUE(PumpUntil([&] { return otherPort.Count("/top") == 1; }));
  b->LoadURL(server.Url("/"));
  ASSERT_TRUE(WaitFor("SetToken", 2));
  EXPECT_EQ(ops.Of("SetToken"), (std::vector<std::string>{"MAIN", "MAIN"}));
  EXPECT_EQ(otherSite.Count("/frame"), 2);  // the frames did load and call
}

// Pages of another site that call the bridge 10,000 times: the refusal is logged once for the
// page, whatever the page does to its address meanwhile, and the log grows by a few lines; the
// next page (a load from another address) is logged again.
TEST_F(HandlerEngine, RefusedCallsAreLoggedOncePerPageHoweverManyCome) {
  OpenLog();
  PageServer otherSite("127.0.0.2");
  // The last call, of another name, tells that the others have all been handled.
  auto calls = [](const std::string& beforeEach) {
    return "<html><body><script>for (var i = 0; i < 10000; ++i) { " + beforeEach +
           " app.findDevice('x'); } app.setToken('a', 'END');</script></body></html>";
  };
  otherSite.Add("/calls", calls(""));
  otherSite.Add("/moving", calls("history.replaceState(null, '', '/moving?n=' + i);"));
  server.Add("/framed", "<html><body><iframe src='" + otherSite.Url("/calls") + "'></iframe></body></html>");
  struct Row {
    const char* what;
    std::string url;
  };
  const Row rows[] = {
      {"a frame of another site on the start page's site", server.Url("/framed")},
      {"another site's page that changes its address before each call", otherSite.Url("/moving")},
  };
  int pages = 0;
  for (const Row& row : rows) {
    browser::BrowserPtr b;
    for (const std::string& url : {row.url, row.url + "?again"}) {
      const size_t before = log->Text().size();
      if (b) b->LoadURL(url);
      else b = Create(url);
      ++pages;
      ASSERT_TRUE(PumpUntil([&] { return log->Count("拒绝页面调用:setToken") == pages; })) << row.what;
      EXPECT_EQ(log->Count("拒绝页面调用:findDevice"), pages) << row.what;
      EXPECT_LT(log->Text().size() - before, 512u) << row.what;
    }
  }
  EXPECT_TRUE(ops.calls.empty());
}

// Frames of other sites (another port, another address) that open windows by themselves, forty
// each: nothing opens and one line is logged for the page; then the user's click on a link to a
// new window still opens it, as a message to the owner (the engine opens no window).
TEST_F(HandlerEngine, OnlyALinkTheUserClickedOpensANewWindow) {
  OpenLog();
  const std::string flood = "<html><body><script>for (var i = 0; i < 40; ++i) window.open('/popup?n=' + i);"
                            "app.setToken('a', 'FLOOD');</script></body></html>";
  PageServer otherSite("127.0.0.2"), otherPort;
  otherSite.Add("/flood", flood);
  otherPort.Add("/flood", flood);
  server.Add("/", "<html><body style='margin:0'><a href='/popup' target='_blank' "
                  "style='position:absolute;left:0;top:0;font-size:60px'>link</a>"
                  "<iframe src='" + otherPort.Url("/flood") + "' style='position:absolute;top:200px'></iframe>"
                  "<iframe src='" + otherSite.Url("/flood") + "' style='position:absolute;top:400px'></iframe>"
                  "</body></html>");
  server.Add("/popup", "<html><body>popup</body></html>");
  browser::BrowserPtr b = Create(server.Url("/"));
  // Each frame's refused bridge call comes after its windows.
  ASSERT_TRUE(PumpUntil([&] { return log->Count("拒绝页面调用:setToken") == 2; })) << log->Text();
  EXPECT_EQ(sink.Count(WM_BROWSER_NAVIGATE), 0);
  EXPECT_EQ(log->Count("拒绝打开新窗口"), 1) << log->Text();
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_LOAD_END) >= 1; }));
  browser::MouseEvent at{20, 30, 0};
  b->SendMouseClickEvent(at, browser::MBT_LEFT, false, 1);
  b->SendMouseClickEvent(at, browser::MBT_LEFT, true, 1);
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_NAVIGATE) == 1; }));
  EXPECT_EQ(sink.Count(WM_BROWSER_NAVIGATE, server.Url("/popup")), 1);
  b->ExecuteJavaScript("app.openUrl('still here')");
  ASSERT_TRUE(WaitFor("OpenUrl"));
  EXPECT_EQ(server.Count("/popup"), 0);
  EXPECT_EQ(otherPort.Count("/popup") + otherSite.Count("/popup"), 0);
  EXPECT_EQ(handler->browsers.size(), 1u);
  EXPECT_EQ(sink.Count(WM_BROWSER_CREATED), 1);
  EXPECT_EQ(log->Count("拒绝打开新窗口"), 1);
}

// A page of another site that loads itself again and again, with an address of 200 KB, and on
// each load asks (without a click) for a window on an address of 300 KB and calls the bridge's
// thirteen names from its own origin and from four frames of other sites: the log gets the
// browser's few dozen lines, each short, and then a line a minute at most.
TEST_F(HandlerEngine, APageThatLoadsItselfWithLongAddressesWritesABoundedLog) {
  OpenLog();
  const std::string callAll =
      "<script>['startDevide', 'findDevice', 'startMoreDevide', 'changeAccount', 'setDisconnectTime', "
      "'devWindowArrange', 'openUrl', 'openSharedFolder', 'setToken', 'searchDevice', 'getAllDevices', 'closeAll', "
      "'setRouteCfg'].forEach(function(f) { app[f]('a', 'b'); });</script>";
  PageServer self("127.0.0.2");
  std::vector<std::unique_ptr<PageServer>> frameSites;
  std::string frames;
  for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    frameSites.push_back(std::make_unique<PageServer>(address));
    frameSites.back()->Add("/frame", "<html><body>" + callAll + "</body></html>");
    frames += "<iframe src='" + frameSites.back()->Url("/frame") + "'></iframe>";
  }
  self.Add("/self", "<html><head><script>"
                    "var n = +(new URLSearchParams(location.search).get('n') || 0);"
                    "window.open('/window#' + 'f'.repeat(300000));"
                    "setTimeout(function() { location.replace('/self?n=' + (n + 1) + '&q=' + 'q'.repeat(200000)); }, 150);"
                    "</script></head><body>" + frames + callAll + "</body></html>");
  const uint64_t start = MonotonicMs();
  constexpr int kLoads = 8;
  Create(self.Url("/self"));
  // The budget may be spent over several loads (frames may come after the page has gone).
  ASSERT_TRUE(PumpUntil([&] { return self.Count("/self") >= kLoads && log->Count("次未记录") >= 1; }));
  const std::string text = log->Text();
  const uint64_t minutes = (MonotonicMs() - start) / RefusalLog::kSummaryPeriodMs;
  std::istringstream lines(text);
  int refused = 0, leftOut = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LT(line.size(), 2 * kMaxLogQuoteBytes + 256) << line.substr(0, 200);
    if (line.find("拒绝页面调用:") != std::string::npos || line.find("拒绝打开新窗口") != std::string::npos) ++refused;
    if (line.find("次未记录") != std::string::npos) ++leftOut;
  }
  EXPECT_EQ(refused, static_cast<int>(RefusalLog::kLinesPerBrowser));
  EXPECT_GE(leftOut, 1);
  EXPECT_LE(leftOut, static_cast<int>(1 + minutes));
  EXPECT_GE(log->Count("拒绝打开新窗口(没有用户点击):" + self.Url("/window#fff")), 1) << "the window's line, cut";
  EXPECT_LT(text.size(), (RefusalLog::kLinesPerBrowser + 1 + minutes) * (2 * kMaxLogQuoteBytes + 256));
  EXPECT_TRUE(ops.calls.empty());
}

// A refused download is logged once for its page, with both addresses, and the page runs on
// without being reloaded. (The engine may hold back a page's further downloads by itself, so the
// second refusal is reported to the handler directly, as the engine would.)
TEST_F(HandlerEngine, RefusedDownloadsAreLoggedOncePerPage) {
  OpenLog();
  server.Add("/file", std::string(200000, 'x'), 200, "application/octet-stream");
  server.Add("/", "<html><body style='margin:0'><a href='/file' style='font-size:60px'>file</a></body></html>");
  browser::BrowserPtr b = Create(server.Url("/"));
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_LOAD_END) >= 1; }));
  browser::MouseEvent at{20, 30, 0};
  b->SendMouseClickEvent(at, browser::MBT_LEFT, false, 1);
  b->SendMouseClickEvent(at, browser::MBT_LEFT, true, 1);
  const std::string line = "拒绝下载:" + server.Url("/file") + " 页面:" + server.Url("/");
  ASSERT_TRUE(PumpUntil([&] { return log->Count(line) == 1; })) << log->Text();
  handler->OnDownloadRefused(b, server.Url("/file?again"));
  b->ExecuteJavaScript("app.openUrl('still here')");
  ASSERT_TRUE(WaitFor("OpenUrl"));
  EXPECT_EQ(log->Count("拒绝下载"), 1) << log->Text();
  EXPECT_EQ(sink.Count(WM_BROWSER_RELOAD), 0);
  EXPECT_EQ(server.Count("/"), 1);
}

TEST_F(HandlerEngine, AFailingStartPageIsReloadedABoundedNumberOfTimesWithGrowingPauses) {
  server.Add("/", "<html><body>gone</body></html>", 404);
  handler->SetReloadPolicy(3, 20);
  browser::BrowserPtr b;
  sink.onMessage = [&](const bridgetest::PostedMessage& m) {
    if (m.msg == WM_BROWSER_RELOAD && b) b->LoadURL(server.Url("/"));  // as the main window does
  };
  b = Create(server.Url("/"));
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_LOAD_END, server.Url("/")) == 4; }));
  EXPECT_FALSE(handler->ReloadScheduled());
  EXPECT_EQ(handler->ReloadsAsked(), 3);
  EXPECT_EQ(sink.Count(WM_BROWSER_RELOAD), 3);
  EXPECT_EQ(server.Count("/"), 4);

  // A page that loads starts the count again; a missing frame inside a page is no reason.
  server.Add("/", "<html><body><iframe src='/missing'></iframe></body></html>");
  b->LoadURL(server.Url("/"));
  ASSERT_TRUE(PumpUntil([&] { return server.Count("/missing") == 1 && sink.Count(WM_BROWSER_LOAD_END) >= 6; }));
  EXPECT_FALSE(handler->ReloadScheduled());
  std::string refused;
  {
    PageServer gone;
    refused = gone.Url("/");
  }
  b->LoadURL(refused);
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_RELOAD) == 4; }));
}

TEST_F(HandlerEngine, LoadTitleCreationAndTheLastCloseReachTheOwner) {
  server.Add("/", "<html><head><title>First</title></head><body>1</body></html>");
  server.Add("/two", "<html><head><title>Second</title></head><body>2</body></html>");
  browser::BrowserPtr one = Create(server.Url("/"));
  browser::BrowserPtr two = Create(server.Url("/two"));
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_TITLE, "Second") == 1 && sink.Count(WM_BROWSER_TITLE, "First") == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_LOAD_END, server.Url("/two")) == 1; }));
  EXPECT_EQ(sink.Count(WM_BROWSER_LOAD_START, server.Url("/")), 1);
  std::vector<WPARAM> created;
  for (const auto& m : sink.received)
    if (m.msg == WM_BROWSER_CREATED) created.push_back(m.wParam);
  EXPECT_EQ(created, (std::vector<WPARAM>{1, 2}));
  for (const auto& m : sink.received) {
    if (m.msg == WM_BROWSER_TITLE) {
      EXPECT_EQ(m.wParam, m.text == "First" ? 1u : 2u);
    }
  }

  handler->CloseBrowser(one, true);
  ASSERT_TRUE(PumpUntil([&] { return handler->browsers.size() == 1; }));
  EXPECT_FALSE(handler->isClosing);
  handler->CloseAllBrowsers();
  ASSERT_TRUE(PumpUntil([&] { return handler->isClosing && !two->IsValid(); }));
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_CLOSED) == 1; }));
  browser::Shutdown();  // nothing more can come
  PumpMessages();
  EXPECT_EQ(sink.Count(WM_BROWSER_CLOSED), 1);
  EXPECT_EQ(sink.Count(WM_BROWSER_CLOSING), 1);
}

TEST_F(HandlerEngine, TheEngineRunsWithTheProgramsSwitchesAndNoSecretOnItsCommandLine) {
  server.Add("/", "<html><body>signed in</body></html>");
  browser::BrowserPtr b = Create(server.Url("/?id=7&token=SECRET-TOKEN"));
  ASSERT_TRUE(PumpUntil([&] { return sink.Count(WM_BROWSER_LOAD_END) >= 1; }));
  pid_t engine = 0;
  for (const auto& p : ListProcesses())
    if (p.parentPid == GetCurrentProcessId()) engine = p.pid;
  ASSERT_NE(engine, 0);
  auto cmdline = [](pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
    std::stringstream ss;
    ss << f.rdbuf();
    std::vector<std::string> words;
    std::string w;
    std::istringstream in(ss.str());
    while (std::getline(in, w, '\0')) words.push_back(w);
    // The engine may give itself a process title: its words joined by blanks, as one.
    if (words.size() == 1) {
      std::istringstream title(words[0]);
      words.clear();
      while (title >> w) words.push_back(w);
    }
    return words;
  };
  std::vector<std::string> words = cmdline(engine);
  auto has = [&](const std::string& s) { return std::find(words.begin(), words.end(), s) != words.end(); };
  for (const EngineSwitch& s : EngineSwitches()) {
    std::string word = std::string(s.name) + (s.value ? std::string("=") + s.value : "");
    EXPECT_EQ(has(word), s.passed) << word;
  }
  EXPECT_TRUE(has("--remote-debugging-pipe"));
  // The sandbox is turned off only where it cannot run.
  const char* noSandbox = browser::WhyNoSandbox(browser::ReadSandboxFacts(browser::Settings().executable));
  EXPECT_EQ(has("--no-sandbox"), noSandbox != nullptr);
  for (const auto& w : words) EXPECT_EQ(w.find("remote-debugging-port"), std::string::npos);
  // Nothing of the page's address, in any process of the engine.
  for (const auto& p : ListProcesses()) {
    bool ofEngine = p.pid == engine || p.parentPid == engine;
    if (!ofEngine) continue;
    for (const auto& w : cmdline(p.pid)) EXPECT_EQ(w.find("SECRET-TOKEN"), std::string::npos) << w;
  }
}

}  // namespace
