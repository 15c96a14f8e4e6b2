// A page's controls and the pointer over it, with the real engine and pages on loopback: drop-down
// lists that open inside the page's picture and take the mouse and the keys, date and time fields
// that take typed values, and the pointer's shape and tooltip that the page gives each place.
#include <gtest/gtest.h>

#include "tests/platform/browser/browser_test_util.h"
#include "tests/platform/browser/page_server.h"

namespace {

using browsertest::EngineTest;
using browsertest::Near;
using browsertest::PumpUntil;
using browsertest::Recorder;
using pagetest::PageServer;

struct Extension {
  Extension() { browser::RegisterExtension("test", "self.report = function() { native('report', arguments); };"); }
} const registerOnce;

class PointerRecorder : public Recorder {
 public:
  void OnCursorChange(const browser::BrowserPtr&, browser::CursorType type) override { cursors.push_back(type); }
  void OnTooltip(const browser::BrowserPtr&, const std::string& text) override { tooltips.push_back(text); }
  std::vector<browser::CursorType> cursors;
  std::vector<std::string> tooltips;
};

// The newest "report" call whose first argument is `what`, with its other arguments as texts.
std::vector<std::string> Reported(const Recorder& r, const std::string& what) {
  for (auto it = r.calls.rbegin(); it != r.calls.rend(); ++it) {
    if (it->name != "report" || it->args.empty() || it->args[0].GetStringValue() != what) continue;
    std::vector<std::string> out;
    for (size_t i = 1; i < it->args.size(); ++i) {
      const browser::JsValue& a = it->args[i];
      out.push_back(a.IsString() ? a.text : a.IsInt() ? std::to_string(a.GetIntValue()) : "?");
    }
    return out;
  }
  return {};
}

void Click(const browser::BrowserPtr& b, int x, int y) {
  browser::MouseEvent at{x, y, 0};
  b->SendMouseMoveEvent(at, false);
  b->SendMouseClickEvent(at, browser::MBT_LEFT, false, 1);
  b->SendMouseClickEvent(at, browser::MBT_LEFT, true, 1);
}

// A key as the browser control sends it: the key, the character it types (if any), the release.
void Press(const browser::BrowserPtr& b, int vk, char16_t typed = 0) {
  browser::KeyEvent k;
  k.windowsKeyCode = vk;
  k.type = browser::KEYEVENT_RAWKEYDOWN;
  b->SendKeyEvent(k);
  if (typed) {
    k.type = browser::KEYEVENT_CHAR;
    k.character = typed;
    b->SendKeyEvent(k);
  }
  k.type = browser::KEYEVENT_KEYUP;
  b->SendKeyEvent(k);
}

void PressWithAlt(const browser::BrowserPtr& b, int vk) {
  browser::KeyEvent k;
  k.windowsKeyCode = vk;
  k.modifiers = browser::EVENTFLAG_ALT_DOWN;
  k.isSystemKey = true;
  k.type = browser::KEYEVENT_RAWKEYDOWN;
  b->SendKeyEvent(k);
  k.type = browser::KEYEVENT_KEYUP;
  b->SendKeyEvent(k);
}

void TypeDigits(const browser::BrowserPtr& b, const std::string& digits) {
  for (char d : digits) Press(b, d, static_cast<char16_t>(d));
}

class PageControls : public EngineTest {
 protected:
  // Dates typed as month, day, year.
  void SetUp() override {
    settings.locale = "en-US";
    EngineTest::SetUp();
  }
  // Opens a page and waits for its load and its first picture.
  browser::BrowserPtr OpenPage(const std::string& path, const std::string& html) {
    server.Add(path, html);
    browser::BrowserPtr b = Open(*client, client, server.Url(path));
    EXPECT_TRUE(PumpUntil([&] { return client->EndStatus(server.Url(path)) == 200 && client->picture; }));
    return b;
  }
  // Pixels of the newest picture in a rectangle that are near a colour.
  int CountNear(int left, int top, int right, int bottom, long rgb, int tolerance = 40) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Near(client->Pixel(x, y), rgb, tolerance) ? 1 : 0;
    return n;
  }
  // A rectangle the page reports as "what": left, top, right, bottom.
  std::vector<int> RectOf(const browser::BrowserPtr& b, const std::string& what, const std::string& element) {
    b->ExecuteJavaScript("var r = " + element + ".getBoundingClientRect(); report('" + what +
                         "', Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom));");
    EXPECT_TRUE(PumpUntil([&] { return Reported(*client, what).size() == 4; }));
    std::vector<int> out;
    for (const std::string& v : Reported(*client, what)) out.push_back(atoi(v.c_str()));
    return out.size() == 4 ? out : std::vector<int>{0, 0, 0, 0};
  }

