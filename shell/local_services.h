// What the main web window does for its pages on this machine, in one place: device discovery on
// the local network, the local web-server helper, routes, web addresses and the shared folder.
// The window forwards the pages' requests and its two timers here and hands in how to reach the
// page and how to start those timers.
//
//   LocalServices services(host, settings);
//   page findDevice:   services.OpenDiscoverySocket();   // starts the periodic tick (host.startTick)
//   tick timer:        services.OnTick();                // first tick: host.startReplyPoll, announce
//   reply poll timer:  services.OnReplyPoll();
//   window closing:    services.Shutdown();              // the helper and its children end
//
// One thread (the UI thread) uses it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/text/dui_string.h"
#include "shell/device_discovery.h"
#include "shell/route_config.h"
#include "shell/web_helper.h"

constexpr int kDefaultTickMs = 1000;
constexpr int kMinTickMs = 20;
constexpr int kMaxTickMs = 60000;
constexpr int kReplyPollMs = 30;

struct LocalServicesHost {
  DeviceDiscovery::TextSink runPageScript;
  DeviceDiscovery::TextSink echoToPageConsole;
  std::function<void(int periodMs)> startTick;
  std::function<void(int periodMs)> startReplyPoll;
};

struct LocalServicesSettings {
  std::string programDir;        // where the helper and "Shared" are
  std::string discoveryAddress;  // cfg.ini "ip"; broadcast when empty
  std::string localIp;           // the address to bind to and to announce
  int tickMs = kDefaultTickMs;
  pid_t mainProcessId = 0;
  uint16_t discoveryPort = kDiscoveryPort;
  std::vector<std::string> ipCommand = DefaultIpCommand();
};

// Section "info", key "tick" of cfg.ini: the tick period in milliseconds, kDefaultTickMs when
// missing or outside kMinTickMs..kMaxTickMs.
int ReadTickPeriod(const CDuiString& cfgIniPath);

class LocalServices {
 public:
  LocalServices(LocalServicesHost host, LocalServicesSettings settings);
  ~LocalServices() { Shutdown(); }

  bool OpenDiscoverySocket();
  void OnTick();
  void OnReplyPoll() { discovery_.ReceiveDiscoveryReplies(); }
  void SearchDevice(const CDuiString& address) { discovery_.SearchDevice(address); }
  void SetToken(const CDuiString& token) { discovery_.SetToken(token); }
  void ReportDevicesToPage() { discovery_.ReportDevicesToPage(); }
  void OpenUrl(const CDuiString& url);
  void OpenSharedFolder();
  RouteResult AddRoute(const CDuiString& gateway, const CDuiString& destination);
  void Shutdown();

  DeviceDiscovery& Discovery() { return discovery_; }
  WebServerHelper& Helper() { return helper_; }

 private:
  void Echo(const std::string& utf8);

  LocalServicesHost host_;
  LocalServicesSettings settings_;
  DeviceDiscovery discovery_;
  WebServerHelper helper_;
};
