/*
 * Sets up the browser engine for the program. It appends the passed entries of a fixed switch
 * table to each process's command line and registers two scripts once the engine's script layer is
 * up. It also logs the sandbox and failure reports, and a failure also gets a box over the main
 * window. The bridge script is rewritten by AdaptExtensionForInjection before it is registered, so
 * the engine never gets kAppExtensionText as written.
 */
#include "shell/cef/cef_client_app.h"

#include "foundation/app_context.h"
#include "foundation/ui/msg_box.h"
#include "foundation/text_convert.h"
#include "foundation/write_log.h"

// Each app function declares a native function of its own name and forwards its arguments. The
// declaration must read exactly "native function NAME();" for AdaptExtensionForInjection to
// rewrite it.
const char kAppExtensionText[] =
    "var app;if (!app)  app = {};(function() {"
    " app.startDevide = function(arg){ native function startDevide();  return startDevide(arg); };"
    " app.findDevice = function(arg){ native function findDevice();  return findDevice(arg); };"
    " app.startMoreDevide = function(arg){ native function startMoreDevide();  return startMoreDevide(arg); };"
    " app.changeAccount = function(){ native function changeAccount();  return changeAccount(); };"
    " app.setDisconnectTime = function(arg){ native function setDisconnectTime();  return setDisconnectTime(arg); };"
    " app.devWindowArrange = function(){ native function devWindowArrange();  return devWindowArrange(); };"
    " app.openUrl = function(arg){ native function openUrl();  return openUrl(arg); };"
    " app.openSharedFolder = function(){ native function openSharedFolder();  return openSharedFolder(); };"
    " app.setToken = function(arg1,arg2){ native function setToken();  return setToken(arg1,arg2); };"
    " app.searchDevice = function(arg){ native function searchDevice();  return searchDevice(arg); };"
    " app.getAllDevices = function(){ native function getAllDevices();  return getAllDevices(); };"
    " app.closeAll = function(){ native function closeAll();  return closeAll(); };"
    " app.setRouteCfg = function(arg1,arg2){ native function setRouteCfg();  return setRouteCfg(arg1,arg2); };"
    "})();";

const char kJsValueText[] = "This value was created by the program.";

// jsValue is assigned first. myobject is built inside a function so myval stays private, and its
// setter throws for any non-string: myobject.myval = 5 raises an error and keeps the old text.
std::string ContextValuesScript() {
  return std::string("self.jsValue = \"") + kJsValueText + "\";\n" + R"JS((function() {
  var myval = "";
  var myobject = {};
  Object.defineProperty(myobject, "myval", {
    get: function() { return myval; },
    set: function(value) {
      if (typeof value !== "string") throw new Error("Invalid value type");
      myval = value;
    },
    enumerable: true,
    configurable: true
  });
  self.myobject = myobject;
})();
)JS";
}

std::string AdaptExtensionForInjection(const std::string& text) {
  std::string s = text;
  // "native function NAME();" declares the native function: here it calls the channel.
  const std::string marker = "native function ";
  // Example: "native function findDevice();" becomes "function findDevice() { return
  // native("findDevice", arguments); }". `at` then moves past the inserted text, so the search
  // resumes after it. A marker with no "();" after it ends the loop and leaves the rest unchanged.
  for (size_t at = s.find(marker); at != std::string::npos; at = s.find(marker, at)) {
    size_t nameStart = at + marker.size();
    size_t paren = s.find("();", nameStart);
    if (paren == std::string::npos) break;
    std::string name = s.substr(nameStart, paren - nameStart);
    std::string replacement = "function " + name + "() { return native(\"" + name + "\", arguments); }";
    s.replace(at, paren + 3 - at, replacement);
    at += replacement.size();
  }
  // The script runs inside a function: its `app` must still be the page's global one.
  const std::string head = "var app;";
  // Only a script that begins exactly with "var app;" is rebound. The appended line then writes
  // the extended object back to self.app.
  if (s.compare(0, head.size(), head) == 0) s.replace(0, head.size(), "var app = self.app;");
  return s + "\nself.app = app;\n";
}

const std::vector<EngineSwitch>& EngineSwitches() {
  // Built on the first call and kept. Entries with passed false stay in the table only to record
  // why they are left out.
  static const std::vector<EngineSwitch> switches = {
      {"--high-dpi-support", "1", false, "this Chromium has no such switch"},
      {"--ignore-urlfetcher-cert-requests", "1", false, "this Chromium has no such switch"},
      {"--ignore-certificate-errors", "1", false, "a page with a bad certificate stays an error"},
      {"--disable-gpu", "1", true, ""},
      {"--disable-gpu-compositing", "1", true, ""},
      {"--enable-begin-frame-scheduling", "1", false, "this Chromium has no such switch"},
      {"--disable-gpu-vsync", "1", true, ""},
      {"--disable-extensions", nullptr, true, ""},
      {"--disable-web-security", nullptr, false, "pages keep the same-origin rules"},
      {"--no-proxy-server", nullptr, true, ""},
  };
  return switches;
}

void CCefClientApp::OnBeforeCommandLineProcessing(const std::string&, browser::CommandLine& commandLine) {
  // Every process of the engine gets the same switches; its sub-processes inherit them.
  for (const EngineSwitch& s : EngineSwitches()) {
    // Only passed entries reach the command line, and a null value appends a bare switch. The
    // process type is not looked at, so every process gets the same list.
    if (!s.passed) continue;
    if (s.value) commandLine.AppendSwitchWithValue(s.name, s.value);
    else commandLine.AppendSwitch(s.name);
  }
}

void CCefClientApp::OnWebKitInitialized() {
  browser::RegisterExtension("v8/app", AdaptExtensionForInjection(kAppExtensionText));
  browser::RegisterExtension("context values", ContextValuesScript());
}

void CCefClientApp::OnSandboxOff(const std::string& reason) {
  // The reason arrives as UTF-8 and is converted before it goes into the log.
  WriteLog("浏览器组件未启用沙箱:%s", Utf8ToAnsi(reason).c_str());
}

void CCefClientApp::OnEngineFailed(const std::string& reason) {
  WriteLog("浏览器组件已停止运行:%s", Utf8ToAnsi(reason).c_str());
  ShowMsgBox(u"温馨提示", u"浏览器组件已停止运行", GetMainWnd());
}