  std::shared_ptr<PointerRecorder> client = std::make_shared<PointerRecorder>();
  PageServer server;
};

// One list as the page leaves it, one that the page styles itself: without the usual look and
// with its own colour for the options.
const char kLists[] = R"(<html><head><style>
#own { appearance: none; border: 2px solid #404040; padding: 4px 24px 4px 8px; }
#own::picker(select) { background: #00c000; }
</style></head>
<body style="margin:0;background:#ffffff;font-size:16px">
<select id="plain" style="position:absolute;left:20px;top:20px">
  <option>one</option><option>two</option><option>three</option></select>
<select id="own" style="position:absolute;left:300px;top:20px"><option>red</option><option>green</option></select>
<script>
for (const s of document.querySelectorAll('select')) s.onchange = function() { report('change', s.id, s.value); };
</script></body></html>)";

TEST_F(PageControls, ADropDownListOpensInThePageAndTakesTheMouseAndTheKeys) {
  browser::BrowserPtr b = OpenPage("/lists", kLists);
  std::vector<int> list = RectOf(b, "plain", "document.getElementById('plain')");
  // Under the list the page is white until it opens.
  const int below = list[3] + 4;
  ASSERT_EQ(CountNear(list[0], below, list[2], below + 60, 0x000000, 100), 0);
  Click(b, (list[0] + list[2]) / 2, (list[1] + list[3]) / 2);
  // Its options are drawn in the page's picture, under it.
  ASSERT_TRUE(PumpUntil([&] { return CountNear(list[0], below, list[2], below + 60, 0x000000, 100) > 20; }));
  std::vector<int> three = RectOf(b, "three", "document.querySelectorAll('#plain option')[2]");
  ASSERT_GT(three[1], list[3]);
  Click(b, (three[0] + three[2]) / 2, (three[1] + three[3]) / 2);
  ASSERT_TRUE(PumpUntil([&] { return Reported(*client, "change") == std::vector<std::string>{"plain", "three"}; }));

  // The keys: the list has the focus; Space opens it, Up goes to the option above, Enter takes it.
  Press(b, 0x20, u' ');
  Press(b, 0x26);
  Press(b, 0x0D, u'\r');
  ASSERT_TRUE(PumpUntil([&] { return Reported(*client, "change") == std::vector<std::string>{"plain", "two"}; }));

  // A list the page styles itself opens in the page too, in the page's own colours.
  std::vector<int> own = RectOf(b, "own", "document.getElementById('own')");
  Click(b, (own[0] + own[2]) / 2, (own[1] + own[3]) / 2);
  ASSERT_TRUE(PumpUntil([&] { return CountNear(own[0], own[3] + 4, own[2], own[3] + 30, 0x00C000) > 100; }));
  std::vector<int> green = RectOf(b, "green", "document.querySelectorAll('#own option')[1]");
  Click(b, (green[0] + green[2]) / 2, (green[1] + green[3]) / 2);
  ASSERT_TRUE(PumpUntil([&] { return Reported(*client, "change") == std::vector<std::string>{"own", "green"}; }));
}

