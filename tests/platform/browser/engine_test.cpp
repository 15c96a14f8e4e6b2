// The browser layer against the real engine (headless Chromium) and pages served on loopback.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "platform/proc/process.h"
#include "tests/platform/browser/browser_test_util.h"
#include "tests/platform/browser/page_server.h"

namespace {

using browsertest::EngineTest;
using browsertest::Near;
using browsertest::PumpUntil;
using browsertest::Recorder;
using pagetest::PageServer;

// Every page of these tests reports through report(...).
struct Extension {
  Extension() { browser::RegisterExtension("test", "self.report = function() { native('report', arguments); };"); }
} const registerOnce;

const char kStart[] = R"(<html><head><title>Start</title></head>
<body style="margin:0;background:#ffffff">
<div id="block" style="position:absolute;left:50px;top:40px;width:100px;height:80px;background:#ff0000"></div>
<a id="link" href="/popup" target="_blank" style="position:absolute;left:200px;top:40px;font-size:40px">link</a>
<a id="same" href="/second" style="position:absolute;left:200px;top:120px;font-size:40px">same</a>
<input id="text" style="position:absolute;left:50px;top:200px;width:200px">
<script>
document.getElementById('block').onclick = function(e) { report('click', e.clientX, e.clientY); };
var t = document.getElementById('text');
t.oninput = function() { report('input', t.value); };
</script></body></html>)";

std::vector<std::string> ReportArgs(const browser::PageCall& c) {
  std::vector<std::string> out;
  for (const auto& a : c.args) out.push_back(a.IsString() ? a.text : a.IsInt() ? std::to_string(a.GetIntValue()) : "?");
  return out;
}

// The newest "report" call whose first argument is `what`.
const browser::PageCall* Report(const Recorder& r, const std::string& what) {
  for (auto it = r.calls.rbegin(); it != r.calls.rend(); ++it)
    if (it->name == "report" && !it->args.empty() && it->args[0].GetStringValue() == what) return &*it;
  return nullptr;
}

// A key pressed and released with Ctrl held.
void PressWithCtrl(const browser::BrowserPtr& b, int vk) {
  browser::KeyEvent k;
  k.modifiers = browser::EVENTFLAG_CONTROL_DOWN;
  k.windowsKeyCode = vk;
  b->SendKeyEvent(k);
  k.type = browser::KEYEVENT_KEYUP;
  b->SendKeyEvent(k);
}

// Processes of the group that still run (ended ones may wait to be reaped by the system).
int LiveMembersOfGroup(pid_t group) {
  int live = 0;
  for (const auto& p : ListProcesses()) {
    std::ifstream stat("/proc/" + std::to_string(p.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group && state != 'Z')
      ++live;
  }
  return live;
}

class Engine : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    server.Add("/", kStart);
    server.Add("/second", "<html><head><title>Second</title></head><body>second</body></html>");
    server.Add("/missing", "<html><body>gone</body></html>", 404);
  }
  std::shared_ptr<Recorder> client = std::make_shared<Recorder>();
  PageServer server;
};

TEST_F(Engine, PagesGetIdentifiersFromOneAndReportTheirLoadsAndTitles) {
  browser::BrowserPtr first = Open(*client, client, server.Url("/"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetIdentifier(), 1);
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/")) == 200; }));
  EXPECT_TRUE(client->Has("start", server.Url("/")));
  ASSERT_TRUE(PumpUntil([&] { return !client->titles.empty() && client->titles.back() == "Start"; }));
  EXPECT_EQ(first->GetMainFrameURL(), server.Url("/"));

  browser::BrowserPtr second = Open(*client, client, server.Url("/missing"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetIdentifier(), 2);
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/missing")) == 404; }));

  first->ExecuteJavaScript("document.title = 'Renamed'");
  ASSERT_TRUE(PumpUntil([&] { return client->titles.back() == "Renamed"; }));
}

TEST_F(Engine, FailedLoadsAreErrorsAndACutOffLoadIsAborted) {
  browser::BrowserPtr b = Open(*client, client, "");
  // A port nobody listens on: the server's own port once it is gone.
  std::string refused;
  {
    PageServer gone;
    refused = gone.Url("/");
  }
  b->LoadURL(refused);
  ASSERT_TRUE(PumpUntil([&] { return client->Has("error", refused); }));
  auto error = std::find_if(client->loads.begin(), client->loads.end(), [](auto& l) { return l.kind == "error"; });
  EXPECT_EQ(error->code, -102);
  EXPECT_TRUE(error->mainFrame);
  EXPECT_EQ(client->EndStatus(refused), -1);

  server.Hold("/slow");
  b->LoadURL(server.Url("/slow"));
  ASSERT_TRUE(PumpUntil([&] { return server.Count("/slow") == 1; }));
  b->StopLoad();
  ASSERT_TRUE(PumpUntil([&] { return client->Has("error", server.Url("/slow")); }));
  // The refused address's error page may still report its end meanwhile: the cut-off load's own
  // record is the one read.
  auto cutOff = std::find_if(client->loads.begin(), client->loads.end(), [&](auto& l) {
    return l.kind == "error" && l.url == server.Url("/slow");
  });
  EXPECT_EQ(cutOff->code, -3);
  server.Release();
}

TEST_F(Engine, PageCallsCarryTypedArgumentsAndTheCallingFramesOrigin) {
  PageServer otherSite("127.0.0.2");
  PageServer otherPort;
  otherSite.Add("/frame", "<html><body><script>report('frame', 'site')</script></body></html>");
  otherPort.Add("/frame", "<html><body><script>report('frame', 'port')</script></body></html>");
  server.Add("/calls", "<html><body><script>report('typed', 30, '30', undefined, null, true, {}, 1.5);</script>"
                       "<iframe src='" + otherSite.Url("/frame") + "'></iframe>"
                       "<iframe src='" + otherPort.Url("/frame") + "'></iframe></body></html>");
  Open(*client, client, server.Url("/calls"));
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "typed") && client->calls.size() >= 3; }));
  const browser::PageCall* typed = Report(*client, "typed");
  EXPECT_EQ(typed->origin, server.Origin());
  EXPECT_TRUE(typed->mainFrame);
  ASSERT_EQ(typed->args.size(), 8u);
  EXPECT_EQ(typed->args[1].GetIntValue(), 30);
  EXPECT_TRUE(typed->args[2].IsString());
  EXPECT_EQ(typed->args[2].GetIntValue(), 0);
  EXPECT_EQ(typed->args[3].type, browser::JsValue::Type::Undefined);
  EXPECT_EQ(typed->args[4].type, browser::JsValue::Type::Null);
  EXPECT_EQ(typed->args[5].type, browser::JsValue::Type::Bool);
  EXPECT_EQ(typed->args[6].type, browser::JsValue::Type::Object);
  EXPECT_FALSE(typed->args[7].IsInt());
  std::map<std::string, std::string> frameOrigins;
  for (const auto& c : client->calls)
    if (c.args.size() == 2 && c.args[0].GetStringValue() == "frame") {
      frameOrigins[c.args[1].GetStringValue()] = c.origin;
      EXPECT_FALSE(c.mainFrame);
    }
  EXPECT_EQ(frameOrigins["site"], otherSite.Origin());  // a frame in a process of its own
  EXPECT_EQ(frameOrigins["port"], otherPort.Origin());
}

