// A page's call of an `app` function, as the page's side of the channel sends it, through the
// script bridge: the page side's argument rules make a message, the program side runs the main
// window's operation. Whatever the page sends: nothing faults, an operation runs only for a
// message the rules made, at most one per call, and the idle limit of later players changes only
// by setDisconnectTime, to its integer argument.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/app_context.h"
#include "platform/browser/page_channel.h"
#include "shell/cef/script_bridge.h"

namespace {

// The main window's operations, counted.
class CountingOps : public MainWindowOps {
 public:
  void StartDevice(const CDuiString&) override { ++runs; }
  bool OpenDiscoverySocket() override { return ++runs, true; }
  void CloseAllPlayers() override { ++runs; }
  void ArrangePlayerWindows(int) override { ++runs; }
  void OpenUrl(const CDuiString&) override { ++runs; }
  void OpenSharedFolder() override { ++runs; }
  void SetToken(const CDuiString&) override { ++runs; }
  void SearchDevice(const CDuiString&) override { ++runs; }
  void ReportDevicesToPage() override { ++runs; }
  void AddRoute(const CDuiString&, const CDuiString&) override { ++runs; }
  bool IsMenuEnabled() const override { return false; }
  CDuiString GetStartUrl() const override { return CDuiString(); }

  int runs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  browser::PageMessage page;
  if (!browser::ParsePageMessage(std::string(reinterpret_cast<const char*>(data), size), &page) ||
      page.kind != browser::PageMessage::Kind::Call)
    return 0;
  CCEFV8HandlerEx handler;
  std::optional<ScriptProcessMessage> message;
  int retval = -1;
  const bool known = handler.Execute(page.call.name, page.call.args, &message, &retval);
  if (!known && message) abort();
  if (page.call.name == "jsInvokeCPlusPlus" && (!known || message || (retval != 0 && retval != 2))) abort();
  if (!message) return 0;
  // A message has the call's name and no more arguments than the call had.
  if (message->name != page.call.name || message->GetSize() > page.call.args.size()) abort();
  const int idleBefore = GetAppContext()->session.idleLimit;
  CountingOps ops;
  if (!DispatchScriptMessage(*message, &ops)) abort();
  if (ops.runs > 1) abort();
  const int idle = GetAppContext()->session.idleLimit;
  if (message->name == "setDisconnectTime" ? idle != page.call.args[0].GetIntValue() : idle != idleBefore) abort();
  return 0;
}