TEST_F(PageControls, DateAndTimeFieldsTakeTypedValuesWhereTheirCalendarButtonWas) {
  browser::BrowserPtr b = OpenPage("/fields", R"(<html><body style="margin:0;font-size:16px">
<input id="date" type="date" value="2020-01-02" style="position:absolute;left:20px;top:20px;width:180px">
<input id="time" type="time" value="10:30" style="position:absolute;left:20px;top:80px;width:180px">
<script>
for (const f of document.querySelectorAll('input')) f.onchange = function() { report(f.id, f.value); };
</script></body></html>)");
  // A click at the field's right end, where the engine puts the button that opens its calendar
  // (unseen here), leaves the field taking the keys.
  std::vector<int> date = RectOf(b, "dateRect", "document.getElementById('date')");
  Click(b, date[2] - 10, (date[1] + date[3]) / 2);
  TypeDigits(b, "03152024");
  ASSERT_TRUE(PumpUntil([&] { return Reported(*client, "date") == std::vector<std::string>{"2024-03-15"}; }));
  // The keys that open a browser's calendar open none here: Up goes on stepping the year, where
  // an unseen calendar would take it as a week back.
  struct {
    const char* key;
    std::function<void()> press;
    const char* after;
  } const calendarKeys[] = {
      {"F4", [&] { Press(b, 0x73); }, "2025-03-15"},
      {"Space", [&] { Press(b, 0x20, u' '); }, "2026-03-15"},
      {"Alt+Down", [&] { PressWithAlt(b, 0x28); }, "2027-03-15"},
  };
  for (const auto& k : calendarKeys) {
    k.press();
    Press(b, 0x26);
    ASSERT_TRUE(PumpUntil([&] { return Reported(*client, "date") == std::vector<std::string>{k.after}; }))
        << k.key << ": " << (Reported(*client, "date").empty() ? "" : Reported(*client, "date")[0]);
  }
  std::vector<int> time = RectOf(b, "timeRect", "document.getElementById('time')");
  Click(b, time[2] - 10, (time[1] + time[3]) / 2);
  TypeDigits(b, "0915");
  ASSERT_TRUE(PumpUntil([&] { return Reported(*client, "time") == std::vector<std::string>{"09:15"}; }));
}

// Every place of this page gives the pointer its own shape or tooltip. The page's scripts try to
// change what a read finds; the reads do not go through them.
const char kPlaces[] = R"(<html><body style="margin:0;background:#ffffff;font-size:20px">
<p style="position:absolute;left:20px;top:10px;margin:0;width:500px">Some words</p>
<a href="/next" title="Go on" style="position:absolute;left:20px;top:50px">link</a>
<input style="position:absolute;left:20px;top:90px;width:200px">
<div contenteditable="true" style="position:absolute;left:300px;top:90px;width:100px;height:30px"></div>
<div style="position:absolute;left:20px;top:140px;width:60px;height:30px;cursor:wait"></div>
<div style="position:absolute;left:100px;top:140px;width:60px;height:30px;cursor:ew-resize"></div>
<div style="position:absolute;left:180px;top:140px;width:60px;height:30px;cursor:move"></div>
<div title="outer" style="position:absolute;left:20px;top:190px;width:300px;height:50px"><span>inner text</span></div>
<svg style="position:absolute;left:400px;top:190px" width="40" height="40">
  <rect width="40" height="40" fill="#ff0000"><title>drawn</title></rect></svg>
<div id="host" style="position:absolute;left:20px;top:260px"></div>
<div id="long" style="position:absolute;left:300px;top:260px;width:60px;height:30px"></div>
<iframe srcdoc="<p style='margin:0;font-size:20px'>framed words</p>" style="position:absolute;left:20px;top:320px;
  width:300px;height:40px;border:3px solid #000000;padding:5px"></iframe>
<script>
var root = document.getElementById('host').attachShadow({mode: 'closed'});
root.innerHTML = '<a href="/next" title="inside">hidden link</a>';
document.getElementById('long').title = 'x'.repeat(5000);
Element.prototype.hasAttribute = function() { return true; };
Element.prototype.getAttribute = function() { return 'faked'; };
window.getComputedStyle = function() { return {cursor: 'wait', userSelect: 'none'}; };
</script></body></html>)";