TEST_F(Engine, APopupIsReportedAndNeverOpened) {
  server.Add("/popup", "<html><body>popup</body></html>");
  browser::BrowserPtr b = Open(*client, client, server.Url("/"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/")) == 200; }));
  browser::MouseEvent at{215, 65, 0};
  b->SendMouseMoveEvent(at, false);
  b->SendMouseClickEvent(at, browser::MBT_LEFT, false, 1);
  b->SendMouseClickEvent(at, browser::MBT_LEFT, true, 1);
  ASSERT_TRUE(PumpUntil([&] { return !client->popups.empty(); }));
  EXPECT_EQ(client->popups[0], server.Url("/popup"));
  EXPECT_TRUE(client->popupGestures[0]) << "the user's click asked for it";
  b->ExecuteJavaScript("window.open('/popup?second')");
  ASSERT_TRUE(PumpUntil([&] { return client->popups.size() == 2; }));
  EXPECT_EQ(client->popups[1], server.Url("/popup?second"));
  EXPECT_FALSE(client->popupGestures[1]);
  // A frame of another site that opens windows by itself: each is reported, none as the user's.
  PageServer otherSite("127.0.0.2");
  otherSite.Add("/flood", "<html><body><script>for (var i = 0; i < 40; ++i) window.open('/popup?n=' + i);"
                          "</script></body></html>");
  b->ExecuteJavaScript("var f = document.createElement('iframe'); f.src = '" + otherSite.Url("/flood") +
                       "'; document.body.appendChild(f);");
  ASSERT_TRUE(PumpUntil([&] { return client->popups.size() == 42; }));
  for (size_t i = 2; i < client->popups.size(); ++i) {
    EXPECT_FALSE(client->popupGestures[i]) << client->popups[i];
  }
  EXPECT_EQ(client->popups.back(), otherSite.Url("/popup?n=39"));
  // The page still answers, no other page was announced and nothing fetched the popups' address.
  b->ExecuteJavaScript("report('alive')");
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "alive"); }));
  EXPECT_EQ(client->created.size(), 1u);
  EXPECT_EQ(server.Count("/popup"), 0);
  EXPECT_EQ(otherSite.Count("/popup"), 0);
}

// The user's click on a page that opens a window, on any address: the page's timer runs on (a
// heartbeat to the server), it takes the next click, and the window loads nothing.
TEST_F(Engine, APageThatOpensAWindowRunsOnAndTheWindowFetchesNothing) {
  PageServer otherSite("127.0.0.2");
  server.Add("/opener", R"(<html><body style="margin:0">
<div id="open" style="position:absolute;left:0;top:0;width:300px;height:200px;background:#0000ff"></div>
<script>
var target = '', features = '';
setInterval(function() { fetch('/heartbeat'); }, 100);
document.getElementById('open').onclick = function() { window.open(target, '', features); };
</script></body></html>)");
  struct Row {
    const char* what;
    std::string target;  // a script expression
    const char* features;
  };
  const Row rows[] = {
      {"a data: address", "'data:text/html,<img src=/popup>'", ""},
      {"an empty window", "'about:blank'", ""},
      {"a script address", R"('javascript:fetch("/popup")')", ""},
      {"a blob: address", "URL.createObjectURL(new Blob(['<img src=/popup>'], {type: 'text/html'}))", ""},
      {"a WebSocket address", "'ws://' + location.host + '/popup'", ""},
      {"another program's address", "'mailto:a@127.0.0.1'", ""},
      {"a page of the same site", "'/popup'", ""},
      {"a page of another site", "'" + otherSite.Url("/popup") + "'", ""},
      {"a page without its opener", "'/popup'", "noopener"},
      {"a small window", "'/popup'", "width=200,height=100"},
  };
  browser::BrowserPtr b = Open(*client, client, server.Url("/opener"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/opener")) == 200; }));
  browser::MouseEvent at{100, 100, 0};
  b->SendMouseMoveEvent(at, false);
  for (const Row& row : rows) {
    const size_t asked = client->popups.size();
    b->ExecuteJavaScript("target = " + row.target + "; features = '" + row.features + "'; report('armed', " +
                         std::to_string(asked) + ")");
    ASSERT_TRUE(PumpUntil([&] {
      const browser::PageCall* armed = Report(*client, "armed");
      return armed && armed->args.size() == 2 && armed->args[1].GetIntValue() == static_cast<int>(asked);
    })) << row.what;
    b->SendMouseClickEvent(at, browser::MBT_LEFT, false, 1);
    b->SendMouseClickEvent(at, browser::MBT_LEFT, true, 1);
    ASSERT_TRUE(PumpUntil([&] { return client->popups.size() == asked + 1; })) << row.what;
    EXPECT_TRUE(client->popupGestures.back()) << row.what;
    const int beats = server.Count("/heartbeat");
    ASSERT_TRUE(PumpUntil([&] { return server.Count("/heartbeat") >= beats + 5; }))
        << row.what << ": the page's timer stopped";
  }
  EXPECT_EQ(server.Count("/popup"), 0);
  EXPECT_EQ(otherSite.Count("/popup"), 0);
  EXPECT_EQ(client->created.size(), 1u);
}

TEST_F(Engine, PicturesShowThePageAndFollowTheViewSize) {
  browser::BrowserPtr b = Open(*client, client, server.Url("/"), 640, 480);
  ASSERT_TRUE(PumpUntil([&] { return Near(client->Pixel(100, 80), 0xFF0000); }));
  EXPECT_EQ(client->picture->width, 640);
  EXPECT_EQ(client->picture->height, 480);
  EXPECT_TRUE(Near(client->Pixel(300, 300), 0xFFFFFF));
  EXPECT_TRUE(Near(client->Pixel(49, 80), 0xFFFFFF));
  b->WasResized(300, 200);
  ASSERT_TRUE(PumpUntil([&] { return client->picture->width == 300 && client->picture->height == 200; }))
      << "the newest of " << client->paints << " pictures is " << client->picture->width << "x"
      << client->picture->height;
  b->ExecuteJavaScript("report('size', innerWidth, innerHeight)");
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "size"); }));
  EXPECT_EQ(ReportArgs(*Report(*client, "size")), (std::vector<std::string>{"size", "300", "200"}));

  // A hidden page sends nothing; shown again, it paints what changed meanwhile.
  b->WasHidden(true);
  b->ExecuteJavaScript("document.getElementById('block').style.background = '#0000ff'");
  const int paintsBefore = client->paints;
  b->WasHidden(false);
  ASSERT_TRUE(PumpUntil([&] { return Near(client->Pixel(100, 80), 0x0000FF); }))
      << client->paints - paintsBefore << " pictures since shown, the newest " << client->picture->width << "x"
      << client->picture->height << " with " << std::hex << client->Pixel(100, 80) << " in the block";
}

