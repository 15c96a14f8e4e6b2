// The script bridge, the application object and the client handler's decisions, without an
// engine: argument rules, the operations each call reaches, the extension text, the switches,
// origins and the context menu.
#include <gtest/gtest.h>

#include "foundation/app_context.h"
#include "shell/cef/cef_client_app.h"
#include "shell/cef/cef_client_handler.h"
#include "shell/cef/refusal_log.h"
#include "shell/cef/script_bridge.h"
#include "tests/shell/cef/recording_ops.h"

namespace {

using bridgetest::MainWindowScope;
using bridgetest::RecordingOps;
using browser::JsValue;

JsValue S(const std::string& text) {
  JsValue v;
  v.type = JsValue::Type::String;
  v.text = text;
  return v;
}
JsValue N(double n) {
  JsValue v;
  v.type = JsValue::Type::Number;
  v.number = n;
  v.finite = true;
  return v;
}
JsValue U() { return JsValue(); }

std::string Describe(const std::optional<ScriptProcessMessage>& m) {
  if (!m) return "-";
  std::string s = m->name + "(";
  for (size_t i = 0; i < m->args.size(); ++i) {
    if (i) s += ",";
    s += m->args[i].isInt ? "i" + std::to_string(m->args[i].intValue)
                          : "s'" + codepage::Utf16ToUtf8(m->args[i].text.str()) + "'";
  }
  return s + ")";
}

TEST(ScriptBridge, PageSideTurnsCallsIntoMessagesByTheArgumentRules) {
  struct Case {
    std::string name;
    std::vector<JsValue> args;
    bool known;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"startDevide", {S("{\"a\":1}")}, true, "startDevide(s'{\"a\":1}')"},
      {"startDevide", {U()}, true, "startDevide(s'')"},
      {"startDevide", {}, true, "-"},
      {"startDevide", {S("a"), S("b")}, true, "-"},
      {"startMoreDevide", {N(5)}, true, "startMoreDevide(s'')"},
      {"findDevice", {S("ignored")}, true, "findDevice()"},
      {"changeAccount", {}, true, "changeAccount()"},
      {"setDisconnectTime", {N(30)}, true, "setDisconnectTime(i30)"},
      {"setDisconnectTime", {S("30")}, true, "setDisconnectTime(i0)"},
      {"setDisconnectTime", {N(30.5)}, true, "setDisconnectTime(i0)"},
      {"setDisconnectTime", {N(30), N(1)}, true, "-"},
      {"devWindowArrange", {N(7)}, true, "devWindowArrange()"},
      {"openUrl", {U()}, true, "openUrl(s'')"},
      {"openUrl", {S("http://x/"), S("more")}, true, "openUrl(s'http://x/')"},
      {"openSharedFolder", {}, true, "openSharedFolder()"},
      {"setToken", {S("a"), S("T")}, true, "setToken(s'a',s'T')"},
      {"setToken", {S("a")}, true, "-"},
      {"searchDevice", {S("192.168.1.5")}, true, "searchDevice(s'192.168.1.5')"},
      {"getAllDevices", {}, true, "getAllDevices()"},
      {"closeAll", {}, true, "closeAll()"},
      {"setRouteCfg", {S("10.0.0.1"), S("10.1.0.0")}, true, "setRouteCfg(s'10.0.0.1',s'10.1.0.0')"},
      {"jsInvokeCPlusPlus", {S("a"), S("b"), U()}, true, "-"},
      {"nothing", {S("x")}, false, "-"},
      {"StartDevide", {S("x")}, false, "-"},
  };
  CCEFV8HandlerEx handler;
  for (const Case& c : cases) {
    std::optional<ScriptProcessMessage> m;
    int retval = -1;
    EXPECT_EQ(handler.Execute(c.name, c.args, &m, &retval), c.known) << c.name;
    EXPECT_EQ(Describe(m), c.message) << c.name << " with " << c.args.size();
  }
  std::optional<ScriptProcessMessage> m;
  int retval = -1;
  handler.Execute("jsInvokeCPlusPlus", {S("a"), S("b"), U()}, &m, &retval);
  EXPECT_EQ(retval, 0);
  handler.Execute("jsInvokeCPlusPlus", {S("a")}, &m, &retval);
  EXPECT_EQ(retval, 2);
}