TEST_F(PageControls, ThePointerTakesThePagesShapeAndTheTitleIsTheTooltip) {
  PageServer otherSite("127.0.0.2");
  otherSite.Add("/inner", "<html><body><a href='/x' title='inner' style='font-size:40px'>far link</a></body></html>");
  browser::BrowserPtr b = OpenPage("/places", std::string(kPlaces) + "<iframe title='a frame' src='" +
                                                  otherSite.Url("/inner") + "' style='position:absolute;left:400px;"
                                                  "top:320px;width:200px;height:60px'></iframe>");
  int syncs = 0;
  // Where the pointer comes into the page at a point: the first shape and tooltip reported there
  // (false when none come).
  auto enterAt = [&](int x, int y, browser::CursorType* cursor, std::string* tooltip) {
    b->SendMouseMoveEvent(browser::MouseEvent{x, y, 0}, true);
    // Reports of the time before the leave are all in once the page has answered after it.
    const std::string sync = std::to_string(++syncs);
    b->ExecuteJavaScript("report('sync', " + sync + ")");
    if (!PumpUntil([&] { return Reported(*client, "sync") == std::vector<std::string>{sync}; })) return false;
    const size_t c0 = client->cursors.size(), t0 = client->tooltips.size();
    b->SendMouseMoveEvent(browser::MouseEvent{x, y, 0}, false);
    if (!PumpUntil([&] { return client->cursors.size() > c0 && client->tooltips.size() > t0; })) return false;
    *cursor = client->cursors[c0];
    *tooltip = client->tooltips[t0];
    return true;
  };
  struct Place {
    const char* what;
    int x, y;
    browser::CursorType cursor;
    std::string tooltip;
  };
  const Place places[] = {
      {"over text", 30, 22, browser::CT_IBEAM, ""},
      {"beside the text", 400, 22, browser::CT_POINTER, ""},
      {"a link", 30, 62, browser::CT_HAND, "Go on"},
      {"a text field", 60, 102, browser::CT_IBEAM, ""},
      {"an editable element", 320, 105, browser::CT_IBEAM, ""},
      {"wait", 40, 155, browser::CT_WAIT, ""},
      {"a resize edge", 120, 155, browser::CT_EASTWESTRESIZE, ""},
      {"move", 200, 155, browser::CT_MOVE, ""},
      {"text in an element with a title", 30, 202, browser::CT_IBEAM, "outer"},
      {"the element with a title", 250, 230, browser::CT_POINTER, "outer"},
      {"a drawing", 410, 200, browser::CT_POINTER, "drawn"},
      {"a link in a closed shadow tree", 30, 272, browser::CT_HAND, "inside"},
      {"a long title", 320, 270, browser::CT_POINTER, std::string(1024, 'x')},
      {"text in a frame", 40, 340, browser::CT_IBEAM, ""},
      {"beside the text in a frame", 280, 340, browser::CT_POINTER, ""},
      {"a frame of another site", 420, 340, browser::CT_POINTER, ""},
      {"outside the page's elements", 600, 420, browser::CT_POINTER, ""},
  };
  browser::CursorType cursor;
  std::string tooltip;
  for (const Place& p : places) {
    ASSERT_TRUE(enterAt(p.x, p.y, &cursor, &tooltip)) << p.what;
    EXPECT_EQ(cursor, p.cursor) << p.what;
    EXPECT_EQ(tooltip, p.tooltip) << p.what;
  }

  // Moving on within the page reports what changes; leaving it takes the tooltip away.
  ASSERT_TRUE(enterAt(250, 230, &cursor, &tooltip));
  const size_t c0 = client->cursors.size(), t0 = client->tooltips.size();
  b->SendMouseMoveEvent(browser::MouseEvent{30, 62, 0}, false);
  ASSERT_TRUE(PumpUntil([&] { return client->tooltips.size() > t0 && client->tooltips.back() == "Go on"; }));
  ASSERT_TRUE(PumpUntil([&] { return client->cursors.size() > c0 && client->cursors.back() == browser::CT_HAND; }));
  b->SendMouseMoveEvent(browser::MouseEvent{30, 62, 0}, true);
  ASSERT_TRUE(PumpUntil([&] { return client->tooltips.back().empty(); }));

  // What changes under a resting pointer follows it.
  b->SendMouseMoveEvent(browser::MouseEvent{250, 230, 0}, false);
  ASSERT_TRUE(PumpUntil([&] { return client->tooltips.back() == "outer"; }));
  b->ExecuteJavaScript("document.body.style.cursor = 'progress'; document.querySelector('[title=outer]').title = 'later'");
  ASSERT_TRUE(PumpUntil([&] { return client->tooltips.back() == "later"; }));
  EXPECT_EQ(client->cursors.back(), browser::CT_PROGRESS);
}

}  // namespace