// Pictures are made side by side, so an older one may come after a newer one: it never stands
// in for what the page shows. Many rounds of resizing, hiding, changing and showing again.
TEST_F(Engine, ThePictureAfterAResizeOrAShowIsTheNewest) {
  browser::BrowserPtr b = Open(*client, client, server.Url("/"), 640, 480);
  ASSERT_TRUE(PumpUntil([&] { return Near(client->Pixel(100, 80), 0xFF0000); }));
  const char* colours[] = {"#0000ff", "#ff0000"};
  const uint32_t rgb[] = {0x0000FF, 0xFF0000};
  for (int i = 0; i < 30; ++i) {
    const int w = i % 2 ? 640 : 300, h = i % 2 ? 480 : 200;
    b->WasResized(w, h);
    ASSERT_TRUE(PumpUntil([&] { return client->picture->width == w && client->picture->height == h; }))
        << "round " << i << ": the newest picture is " << client->picture->width << "x" << client->picture->height;
    b->WasHidden(true);
    b->ExecuteJavaScript(std::string("document.getElementById('block').style.background = '") + colours[i % 2] + "'");
    b->WasHidden(false);
    ASSERT_TRUE(PumpUntil([&] { return Near(client->Pixel(100, 80), rgb[i % 2]); }))
        << "round " << i << ": the newest picture is " << client->picture->width << "x" << client->picture->height
        << " with " << std::hex << client->Pixel(100, 80) << " in the block";
  }
}

TEST_F(Engine, MouseKeysAndImeReachThePage) {
  browser::BrowserPtr b = Open(*client, client, server.Url("/"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/")) == 200; }));
  browser::MouseEvent block{70, 50, 0};
  b->SendMouseClickEvent(block, browser::MBT_LEFT, false, 1);
  b->SendMouseClickEvent(block, browser::MBT_LEFT, true, 1);
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "click"); }));
  EXPECT_EQ(ReportArgs(*Report(*client, "click")), (std::vector<std::string>{"click", "70", "50"}));

  browser::MouseEvent field{60, 205, 0};
  b->SendMouseClickEvent(field, browser::MBT_LEFT, false, 1);
  b->SendMouseClickEvent(field, browser::MBT_LEFT, true, 1);
  browser::KeyEvent key;
  key.windowsKeyCode = 0x41;
  key.type = browser::KEYEVENT_RAWKEYDOWN;
  b->SendKeyEvent(key);
  key.type = browser::KEYEVENT_CHAR;
  key.character = u'a';
  b->SendKeyEvent(key);
  key.type = browser::KEYEVENT_KEYUP;
  b->SendKeyEvent(key);
  b->ImeSetComposition("zhong", 5, 5);
  b->ImeSetComposition("\xe4\xb8\xad", 1, 1);
  b->ImeCommitText("\xe4\xb8\xad\xe6\x96\x87");  // 中文
  key.type = browser::KEYEVENT_CHAR;
  key.character = 0xD83D;  // 😀 in two halves
  b->SendKeyEvent(key);
  key.character = 0xDE00;
  b->SendKeyEvent(key);
  key.type = browser::KEYEVENT_RAWKEYDOWN;
  key.windowsKeyCode = 0x08;  // Backspace takes the last character away again
  b->SendKeyEvent(key);
  key.windowsKeyCode = 0x42;
  b->SendKeyEvent(key);
  key.type = browser::KEYEVENT_CHAR;
  key.character = u'b';
  b->SendKeyEvent(key);
  ASSERT_TRUE(PumpUntil([&] {
    const browser::PageCall* in = Report(*client, "input");
    return in && in->args[1].GetStringValue() == "a\xe4\xb8\xad\xe6\x96\x87" "b";
  }));
  bool sawEmoji = false;
  for (const auto& c : client->calls)
    if (c.args.size() == 2 && c.args[1].GetStringValue() == "a\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80") sawEmoji = true;
  EXPECT_TRUE(sawEmoji);

  server.Add("/scroll", "<html><body style='height:5000px'><script>"
                        "onscroll = function() { report('scroll', scrollY); };</script></body></html>");
  b->LoadURL(server.Url("/scroll"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/scroll")) == 200; }));
  b->SendMouseWheelEvent(browser::MouseEvent{100, 100, 0}, 0, -120);  // one notch down
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "scroll"); }));
  EXPECT_GT(Report(*client, "scroll")->args[1].GetIntValue(), 0);
}

