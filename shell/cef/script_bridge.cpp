/*
 * Turns a page's calls of native functions into ScriptProcessMessage values and runs them on
 * MainWindowOps. Execute on the page side and DispatchScriptMessage on the program side look names
 * up in the same kFunctions table, so a name Execute accepts is one DispatchScriptMessage handles.
 * Execute checks each call's argument count against its row and widens texts from UTF-8 to UTF-16.
 * DispatchScriptMessage checks the counts again before it calls an operation.
 */
#include "shell/cef/script_bridge.h"

#include "foundation/app_context.h"
#include "platform/text/codepage.h"

namespace {

// How each function's message carries the page's arguments.
enum class Args { None, OneText, OneInt, TwoTexts };

// One row of the bridge: the name a page calls, the arguments its message carries, and whether
// extra arguments reject the call.
struct BridgeFunction {
  const char* name;
  Args args;
  bool strictlyOne;  // nothing happens when the page passes more than one argument
};

constexpr BridgeFunction kFunctions[] = {
    {"startDevide", Args::OneText, true},      {"findDevice", Args::None, false},
    {"startMoreDevide", Args::OneText, true},  {"changeAccount", Args::None, false},
    {"setDisconnectTime", Args::OneInt, true}, {"devWindowArrange", Args::None, false},
    {"openUrl", Args::OneText, false},         {"openSharedFolder", Args::None, false},
    {"setToken", Args::TwoTexts, false},       {"searchDevice", Args::OneText, false},
    {"getAllDevices", Args::None, false},      {"closeAll", Args::None, false},
    {"setRouteCfg", Args::TwoTexts, false},
};

// Linear search of the thirteen rows. Any other name gives null, which both sides treat as not a
// bridge function.
const BridgeFunction* FindFunction(const std::string& name) {
  for (const BridgeFunction& f : kFunctions)
    if (name == f.name) return &f;
  return nullptr;
}

// Arguments a message needs: None 0, TwoTexts 2, OneText and OneInt 1. Execute turns down a call
// with fewer.
size_t ArgCount(Args a) { return a == Args::None ? 0 : a == Args::TwoTexts ? 2 : 1; }

ScriptArg Text(const browser::JsValue& v) {
  ScriptArg a;
  a.text = CDuiString(codepage::Utf8ToUtf16(v.GetStringValue()));
  return a;
}

}  // namespace

CDuiString ScriptProcessMessage::GetString(size_t index) const {
  return index < args.size() && !args[index].isInt ? args[index].text : CDuiString();
}

int ScriptProcessMessage::GetInt(size_t index) const {
  return index < args.size() && args[index].isInt ? args[index].intValue : 0;
}

bool CCEFV8HandlerEx::Execute(const std::string& name, const std::vector<browser::JsValue>& args,
                              std::optional<ScriptProcessMessage>* message, int* retval) const {
  // Cleared first, so a rejected or unknown call never leaves an earlier message for the caller to
  // send.
  message->reset();
  if (name == "jsInvokeCPlusPlus") {
    // Reads two texts and two numbers it does not use.
    *retval = args.size() == 3 ? 0 : 2;
    return true;
  }
  const BridgeFunction* f = FindFunction(name);
  if (!f) return false;
  size_t reads = ArgCount(f->args);
  // Too few arguments: the name is known, so the result is true, but no message is made. For
  // example, setToken with one argument sends nothing.
  if (args.size() < reads) return true;
  if (f->strictlyOne && args.size() > 1) return true;
  ScriptProcessMessage m;
  m.name = name;
  switch (f->args) {
    case Args::None:
      break;
    case Args::OneInt: {
      ScriptArg a;
      a.isInt = true;
      a.intValue = args[0].GetIntValue();
      m.args.push_back(a);
      break;
    }
    case Args::OneText:
      m.args.push_back(Text(args[0]));
      break;
    case Args::TwoTexts:
      m.args.push_back(Text(args[0]));
      m.args.push_back(Text(args[1]));
      break;
  }
  *message = std::move(m);
  return true;
}

bool DispatchScriptMessage(const ScriptProcessMessage& m, MainWindowOps* ops) {
  const BridgeFunction* f = FindFunction(m.name);
  if (!f) return false;
  if (!ops) return true;
  const size_t n = m.GetSize();
  const std::string& name = m.name;
  if (name == "startDevide" || name == "startMoreDevide") {
    if (n == 1) ops->StartDevice(m.GetString(0));
  } else if (name == "findDevice") {
    ops->OpenDiscoverySocket();
  } else if (name == "changeAccount" || name == "closeAll") {
    ops->CloseAllPlayers();
  } else if (name == "setDisconnectTime") {
    // Every player started from now on gets this idle limit in its session.
    if (n == 1) GetAppContext()->session.idleLimit = m.GetInt(0);
  } else if (name == "devWindowArrange") {
    // Execute gives devWindowArrange no argument, so its messages arrive with n equal to 0 and the
    // windows are arranged with 0.
    ops->ArrangePlayerWindows(n > 0 ? m.GetInt(0) : 0);
  } else if (name == "openUrl") {
    if (n == 1) ops->OpenUrl(m.GetString(0));
  } else if (name == "openSharedFolder") {
    ops->OpenSharedFolder();
  } else if (name == "setToken") {
    // Only the second text, the token, is passed on. The first is read but not used here.
    if (n == 2) ops->SetToken(m.GetString(1));
  } else if (name == "searchDevice") {
    if (n == 1) ops->SearchDevice(m.GetString(0));
  } else if (name == "getAllDevices") {
    ops->ReportDevicesToPage();
  } else if (name == "setRouteCfg") {
    if (n == 2) ops->AddRoute(m.GetString(0), m.GetString(1));
  }
  return true;
}
