// The program's application object for the browser engine: the engine's switches, the "v8/app"
// extension that gives every page the `app` object of the script bridge, and the two values every
// page's global object gets ("jsValue", and "myobject" whose "myval" takes only texts).
#pragma once
#include <string>
#include <vector>

#include "platform/browser/browser.h"

// The extension's script as the bridge defines it: each `app` function calls a native function of
// its own name with exactly its declared parameters.
extern const char kAppExtensionText[];
// The same script in a form the engine can inject into every frame: each native function becomes
// a call of the `native` channel function, and `app` becomes the page's global object.
std::string AdaptExtensionForInjection(const std::string& extensionText);
// The text "jsValue" holds.
extern const char kJsValueText[];
// The script that puts "jsValue" and "myobject" into every page's global object.
std::string ContextValuesScript();

struct EngineSwitch {
  const char* name;
  const char* value;  // null: a switch without a value
  bool passed;        // false: left out (see `why`)
  const char* why;
};
// The switches the program asks for, in their order, with those left out and why.
const std::vector<EngineSwitch>& EngineSwitches();

class CCefClientApp : public browser::App {
 public:
  void OnBeforeCommandLineProcessing(const std::string& processType, browser::CommandLine& commandLine) override;
  void OnWebKitInitialized() override;
  void OnSandboxOff(const std::string& reason) override;
  void OnEngineFailed(const std::string& reason) override;
};