TEST_F(Engine, ContextMenusComeForLinksAndPagesUnlessThePageKeepsThem) {
  server.Add("/keeps", "<html><body style='height:500px' oncontextmenu='return false'>k</body></html>");
  browser::BrowserPtr b = Open(*client, client, server.Url("/"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/")) == 200; }));
  auto rightClick = [&](int x, int y) {
    browser::MouseEvent at{x, y, 0};
    b->SendMouseClickEvent(at, browser::MBT_RIGHT, false, 1);
    b->SendMouseClickEvent(at, browser::MBT_RIGHT, true, 1);
  };
  rightClick(215, 65);
  ASSERT_TRUE(PumpUntil([&] { return client->menus.size() == 1; }));
  EXPECT_EQ(client->menus[0].typeFlags, browser::CM_TYPEFLAG_PAGE | browser::CM_TYPEFLAG_LINK);
  EXPECT_EQ(client->menus[0].linkUrl, server.Url("/popup"));
  EXPECT_EQ(client->menus[0].unfilteredLinkUrl, server.Url("/popup"));
  EXPECT_EQ(client->menus[0].x, 215);
  EXPECT_EQ(client->menus[0].y, 65);
  rightClick(400, 400);
  ASSERT_TRUE(PumpUntil([&] { return client->menus.size() == 2; }));
  EXPECT_EQ(client->menus[1].typeFlags, browser::CM_TYPEFLAG_PAGE);
  rightClick(100, 205);
  ASSERT_TRUE(PumpUntil([&] { return client->menus.size() == 3; }));
  EXPECT_EQ(client->menus[2].typeFlags, browser::CM_TYPEFLAG_PAGE | browser::CM_TYPEFLAG_EDITABLE);

  b->LoadURL(server.Url("/keeps"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/keeps")) == 200; }));
  rightClick(100, 100);
  b->ExecuteJavaScript("setTimeout(function() { report('after') }, 50)");
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "after"); }));
  EXPECT_EQ(client->menus.size(), 3u);
}

// The engine's clipboard belongs to the desktop's: a text handed down for a paste is what the
// page's paste sees, though the keys follow at once (the layer's own page that sets it is made
// at this first need); whatever a page puts on it is reported as the engine holds it.
TEST_F(Engine, APasteSeesTheTextHandedDownAndWhatAPageCopiesIsReported) {
  server.Add("/clip", R"(<html><body><input id="f"><script>
f.addEventListener('paste', function(e) { report('paste', e.clipboardData.getData('text/plain')); });
f.addEventListener('copy', function(e) {
  if (f.value != 'own') return;
  e.clipboardData.setData('text/plain', 'from the handler');
  e.preventDefault();
});
f.focus();
</script></body></html>)");
  browser::BrowserPtr b = Open(*client, client, server.Url("/clip"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/clip")) == 200; }));
  auto ctrl = [&](int vk) { PressWithCtrl(b, vk); };
  b->SetClipboardText(u8"粘贴 paste");
  ctrl('V');
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "paste"); }));
  EXPECT_EQ(ReportArgs(*Report(*client, "paste"))[1], u8"粘贴 paste");

  struct Row {
    const char* what;
    const char* script;
    int key;  // then pressed with Ctrl
    const char* reported;
  } rows[] = {
      {"a selection copied", "f.value = 'copy me'; f.select()", 'C', "copy me"},
      {"a selection cut", "f.value = 'cut me'; f.select()", 'X', "cut me"},
      {"the page's copy handler's data", "f.value = 'own'; f.select()", 'C', "from the handler"},
      {"the page's script writing", "navigator.clipboard.writeText('written')", 0, "written"},
  };
  for (const Row& row : rows) {
    client->clipboard.clear();
    client->calls.clear();
    b->ExecuteJavaScript(std::string(row.script) + "; report('done')");
    if (row.key) {
      // The page's script and the keys take separate ways: the keys wait for the script.
      ASSERT_TRUE(PumpUntil([&] { return Report(*client, "done"); })) << row.what;
      ctrl(row.key);
    }
    ASSERT_TRUE(PumpUntil([&] { return !client->clipboard.empty(); })) << row.what;
    EXPECT_EQ(client->clipboard.back(), row.reported) << row.what;
  }
}

