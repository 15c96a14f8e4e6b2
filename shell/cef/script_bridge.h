// The script bridge: a page's call of an `app` function becomes a ScriptProcessMessage (the page
// side, CCEFV8HandlerEx), which the program side (DispatchScriptMessage) turns into the main web
// window's operation. Nothing goes back to the page.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/text/dui_string.h"
#include "shell/cef/main_window_ops.h"

// One entry of a message's argument list: an integer or a text.
struct ScriptArg {
  bool isInt = false;
  int intValue = 0;
  CDuiString text;
};

// One call of an `app` function: its name and its arguments by position.
struct ScriptProcessMessage {
  std::string name;
  std::vector<ScriptArg> args;
  size_t GetSize() const { return args.size(); }
  // The text at an index, "" when there is none or it is an integer.
  CDuiString GetString(size_t index) const;
  // The integer at an index, 0 when there is none or it is a text.
  int GetInt(size_t index) const;
};

class CCEFV8HandlerEx {
 public:
  // A page called the native function `name`. True for the fourteen names known here (the
  // thirteen of the bridge and "jsInvokeCPlusPlus"), false for any other. A bridge call that
  // passes the argument rules fills *message, to be sent to the program side; jsInvokeCPlusPlus
  // sets *retval (0 for three arguments, else 2).
  bool Execute(const std::string& name, const std::vector<browser::JsValue>& args,
               std::optional<ScriptProcessMessage>* message, int* retval) const;
};

// The program side: runs the operation of one message on `ops` (nothing when it is null). True
// when the name is one of the thirteen.
bool DispatchScriptMessage(const ScriptProcessMessage& message, MainWindowOps* ops);