ScriptProcessMessage Message(const std::string& name, std::vector<ScriptArg> args) {
  ScriptProcessMessage m;
  m.name = name;
  m.args = std::move(args);
  return m;
}
ScriptArg T(const char16_t* text) {
  ScriptArg a;
  a.text = text;
  return a;
}
ScriptArg I(int n) {
  ScriptArg a;
  a.isInt = true;
  a.intValue = n;
  return a;
}

TEST(ScriptBridge, ProgramSideRunsTheMainWindowsOperations) {
  struct Case {
    ScriptProcessMessage message;
    bool known;
    std::string op, arg;  // op "" : nothing runs
  };
  const std::vector<Case> cases = {
      {Message("startDevide", {T(u"{}")}), true, "StartDevice", "{}"},
      {Message("startMoreDevide", {T(u"{\"x\":2}")}), true, "StartDevice", "{\"x\":2}"},
      {Message("startDevide", {}), true, "", ""},
      {Message("startDevide", {T(u"a"), T(u"b")}), true, "", ""},
      {Message("findDevice", {}), true, "OpenDiscoverySocket", ""},
      {Message("changeAccount", {}), true, "CloseAllPlayers", ""},
      {Message("closeAll", {}), true, "CloseAllPlayers", ""},
      {Message("devWindowArrange", {}), true, "ArrangePlayerWindows", "0"},
      {Message("devWindowArrange", {I(3)}), true, "ArrangePlayerWindows", "3"},
      {Message("openUrl", {T(u"http://a/")}), true, "OpenUrl", "http://a/"},
      {Message("openSharedFolder", {}), true, "OpenSharedFolder", ""},
      {Message("setToken", {T(u"a"), T(u"T")}), true, "SetToken", "T"},
      {Message("setToken", {T(u"T")}), true, "", ""},
      {Message("searchDevice", {T(u"10.0.0.9")}), true, "SearchDevice", "10.0.0.9"},
      {Message("getAllDevices", {}), true, "ReportDevicesToPage", ""},
      {Message("setRouteCfg", {T(u"g"), T(u"d")}), true, "AddRoute", "g|d"},
      {Message("setRouteCfg", {T(u"g")}), true, "", ""},
      {Message("setDisconnectTime", {I(30)}), true, "", ""},
      {Message("unknown", {T(u"x")}), false, "", ""},
  };
  for (const Case& c : cases) {
    RecordingOps ops;
    EXPECT_EQ(DispatchScriptMessage(c.message, &ops), c.known) << c.message.name;
    if (c.op.empty()) {
      EXPECT_TRUE(ops.calls.empty()) << c.message.name;
    } else {
      ASSERT_EQ(ops.calls.size(), 1u) << c.message.name;
      EXPECT_EQ(ops.calls[0].first, c.op);
      EXPECT_EQ(ops.calls[0].second, c.arg);
    }
  }
}

TEST(ScriptBridge, DisconnectTimeGoesToTheSessionOfLaterPlayers) {
  RecordingOps ops;
  GetAppContext()->session.idleLimit = 0;
  DispatchScriptMessage(Message("setDisconnectTime", {I(30)}), &ops);
  EXPECT_EQ(GetAppContext()->session.idleLimit, 30);
  DispatchScriptMessage(Message("setDisconnectTime", {I(30), I(1)}), &ops);  // not exactly one
  EXPECT_EQ(GetAppContext()->session.idleLimit, 30);
  // Without a main window the bridge does nothing at all.
  DispatchScriptMessage(Message("setDisconnectTime", {I(5)}), nullptr);
  EXPECT_EQ(GetAppContext()->session.idleLimit, 30);
}