// A copy or cut that writes nothing (nothing selected, or a handler that prevents it and leaves no
// data) leaves the engine's clipboard as it was: nothing is reported, so the text handed down for
// the last paste does not come back as the page's.
TEST_F(Engine, ACopyThatWritesNothingIsNotReported) {
  server.Add("/copies", R"(<html><body><input id="f"><div id="d">not editable</div><script>
var mode = '';
f.addEventListener('paste', function(e) { report('paste', e.clipboardData.getData('text/plain')); });
var copying = function(e) {
  if (mode == 'prevent') e.preventDefault();
  if (mode == 'cleared') { e.clipboardData.setData('text/plain', 'gone'); e.clipboardData.clearData(); e.preventDefault(); }
  setTimeout(function() { report('dispatched'); }, 0);  // after the layer's look at it
};
addEventListener('copy', copying);
addEventListener('cut', copying);
f.focus();
</script></body></html>)");
  browser::BrowserPtr b = Open(*client, client, server.Url("/copies"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/copies")) == 200; }));
  auto ctrl = [&](int vk) { PressWithCtrl(b, vk); };
  // Hands the text down and pastes it into the field; the page's paste comes after whatever the
  // layer read of the clipboard before.
  auto paste = [&](const std::string& text) {
    client->calls.clear();
    b->ExecuteJavaScript("f.focus(); report('focused')");
    EXPECT_TRUE(PumpUntil([&] { return Report(*client, "focused"); }));
    b->SetClipboardText(text);
    ctrl('V');
    EXPECT_TRUE(PumpUntil([&] { return Report(*client, "paste"); }));
    return ReportArgs(*Report(*client, "paste"))[1];
  };
  ASSERT_EQ(paste("PW-hunter2"), "PW-hunter2");

  struct Row {
    const char* what;
    const char* script;
    int key;  // pressed with Ctrl
  } rows[] = {
      {"nothing selected in the field", "mode = ''; f.value = 'abc'; f.setSelectionRange(1, 1)", 'C'},
      {"a handler that prevents the copy and sets nothing", "mode = 'prevent'; f.select()", 'C'},
      {"a handler that sets data and clears it", "mode = 'cleared'; f.select()", 'C'},
      {"a cut of text that cannot be taken away", "mode = ''; f.blur(); getSelection().selectAllChildren(d)", 'X'},
  };
  for (const Row& row : rows) {
    client->calls.clear();
    b->ExecuteJavaScript(std::string(row.script) + "; report('done')");
    ASSERT_TRUE(PumpUntil([&] { return Report(*client, "done"); })) << row.what;
    ctrl(row.key);
    ASSERT_TRUE(PumpUntil([&] { return Report(*client, "dispatched"); })) << row.what;
    EXPECT_EQ(paste(std::string("after ") + row.what), std::string("after ") + row.what);
    EXPECT_EQ(client->clipboard, std::vector<std::string>{}) << row.what;
  }
  // A copy that writes is reported, alone.
  client->calls.clear();
  b->ExecuteJavaScript("mode = ''; f.value = 'copy me'; f.select(); report('done')");
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "done"); }));
  ctrl('C');
  ASSERT_TRUE(PumpUntil([&] { return !client->clipboard.empty(); }));
  EXPECT_EQ(client->clipboard, std::vector<std::string>{"copy me"});
}

// A download (a link to a file the engine does not show) is refused and reported; nothing is
// saved (the engine's own choice would be the Downloads folder of its home) and the page runs on.
TEST_F(Engine, ADownloadIsRefusedAndSavesNothing) {
  TempDir home;
  browser::Shutdown();
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.Path().c_str(), 1);
  const bool started = StartEngine();
  setenv("HOME", oldHome.c_str(), 1);
  ASSERT_TRUE(started);
  server.Add("/file", std::string(200000, 'x'), 200, "application/octet-stream");
  server.Add("/get", "<html><body style='margin:0'><a href='/file' style='font-size:60px'>file</a></body></html>");
  browser::BrowserPtr b = Open(*client, client, server.Url("/get"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/get")) == 200; }));
  browser::MouseEvent at{20, 30, 0};
  b->SendMouseClickEvent(at, browser::MBT_LEFT, false, 1);
  b->SendMouseClickEvent(at, browser::MBT_LEFT, true, 1);
  const std::string downloads = home.File("Downloads");
  ASSERT_TRUE(PumpUntil([&] { return !client->downloads.empty() || access(downloads.c_str(), F_OK) == 0; }));
  ASSERT_EQ(client->downloads.size(), 1u);
  EXPECT_EQ(client->downloads[0], server.Url("/file"));
  EXPECT_EQ(server.Count("/file"), 1);
  b->ExecuteJavaScript("report('alive', location.href)");
  ASSERT_TRUE(PumpUntil([&] { return Report(*client, "alive"); }));
  EXPECT_EQ(ReportArgs(*Report(*client, "alive"))[1], server.Url("/get"));
  EXPECT_NE(access(downloads.c_str(), F_OK), 0);
}

TEST_F(Engine, HistoryGoesBackAndForward) {
  browser::BrowserPtr b = Open(*client, client, server.Url("/"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/")) == 200; }));
  EXPECT_FALSE(b->CanGoBack());
  b->LoadURL(server.Url("/second"));
  ASSERT_TRUE(PumpUntil([&] { return b->CanGoBack(); }));
  EXPECT_FALSE(b->CanGoForward());
  b->GoBack();
  ASSERT_TRUE(PumpUntil([&] { return b->GetMainFrameURL() == server.Url("/") && b->CanGoForward(); }));
  b->GoForward();
  ASSERT_TRUE(PumpUntil([&] { return b->GetMainFrameURL() == server.Url("/second"); }));
}

TEST_F(Engine, ClosingAPageReportsDoCloseThenBeforeClose) {
  browser::BrowserPtr b = Open(*client, client, server.Url("/"));
  browser::BrowserPtr c = Open(*client, client, server.Url("/second"));
  b->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return client->closed.size() == 1; }));
  EXPECT_EQ(client->doClose, std::vector<int>{1});
  EXPECT_EQ(client->closed, std::vector<int>{1});
  EXPECT_FALSE(b->IsValid());
  EXPECT_TRUE(c->IsValid());
  // A page that closes itself.
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/second")) == 200; }));
  // It may close itself once its history is its own page alone, which the engine sets up right
  // after the load: asked again until then.
  ASSERT_TRUE(PumpUntil([&] {
    c->ExecuteJavaScript("window.close()");
    return PumpUntil([&] { return client->closed.size() == 2; }, 200);
  }));
  EXPECT_EQ(client->closed[1], 2);
}

// Closes each page as soon as its main frame's load starts (while the new document commits).
class ClosesOnLoadStart : public Recorder {
 public:
  void OnLoadStart(const browser::BrowserPtr& b, const browser::FrameInfo& f) override {
    Recorder::OnLoadStart(b, f);
    if (f.isMain && f.url != "about:blank") b->CloseBrowser(true);
  }
};

