/*
 * Starts the browser engine with the program's application object, then stops it at shutdown. When
 * start-up fails, the engine's error text is converted from UTF-8 to ANSI for the log, and a
 * message box owned by the main window is shown.
 */
#include "shell/cef/browser_startup.h"

#include <memory>

#include "foundation/app_context.h"
#include "foundation/system_info.h"
#include "foundation/ui/msg_box.h"
#include "foundation/text_convert.h"
#include "foundation/write_log.h"
#include "platform/browser/browser.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"
#include "shell/cef/cef_client_app.h"

bool StartBrowserEngine() {
  browser::Settings settings;
  settings.cachePath = GetModuleDir() + "/cachedata";
  settings.logFile = "cef.log";
  settings.logSeverity = 3;
  // The system language comes as UTF-16 and is converted to UTF-8 for the engine.
  settings.locale = codepage::Utf16ToUtf8(GetSystemLanguage().str());
  std::string error;
  if (browser::Initialize(settings, std::make_shared<CCefClientApp>(), &error)) return true;
  WriteLog("浏览器组件启动失败:%s", Utf8ToAnsi(error).c_str());
  ShowMsgBox(u"温馨提示", u"浏览器组件启动失败", GetMainWnd());
  return false;
}

void StopBrowserEngine() { browser::Shutdown(); }
