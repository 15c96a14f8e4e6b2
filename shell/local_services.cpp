/*
 * Implements LocalServices as a thin layer over the discovery object and the web-server helper. It
 * uses the host's callbacks to reach the page and to start the window's timers, and it reads the
 * tick period from cfg.ini.
 */
#include "shell/local_services.h"

#include "foundation/ini_file.h"
#include "foundation/text_convert.h"
#include "foundation/write_log.h"
#include "platform/text/codepage.h"
#include "shell/page_links.h"

int ReadTickPeriod(const CDuiString& cfgIniPath) {
  CIniFile ini(cfgIniPath);
  CDuiString text;
  // A missing key gives the default. Otherwise the value must lie in range: "tick=10" falls below
  // kMinTickMs and yields 1000, while "tick=250" yields 250.
  if (ini.GetString(u"info", u"tick", text) == 0) return kDefaultTickMs;
  int ms = ini.GetInt(u"info", u"tick");
  return ms >= kMinTickMs && ms <= kMaxTickMs ? ms : kDefaultTickMs;
}

// discovery_ and helper_ are built from host_ and settings_. This works only because those two
// members are declared, and so initialised, first.
LocalServices::LocalServices(LocalServicesHost host, LocalServicesSettings settings)
    : host_(std::move(host)),
      settings_(std::move(settings)),
      discovery_(host_.runPageScript, host_.echoToPageConsole, settings_.discoveryPort),
      helper_(settings_.programDir, settings_.mainProcessId) {}

void LocalServices::Echo(const std::string& utf8) {
  if (host_.echoToPageConsole) host_.echoToPageConsole(CDuiString(codepage::Utf8ToUtf16(utf8)));
}

bool LocalServices::OpenDiscoverySocket() {
  if (!discovery_.OpenDiscoverySocket(settings_.localIp, settings_.discoveryAddress)) return false;
  // The periodic tick is started only after the socket opens, so a failed open leaves no timer
  // running.
  if (host_.startTick) host_.startTick(settings_.tickMs);
  return true;
}

void LocalServices::OnTick() {
  if (!discovery_.IsOpen()) return;
  // A tick on which DiscoveryTick reports true starts the reply poll and runs the announce script
  // in the page.
  if (discovery_.DiscoveryTick()) {
    if (host_.startReplyPoll) host_.startReplyPoll(kReplyPollMs);
    // The helper's address is the one the pages can reach; loopback when the machine has none.
    const std::string ip = settings_.localIp.empty() ? "127.0.0.1" : settings_.localIp;
    if (host_.runPageScript) host_.runPageScript(WebServerHelper::AnnounceScript(ip));
  }
  // Called on every tick that finds the discovery socket open.
  helper_.StartWebServerHelper();
}

void LocalServices::OpenUrl(const CDuiString& url) { OpenPageUrl(url); }

void LocalServices::OpenSharedFolder() { ::OpenSharedFolder(settings_.programDir); }

RouteResult LocalServices::AddRoute(const CDuiString& gateway, const CDuiString& destination) {
  std::string message;
  RouteResult r = ::AddRoute(codepage::Utf16ToUtf8(gateway.str()), codepage::Utf16ToUtf8(destination.str()),
                             &message, settings_.ipCommand);
  // The route command's message goes both to the log (converted to ANSI) and to the page console.
  WriteLog("%s", Utf8ToAnsi(message).c_str());
  Echo(message);
  return r;
}

void LocalServices::Shutdown() {
  // The helper is stopped before the discovery socket closes. The destructor repeats both calls.
  helper_.Stop();
  discovery_.CloseDiscoverySocket();
}