// A close asked for while a page is still loading ends the page, reported once: while its
// document is held by the server, while it commits, while it waits for a held picture.
TEST_F(Engine, ClosingAPageThatIsStillLoadingEndsIt) {
  server.Hold("/slow");
  server.Hold("/picture");
  server.Add("/with-picture", "<html><body>waits<img src='/picture'></body></html>");
  std::vector<int> ids;
  browser::BrowserPtr held = Open(*client, client, server.Url("/slow"));
  ids.push_back(held->GetIdentifier());
  ASSERT_TRUE(PumpUntil([&] { return server.Count("/slow") == 1; }));
  held->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return client->closed.size() == 1; }));
  EXPECT_FALSE(held->IsValid());

  auto closer = std::make_shared<ClosesOnLoadStart>();
  ids.push_back(browser::CreateBrowser(closer, 640, 480, server.Url("/with-picture")));
  ASSERT_TRUE(PumpUntil([&] { return closer->closed.size() == 1; }));

  // Closed once the server holds its picture (the page above may have asked for one too, or not).
  const int picturesAsked = server.Count("/picture");
  browser::BrowserPtr waiting = Open(*client, client, server.Url("/with-picture"));
  ids.push_back(waiting->GetIdentifier());
  ASSERT_TRUE(PumpUntil([&] { return server.Count("/picture") > picturesAsked; }));
  waiting->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return client->closed.size() == 2; }));

  // The commit is a short moment: closes at a range of times after the load was asked for
  // meet it.
  for (uint64_t delayMs = 0; delayMs <= 100; delayMs += 5) {
    browser::BrowserPtr b = Open(*client, client, server.Url("/second"));
    ids.push_back(b->GetIdentifier());
    const uint64_t until = MonotonicMs() + delayMs;
    PumpUntil([&] { return MonotonicMs() >= until; });
    b->CloseBrowser(true);
    ASSERT_TRUE(PumpUntil([&] { return client->closed.size() + closer->closed.size() == ids.size(); }))
        << "closed " << delayMs << " ms after the load was asked for";
  }
  server.Release();
  // Nothing more comes for any of them.
  Open(*client, client, server.Url("/"));
  ASSERT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url("/")) == 200; }));
  std::vector<int> closed = client->closed, doClose = client->doClose;
  closed.insert(closed.end(), closer->closed.begin(), closer->closed.end());
  doClose.insert(doClose.end(), closer->doClose.begin(), closer->doClose.end());
  std::sort(closed.begin(), closed.end());
  std::sort(doClose.begin(), doClose.end());
  EXPECT_EQ(closed, ids);
  EXPECT_EQ(doClose, ids);
}

TEST_F(Engine, ShutdownLeavesNoEngineProcessBehind) {
  Open(*client, client, server.Url("/"));
  std::vector<ProcessPtr> engine;
  for (const auto& p : ListProcesses())
    if (p.parentPid == GetCurrentProcessId() && LiveMembersOfGroup(p.pid) > 0)
      if (ProcessPtr proc = Process::Open(p.pid)) engine.push_back(proc);
  ASSERT_EQ(engine.size(), 1u);  // the engine's main process, which leads its group
  pid_t group = engine[0]->Pid();
  browser::Shutdown();
  for (auto& p : engine) EXPECT_EQ(p->Wait(10000), WaitResult::Signaled);
  // The helpers are killed with the group; a kill takes effect a moment after it is sent.
  EXPECT_TRUE(PumpUntil([&] { return LiveMembersOfGroup(group) == 0; })) << LiveMembersOfGroup(group);
  EXPECT_EQ(client->closed.size(), 0u);  // nothing is called back after the end
}

// Keeps the pages' dialogs for the test to answer, and notes what happened in order.
class DialogRecorder : public Recorder {
 public:
  void OnJsDialog(const browser::BrowserPtr&, const browser::JsDialog& d,
                  const browser::JsDialogCallbackPtr& callback) override {
    dialogs.push_back(d);
    callbacks.push_back(callback);
    events.push_back("dialog " + std::to_string(d.id));
  }
  void OnJsDialogClosed(const browser::BrowserPtr&, int dialogId) override {
    events.push_back("dropped " + std::to_string(dialogId));
  }
  void OnBeforeClose(const browser::BrowserPtr& b) override {
    Recorder::OnBeforeClose(b);
    events.push_back("closed");
  }
  bool Dropped(int dialogId) const {
    return std::count(events.begin(), events.end(), "dropped " + std::to_string(dialogId)) > 0;
  }
  std::vector<browser::JsDialog> dialogs;
  std::vector<browser::JsDialogCallbackPtr> callbacks;
  std::vector<std::string> events;
};

// ask(kind) asks with alert, confirm or prompt and reports the answer it got.
const char kAsks[] = R"(<html><body><script>
function ask(kind) {
  var r = kind == 'alert' ? alert('hello') : kind == 'confirm' ? confirm('确定删除?') : prompt('name?', 'x');
  report('answer', kind, r === undefined ? 'undefined' : r === null ? 'null' : String(r));
}
</script></body></html>)";

// The newest answer a page reported, "" for none.
std::string Answer(const Recorder& r) {
  const browser::PageCall* a = Report(r, "answer");
  return a && a->args.size() == 3 ? a->args[1].GetStringValue() + " " + a->args[2].GetStringValue() : std::string();
}

