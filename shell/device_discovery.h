// Discovery of devices on the local network: a UDP socket sends the probe word to the discovery
// address (cfg.ini "ip", broadcast by default) and to addresses the page named, keeps the devices
// that answer in a bounded table with a countdown of ticks, tells the page the devices that are on
// line and hands the page's token to every device that answers. Replies cost the same however
// many devices there are; the page's list is built at most once per tick, when it changed.
//
//   DeviceDiscovery d(runPageScript, echoToPageConsole);
//   d.OpenDiscoverySocket(GetLocalIp(), "255.255.255.255");   // page: findDevice
//   every tick:        if (d.DiscoveryTick()) { first tick: start the reply poll }
//   every reply poll:  d.ReceiveDiscoveryReplies();
//   page calls:        d.SearchDevice(u"192.168.1.20"); d.SetToken(token); d.ReportDevicesToPage();
//
// Not thread-safe: one thread (the UI thread, to which bridge calls are posted) owns it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/socket.h"
#include "platform/text/dui_string.h"
#include "shell/device_table.h"

constexpr uint16_t kDiscoveryPort = 7678;
constexpr char kDiscoveryProbe[] = "zorvane";  // sent without terminator
constexpr size_t kMaxDiscoveryReply = 1024;    // longer datagrams are not replies
constexpr int kDeviceCountdown = 5;            // ticks without a reply until a device is off line
constexpr size_t kMaxDeviceTokenMessage = 254;  // "zvtoken:" and at most 246 bytes of token
constexpr int kMaxRepliesPerPoll = 256;         // a flood cannot hold the UI thread for long

enum class ReplyParse { Reply, NotAReply, Unsafe };
struct DiscoveryReply {
  std::string tag, key, extra;  // code page 936, as received
};
// A datagram that starts with the probe word and is longer than it, split at ":" into tag, key
// and (with exactly three fields) extra. Unsafe: a field holds a character that the page's
// device list cannot carry (",", ":", quotes, backslash, markup, control) or no 936 text.
ReplyParse ParseDiscoveryReply(const std::string& datagram, DiscoveryReply* reply);

class DeviceDiscovery {
 public:
  // Both sinks get UTF-16 texts: a whole script for the page, a line for its console.
  using TextSink = std::function<void(const CDuiString&)>;
  DeviceDiscovery(TextSink runPageScript, TextSink echoToPageConsole, uint16_t port = kDiscoveryPort);
  ~DeviceDiscovery();
  DeviceDiscovery(const DeviceDiscovery&) = delete;
  DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

  // Opens the socket once, bound to localIp (any local address when it is not an IPv4 address)
  // with a free port; probes go to discoveryAddress (broadcast when empty). False when already
  // open or the socket cannot be made; a later call may try again.
  bool OpenDiscoverySocket(const std::string& localIp, const std::string& discoveryAddress);
  void CloseDiscoverySocket();
  bool IsOpen() const { return socket_ != INVALID_SOCKET; }

  // One periodic tick: reads the waiting replies, probes the discovery address and every page
  // address, counts every on-line device down and, when devices came, came back or went off line
  // since the page last heard, reports the list once. True for the first tick after the socket
  // opened. Nothing happens while the socket is closed.
  bool DiscoveryTick();
  // Handles every waiting reply (at most kMaxRepliesPerPoll). Re-entry does nothing.
  void ReceiveDiscoveryReplies();
  // Probes one dotted IPv4 address and keeps it as a page address. False (nothing sent, nothing
  // kept) for anything else, when the socket is closed or when the table has no room for it.
  bool SearchDevice(const CDuiString& address);
  // Keeps the token and sends it to every on-line device (the window then tells the page the
  // program version).
  void SetToken(const CDuiString& token);
  // "ZV_DeviceFind('key:ip:tag[:extra],...')" with the on-line devices.
  void ReportDevicesToPage();

  // The table, in its order.
  std::vector<DiscoveredDevice> Devices() const;
  // Blocks until a reply waits or the time is up (for callers without a poll timer).
  bool WaitForReply(int timeoutMs) const;
  uint16_t LocalPort() const;

 private:
  void SendDiscoveryProbes();
  bool SendDeviceToken(const sockaddr_in& to);
  void HandleReply(const std::string& text, const sockaddr_in& from);
  void Echo(const std::string& narrow);

  TextSink runPageScript_;
  TextSink echo_;
  uint16_t port_;
  SOCKET socket_ = INVALID_SOCKET;
  sockaddr_in broadcast_{};
  bool firstTickDone_ = false;
  bool replyPollIdle_ = true;
  std::string token_;  // code page 936, as the devices get it
  DeviceTable devices_;
  bool listChanged_ = false;  // the page's list is not what the page last heard
  int ignoredReplies_ = 0;    // new devices not kept since the last tick: the table was full
  int droppedDevices_ = 0;    // devices off line that gave their place since the last tick
};