TEST(CefClientApp, ExtensionTextIsKeptAndAdaptedFunctionByFunction) {
  std::string text = kAppExtensionText;
  EXPECT_EQ(text.size(), 1291u);
  EXPECT_EQ(text.rfind("var app;if (!app)  app = {};(function() { app.startDevide = function(arg){ native "
                       "function startDevide();  return startDevide(arg); };",
                       0),
            0u);
  EXPECT_EQ(text.substr(text.size() - 5), "})();");
  std::string adapted = AdaptExtensionForInjection(text);
  EXPECT_EQ(adapted.find("native function"), std::string::npos);
  const char* names[] = {"startDevide",   "findDevice", "startMoreDevide", "changeAccount", "setDisconnectTime",
                         "devWindowArrange", "openUrl", "openSharedFolder", "setToken", "searchDevice",
                         "getAllDevices", "closeAll", "setRouteCfg"};
  for (const char* n : names) {
    std::string call = std::string("function ") + n + "() { return native(\"" + n + "\", arguments); }";
    EXPECT_NE(adapted.find(call), std::string::npos) << n;
  }
  EXPECT_NE(adapted.find("return setToken(arg1,arg2);"), std::string::npos);
  EXPECT_EQ(adapted.rfind("var app = self.app;", 0), 0u);
  EXPECT_NE(adapted.find("self.app = app;"), std::string::npos);
}

TEST(CefClientApp, TheEngineGetsTheSwitchesItHasAndNotTheUnsafeOnes) {
  browser::CommandLine cl;
  CCefClientApp().OnBeforeCommandLineProcessing("", cl);
  EXPECT_EQ(cl.GetArgv(), (std::vector<std::string>{"--disable-gpu=1", "--disable-gpu-compositing=1",
                                                    "--disable-gpu-vsync=1", "--disable-extensions",
                                                    "--no-proxy-server"}));
  EXPECT_FALSE(cl.HasSwitch("ignore-certificate-errors"));
  EXPECT_FALSE(cl.HasSwitch("disable-web-security"));
  EXPECT_EQ(EngineSwitches().size(), 10u);
}