TEST_F(Engine, EachDialogWaitsForItsAnswerWhichReachesThePage) {
  struct Case {
    const char* kind;
    browser::JsDialog::Type type;
    bool ok;
    const char* input;
    const char* answer;  // as the page reports it
  } cases[] = {
      {"alert", browser::JsDialog::Type::Alert, true, "", "alert undefined"},
      {"alert", browser::JsDialog::Type::Alert, false, "", "alert undefined"},
      {"confirm", browser::JsDialog::Type::Confirm, true, "", "confirm true"},
      {"confirm", browser::JsDialog::Type::Confirm, false, "", "confirm false"},
      {"prompt", browser::JsDialog::Type::Prompt, true, "\xe4\xbd\xa0\xe5\xa5\xbd y", "prompt \xe4\xbd\xa0\xe5\xa5\xbd y"},
      {"prompt", browser::JsDialog::Type::Prompt, true, "", "prompt "},  // the user emptied the field
      {"prompt", browser::JsDialog::Type::Prompt, false, "typed", "prompt null"},
  };
  auto asker = std::make_shared<DialogRecorder>();
  server.Add("/asks", kAsks);
  browser::BrowserPtr b = Open(*asker, asker, server.Url("/asks"));
  ASSERT_TRUE(PumpUntil([&] { return asker->EndStatus(server.Url("/asks")) == 200; }));
  browser::BrowserPtr other = Open(*client, client, server.Url("/second"));
  int ticks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.ok ? " OK " : " Cancel ") + c.input);
    const size_t asked = asker->dialogs.size(), answers = asker->calls.size();
    b->ExecuteJavaScript(std::string("ask('") + c.kind + "')");
    // A page that got an answer without its client reports it.
    ASSERT_TRUE(PumpUntil([&] { return asker->dialogs.size() > asked || asker->calls.size() > answers; }));
    ASSERT_EQ(asker->dialogs.size(), asked + 1) << "answered without its client: " << Answer(*asker);
    const browser::JsDialog& d = asker->dialogs.back();
    EXPECT_EQ(d.type, c.type);
    const char* confirmText = "\xe7\xa1\xae\xe5\xae\x9a\xe5\x88\xa0\xe9\x99\xa4?";  // 确定删除?
    EXPECT_EQ(d.message, std::string(c.type == browser::JsDialog::Type::Alert     ? "hello"
                                     : c.type == browser::JsDialog::Type::Confirm ? confirmText
                                                                                  : "name?"));
    EXPECT_EQ(d.defaultPrompt, c.type == browser::JsDialog::Type::Prompt ? "x" : "");
    EXPECT_EQ(d.origin, server.Origin());
    EXPECT_EQ(d.url, server.Url("/asks"));
    // The page waits: another page's call makes the round through the engine meanwhile.
    other->ExecuteJavaScript("report('tick', " + std::to_string(++ticks) + ")");
    ASSERT_TRUE(PumpUntil([&] { return client->calls.size() == static_cast<size_t>(ticks); }));
    EXPECT_EQ(asker->calls.size(), answers);
    asker->callbacks.back()->Continue(c.ok, c.input);
    asker->callbacks.back()->Continue(!c.ok, "again");  // only the first answer counts
    ASSERT_TRUE(PumpUntil([&] { return asker->calls.size() > answers; }));
    EXPECT_EQ(Answer(*asker), c.answer);
  }
  EXPECT_EQ(asker->dialogs.size(), std::size(cases));
}

// A page's texts reach the client cut to the bound, at a whole character.
TEST_F(Engine, ADialogsTextsAreCutToTheBound) {
  auto asker = std::make_shared<DialogRecorder>();
  browser::BrowserPtr b = Open(*asker, asker, server.Url("/second"));
  ASSERT_TRUE(PumpUntil([&] { return asker->EndStatus(server.Url("/second")) == 200; }));
  b->ExecuteJavaScript("var long = '\u786e'.repeat(20000); report('answer', prompt(long, long + 'x'))");
  ASSERT_TRUE(PumpUntil([&] { return !asker->dialogs.empty() || Report(*asker, "answer"); }));
  ASSERT_EQ(asker->dialogs.size(), 1u);
  const std::string one = "\xe7\xa1\xae";  // the character, three bytes in UTF-8
  const size_t whole = browser::kMaxJsDialogTextBytes / one.size() * one.size();
  for (const std::string& text : {asker->dialogs[0].message, asker->dialogs[0].defaultPrompt}) {
    ASSERT_EQ(text.size(), whole);
    for (size_t i = 0; i < text.size(); i += one.size()) ASSERT_EQ(text.compare(i, one.size(), one), 0) << i;
  }
  asker->callbacks[0]->Continue(true, "short");
  ASSERT_TRUE(PumpUntil([&] { return Report(*asker, "answer"); }));
  EXPECT_EQ(Report(*asker, "answer")->args[1].GetStringValue(), "short");
}

// A dialog that the page no longer waits for is reported dropped, and an answer to it afterwards
// reaches nothing: not the dialog asked in its place.
TEST_F(Engine, ADialogThePageNoLongerWaitsForIsDroppedAndALateAnswerIsLost) {
  PageServer otherSite("127.0.0.2");
  // The frame (a process of its own) asks once the test lets its request through.
  otherSite.Hold("/go");
  otherSite.Add("/frame", "<html><body><script>fetch('/go').then(function() { alert('from the frame');"
                          " report('frame done'); });</script></body></html>");
  server.Add("/asks", kAsks);
  // The framed page keeps its answers across its loads and tells the last one again when loaded:
  // a load may cut off the report of an answer given just before it.
  server.Add("/framed", std::string(kAsks) + R"(<script>
var reportNow = report;
report = function(what, kind, r) {
  if (what === 'answer') sessionStorage.setItem('answer', kind + ' ' + r);
  reportNow.apply(null, arguments);
};
if (sessionStorage.getItem('answer')) reportNow('kept', sessionStorage.getItem('answer'));
</script>)" + "<iframe src='" + otherSite.Url("/frame") + "'></iframe>");
  enum Way { kLoad, kClose, kFrameAsks };
  for (Way way : {kLoad, kClose, kFrameAsks}) {
    SCOPED_TRACE(way == kLoad ? "another address" : way == kClose ? "closed" : "a frame asks");
    auto asker = std::make_shared<DialogRecorder>();
    const std::string path = way == kFrameAsks ? "/framed" : "/asks";
    browser::BrowserPtr b = Open(*asker, asker, server.Url(path));
    ASSERT_TRUE(PumpUntil([&] { return asker->EndStatus(server.Url(path)) == 200; }));
    if (way == kFrameAsks) {
      ASSERT_TRUE(PumpUntil([&] { return otherSite.Count("/go") == 1; }));
    }
    b->ExecuteJavaScript("ask('confirm')");
    ASSERT_TRUE(PumpUntil([&] { return !asker->dialogs.empty() || !asker->calls.empty(); }));
    ASSERT_EQ(asker->dialogs.size(), 1u);
    const int first = asker->dialogs[0].id;
    const std::string asked = "dialog " + std::to_string(first), dropped = "dropped " + std::to_string(first);
    if (way == kClose) {
      b->CloseBrowser(true);
      ASSERT_TRUE(PumpUntil([&] { return !asker->closed.empty(); }));
      EXPECT_EQ(asker->events, (std::vector<std::string>{asked, dropped, "closed"}));
      continue;
    }
    if (way == kLoad) {
      b->LoadURL(server.Url("/asks?again"));
      ASSERT_TRUE(PumpUntil([&] { return asker->EndStatus(server.Url("/asks?again")) == 200; }));
      EXPECT_EQ(asker->events, (std::vector<std::string>{asked, dropped}));
      const size_t calls = asker->calls.size();  // the old page's answer may have come out
      b->ExecuteJavaScript("ask('confirm')");
      ASSERT_TRUE(PumpUntil([&] { return asker->dialogs.size() == 2 || asker->calls.size() > calls; }));
      ASSERT_EQ(asker->dialogs.size(), 2u);
      asker->callbacks[0]->Continue(true);
      asker->callbacks[1]->Continue(false);
      ASSERT_TRUE(PumpUntil([&] { return asker->calls.size() > calls; }));
      EXPECT_EQ(Answer(*asker), "confirm false") << "the late answer reached the new page's dialog";
      continue;
    }
    // The frame's dialog takes the place of the page's, whose question is then answered no. The
    // engine cannot answer a dialog that took another's place: the page is loaded again, and the
    // frame asks anew.
    otherSite.Release();
    ASSERT_TRUE(PumpUntil([&] { return asker->dialogs.size() == 3; })) << ::testing::PrintToString(asker->events);
    EXPECT_TRUE(PumpUntil([&] {
      const browser::PageCall* kept = Report(*asker, "kept");
      return Answer(*asker) == "confirm false" ||
             (kept && kept->args.size() == 2 && kept->args[1].GetStringValue() == "confirm false");
    })) << Answer(*asker);
    auto id = [&](size_t i) { return std::to_string(asker->dialogs[i].id); };
    EXPECT_EQ(asker->events, (std::vector<std::string>{asked, dropped, "dialog " + id(1), "dropped " + id(1),
                                                       "dialog " + id(2)}));
    EXPECT_EQ(server.Count("/framed"), 2);
    for (size_t i : {1, 2}) {
      const browser::JsDialog& frame = asker->dialogs[i];
      EXPECT_EQ(frame.type, browser::JsDialog::Type::Alert);
      EXPECT_EQ(frame.message, "from the frame");
      EXPECT_EQ(frame.origin, otherSite.Origin());
      EXPECT_EQ(frame.url, otherSite.Url("/frame"));
    }
    // (The frame's first document went on when the load ended its dialog.)
    auto frameDone = [&] {
      return std::count_if(asker->calls.begin(), asker->calls.end(), [](const browser::PageCall& c) {
        return !c.args.empty() && c.args[0].GetStringValue() == "frame done";
      });
    };
    const auto done = frameDone();
    for (size_t i : {0, 1}) asker->callbacks[i]->Continue(true);
    b->ExecuteJavaScript("report('tick')");
    ASSERT_TRUE(PumpUntil([&] { return Report(*asker, "tick"); }));
    EXPECT_EQ(frameDone(), done) << "a late answer reached the frame's dialog";
    asker->callbacks[2]->Continue(true);
    ASSERT_TRUE(PumpUntil([&] { return frameDone() > done; }));
  }
}

class FailureApp : public browser::App {
 public:
  void OnEngineFailed(const std::string& reason) override { reasons.push_back(reason); }
  std::vector<std::string> reasons;
};

TEST(EngineStart, AnEngineThatCannotStartIsAnErrorAtOnce) {
  TempDir dir;
  browser::Settings s;
  s.cachePath = dir.File("cachedata");
  s.executable = dir.File("no-such-engine");
  std::string error;
  EXPECT_FALSE(browser::Initialize(s, nullptr, &error));
  EXPECT_NE(error.find("no-such-engine"), std::string::npos) << error;
  EXPECT_FALSE(browser::IsInitialized());
  EXPECT_EQ(browser::CreateBrowser(std::make_shared<Recorder>(), 10, 10, "about:blank"), 0);
}

TEST(EngineStart, AnEngineThatEndsOrNeverAnswersIsReported) {
  struct Case {
    const char* script;
    const char* reason;
  };
  const Case cases[] = {{"#!/bin/sh\nexit 3\n", "ended"}, {"#!/bin/sh\nexec sleep 600\n", "did not answer"}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string program = dir.File("engine");
    std::ofstream(program) << c.script;
    chmod(program.c_str(), 0700);
    browser::Settings s;
    s.cachePath = dir.File("cachedata");
    s.executable = program;
    s.startTimeoutMs = 1000;
    auto app = std::make_shared<FailureApp>();
    std::string error;
    ASSERT_TRUE(browser::Initialize(s, app, &error)) << error;
    auto client = std::make_shared<Recorder>();
    // A page asked for may still be accepted (then it closes) or already refused.
    int id = browser::CreateBrowser(client, 100, 100, "about:blank");
    ASSERT_TRUE(PumpUntil([&] { return !app->reasons.empty() && client->closed.size() == (id ? 1u : 0u); }));
    EXPECT_EQ(browser::CreateBrowser(client, 100, 100, "about:blank"), 0);
    EXPECT_NE(app->reasons[0].find(c.reason), std::string::npos) << app->reasons[0];
    browser::Shutdown();
  }
}

TEST_F(Engine, AKilledEngineClosesEveryPageAndSaysSo) {
  browser::Shutdown();
  auto app = std::make_shared<FailureApp>();
  ASSERT_TRUE(StartEngine(app));
  Open(*client, client, server.Url("/"));
  Open(*client, client, server.Url("/second"));
  for (const auto& p : ListProcesses())
    if (p.parentPid == GetCurrentProcessId()) kill(p.pid, SIGKILL);
  ASSERT_TRUE(PumpUntil([&] { return client->closed.size() == 2; }));
  ASSERT_EQ(app->reasons.size(), 1u);
  EXPECT_EQ(client->doClose, (std::vector<int>{1, 2}));
}

}  // namespace