TEST(ClientHandler, OriginsOfStartPages) {
  struct Case {
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/index.html?id=1", "http://127.0.0.1:8080"},
      {"http://Service.Example:80/", "http://service.example"},
      {"HTTPS://a.example:443", "https://a.example"},
      {"https://a.example:8443/x#y", "https://a.example:8443"},
      {"http://user:pw@host:81/p", "http://host:81"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"file:///opt/page.html", "file://"},
      {"not a url", ""},
      {"://nothing", ""},
      {"http:///path", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OriginOf(c.url), c.origin) << c.url;
}

TEST(ClientHandler, ContextMenuFollowsTheSwitchAndWhatWasClicked) {
  struct Case {
    bool menuOn;
    int flags;
    std::vector<int> commands;  // 0: separator
  };
  using namespace browser;
  const Case cases[] = {
      {false, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK, {}},
      {false, CM_TYPEFLAG_PAGE, {}},
      {true, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK, {26700, 0, 26701}},
      {true, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME | CM_TYPEFLAG_LINK, {26700, 0, 26701}},
      {true, CM_TYPEFLAG_PAGE, {0, 102, 103, 104, 0, 26702}},
      {true, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_EDITABLE, {0, 102, 103, 104, 0, 26702}},
      {true, 0, {}},
  };
  RecordingOps ops;
  MainWindowScope scope(&ops);
  CCefClientHandler handler;
  for (const Case& c : cases) {
    ops.menu = c.menuOn;
    ContextMenuParams params;
    params.typeFlags = c.flags;
    ContextMenuModel model = {{1, u"stale"}};
    handler.OnBeforeContextMenu(nullptr, params, model);
    std::vector<int> commands;
    for (const auto& item : model) commands.push_back(item.commandId);
    EXPECT_EQ(commands, c.commands) << c.menuOn << " " << c.flags;
  }
  ops.menu = true;
  ContextMenuParams link;
  link.typeFlags = CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK;
  ContextMenuModel model;
  handler.OnBeforeContextMenu(nullptr, link, model);
  EXPECT_EQ(model[0].label, u"在新标签页中打开(&T)");
  EXPECT_EQ(model[2].label, u"复制链接地址(&C)");
  g_MainWebWnd = nullptr;
  handler.OnBeforeContextMenu(nullptr, link, model);
  EXPECT_TRUE(model.empty());  // no main window, no switch
}

class ClipboardHost : public BrowserViewHost {
 public:
  void OnBrowserPaint(const browser::BrowserPtr&, const browser::PaintFramePtr&) override {}
  void RunContextMenu(const browser::BrowserPtr&, const browser::ContextMenuParams&, const ContextMenuModel&,
                      std::function<void(int)>) override {}
  void OnBrowserAdded(const browser::BrowserPtr&) override {}
  bool PutClipboardText(const CDuiString& text) override {
    texts.push_back(codepage::Utf16ToUtf8(text.str()));
    return true;
  }
  std::vector<std::string> texts;
};

TEST(ClientHandler, LinkCommandsOpenANewBrowserOrCopyTheAddress) {
  bridgetest::MessageSink sink;
  ClipboardHost host;
  CCefClientHandler handler;
  handler.ownerWnd = sink.hwnd;
  handler.SetViewHost(&host);
  browser::ContextMenuParams params;
  params.typeFlags = browser::CM_TYPEFLAG_PAGE | browser::CM_TYPEFLAG_LINK;
  params.linkUrl = "http://127.0.0.1:9/a/b?c=1";
  params.unfilteredLinkUrl = "http://127.0.0.1:9/a/b?c=1";
  EXPECT_FALSE(handler.OnContextMenuCommand(nullptr, params, kMenuOpenInNewTab));
  EXPECT_FALSE(handler.OnContextMenuCommand(nullptr, params, kMenuCopyLinkAddress));
  params.unfilteredLinkUrl.clear();
  EXPECT_FALSE(handler.OnContextMenuCommand(nullptr, params, kMenuCopyLinkAddress));
  EXPECT_FALSE(handler.OnContextMenuCommand(nullptr, params, kMenuReload));  // the engine's own
  PumpMessages();
  ASSERT_EQ(sink.received.size(), 1u);
  EXPECT_EQ(sink.received[0].msg, WM_BROWSER_NAVIGATE);
  EXPECT_EQ(sink.received[0].wParam, 0u);
  EXPECT_EQ(sink.received[0].text, "http://127.0.0.1:9/a/b?c=1");
  EXPECT_EQ(host.texts, (std::vector<std::string>{"http://127.0.0.1:9/a/b?c=1", ""}));
}

// A window the user asked for (a click, or the menu's "open in new tab") opens only for a web
// page's address, read as a browser reads one; any other is refused, logged once for the page.
TEST(ClientHandler, AWindowOpensOnlyForAWebPagesAddress) {
  bridgetest::LogScope log;
  ASSERT_TRUE(log.IsOpen());
  bridgetest::MessageSink sink;
  CCefClientHandler handler;
  handler.ownerWnd = sink.hwnd;
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/p", true},
      {"HTTPS://127.0.0.1:9/p", true},
      {" \thttp://127.0.0.1:9/p", true},
      {"ht\ttps://127.0.0.1:9/p", true},
      {"javascript:void(0)", false},
      {" JavaScript:void(0)", false},
      {"\x01java\tscr\nipt:void(0)", false},
      {"data:text/html,<b>made by the page</b>", false},
      {"DATA:text/html,x", false},
      {"about:blank", false},
      {"", false},
      {"mailto:a@127.0.0.1", false},
      {"file:///etc/hostname", false},
      {"http//127.0.0.1:9/p", false},
  };
  browser::ContextMenuParams link;
  link.typeFlags = browser::CM_TYPEFLAG_PAGE | browser::CM_TYPEFLAG_LINK;
  for (const Case& c : cases) {
    sink.received.clear();
    handler.OnBeforePopup(nullptr, c.url, true);
    link.linkUrl = c.url;
    handler.OnContextMenuCommand(nullptr, link, kMenuOpenInNewTab);
    PumpMessages();
    EXPECT_EQ(sink.Count(WM_BROWSER_NAVIGATE), c.opens ? 2 : 0) << c.url;
    EXPECT_EQ(sink.Count(WM_BROWSER_NAVIGATE, c.url), sink.Count(WM_BROWSER_NAVIGATE)) << c.url;
  }
  EXPECT_EQ(log.Count("拒绝打开新窗口(不是网页地址)"), 1);
}

// Refused calls of ever new names from ever new sites: the page's refusals take a bounded number
// of lines, and the start page's site still reaches the program.
TEST(ClientHandler, RefusedCallsOfEverNewNamesAndSitesTakeBoundedLines) {
  bridgetest::LogScope log;
  ASSERT_TRUE(log.IsOpen());
  RecordingOps ops;
  ops.startUrl = "http://127.0.0.1:9/";
  MainWindowScope scope(&ops);
  CCefClientHandler handler;
  browser::PageCall call;
  for (int i = 0; i < 10000; ++i) {
    call.name = "f" + std::to_string(i);
    call.origin = "http://127.0.0." + std::to_string(2 + i % 200) + ":9";
    handler.OnPageCall(nullptr, call);
  }
  EXPECT_EQ(log.Count("拒绝页面调用:"), static_cast<int>(CCefClientHandler::kMaxRefusedCallsLogged));
  EXPECT_EQ(log.Count("页面调用被拒绝过多"), 1);
  EXPECT_LT(log.Text().size(), 8192u);
  call.name = "openSharedFolder";
  call.origin = "http://127.0.0.1:9";
  handler.OnPageCall(nullptr, call);
  EXPECT_EQ(ops.Of("OpenSharedFolder").size(), 1u);
}

// A browser's pages share one budget of lines, whatever pages it loads; past it, a line at most
// once a minute says how many refusals were left out since the last. What was logged for a page
// is not logged again on it.
TEST(RefusalLog, PastABrowsersBudgetALineAMinuteSaysHowManyWereLeftOut) {
  bridgetest::LogScope log;
  ASSERT_TRUE(log.IsOpen());
  uint64_t now = 5000;
  RefusalLog refusals([&] { return now; });
  browser::PageCall call;
  call.origin = "http://127.0.0.2:9";
  // Pages of four refusals each (a window, three calls), every one asked twice.
  auto page = [&](int n) {
    refusals.PageLoaded(0, "http://127.0.0.2:9/?n=" + std::to_string(n));
    for (int twice = 0; twice < 2; ++twice) {
      refusals.Window(nullptr, "data:,x", "没有用户点击");
      for (const char* name : {"setToken", "openUrl", "closeAll"}) {
        call.name = name;
        refusals.Call(nullptr, call);
      }
    }
  };
  const int pages = static_cast<int>(RefusalLog::kLinesPerBrowser / 4);
  for (int n = 0; n < pages; ++n) page(n);
  EXPECT_EQ(log.Count("拒绝打开新窗口(没有用户点击)"), pages);
  EXPECT_EQ(log.Count("拒绝页面调用:"), 3 * pages);
  EXPECT_EQ(log.Count("未记录"), 0);
  page(pages);  // 8 refusals past the budget: the first is told at once
  EXPECT_EQ(log.Count("页面调用被拒绝过多，1次未记录"), 1);
  now += RefusalLog::kSummaryPeriodMs - 1;
  page(pages + 1);
  EXPECT_EQ(log.Count("未记录"), 1);
  now += 1;
  page(pages + 2);  // told at the first of these: the 15 before it and itself
  EXPECT_EQ(log.Count("页面调用被拒绝过多，16次未记录"), 1);
  EXPECT_EQ(log.Count("未记录"), 2);
  EXPECT_EQ(log.Count("拒绝页面调用:"), 3 * pages);
  // A browser closed and a new one with the same number: a budget of its own.
  refusals.Forget(0);
  page(0);
  EXPECT_EQ(log.Count("拒绝页面调用:"), 3 * pages + 3);
}

}  // namespace
