/*
 * Finds devices over UDP and keeps the page told about them. OpenDiscoverySocket must come first.
 * Each DiscoveryTick then drains waiting replies, probes the discovery address and every page
 * address, counts the table down, and reports the list when listChanged_ is set. Replies enter
 * through HandleReply: ParseDiscoveryReply refuses fields the page's list cannot carry, the
 * DeviceTable finds or appends the entry, and a device that is new or back on line gets the token.
 * Fields stay in code page 936 until Widen turns them into UTF-16 for the page.
 */
#include "shell/device_discovery.h"

#include <cstring>

#include "foundation/encoding.h"
#include "foundation/write_log.h"
#include "platform/text/codepage.h"
#include "shell/page_script.h"

namespace {

const std::string kProbe = kDiscoveryProbe;
const std::string kTokenPrefix = "zvtoken:";

// The address must already be in network order; only the port is converted here.
sockaddr_in MakeAddress(uint32_t addrNetworkOrder, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = addrNetworkOrder;
  a.sin_port = htons(port);
  return a;
}

CDuiString Widen(const std::string& cp936) { return CDuiString(codepage::Cp936ToUtf16(cp936)); }

// A reply field reaches the page's device list, whose pieces are split at ":" and ",": besides
// those two, quotes, backslashes, markup characters and control characters are refused, as is
// anything that is not code page 936 text.
bool IsSafeField(const std::string& field) {
  // Bytes that are not 936 text are kept as escapes, which IsByteEscape then catches.
  std::u16string wide = codepage::Cp936ToUtf16(field, codepage::Invalid::Keep);
  for (char16_t c : wide) {
    if (codepage::IsByteEscape(c)) return false;
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) return false;
    if (std::u16string_view(u",:'\"\\<>&`").find(c) != std::u16string_view::npos) return false;
  }
  // Bytes that code page 936 drops without a trace would vanish unseen.
  return codepage::Utf16ToCp936(wide) == field;
}

}  // namespace

ReplyParse ParseDiscoveryReply(const std::string& text, DiscoveryReply* reply) {
  // A reply must be longer than the probe word and start with it. Split at ":", "zorvane1:K:E"
  // gives tag "zorvane1", key "K" and extra "E". With four or more pieces, extra stays empty.
  if (text.size() <= kProbe.size() || text.compare(0, kProbe.size(), kProbe) != 0) return ReplyParse::NotAReply;
  std::vector<std::string> pieces = SplitByString(text, ":");
  reply->tag = pieces.size() > 0 ? pieces[0] : "";
  reply->key = pieces.size() > 1 ? pieces[1] : "";
  reply->extra = pieces.size() == 3 ? pieces[2] : "";
  if (!IsSafeField(reply->tag) || !IsSafeField(reply->key) || !IsSafeField(reply->extra)) return ReplyParse::Unsafe;
  return ReplyParse::Reply;
}

DeviceDiscovery::DeviceDiscovery(TextSink runPageScript, TextSink echoToPageConsole, uint16_t port)
    : runPageScript_(std::move(runPageScript)), echo_(std::move(echoToPageConsole)), port_(port) {}

DeviceDiscovery::~DeviceDiscovery() { CloseDiscoverySocket(); }

void DeviceDiscovery::Echo(const std::string& narrow) {
  if (echo_) echo_(Widen(narrow));
}

bool DeviceDiscovery::OpenDiscoverySocket(const std::string& localIp, const std::string& discoveryAddress) {
  if (IsOpen()) return false;
  Echo("ip:" + localIp);
  uint32_t local = INADDR_ANY;
  if (!ParseIPv4(localIp, &local)) local = INADDR_ANY;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  // Port 0 lets the system pick a free port, which LocalPort reports.
  sockaddr_in bindAddr = MakeAddress(local, 0);
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<const sockaddr*>(&bindAddr), sizeof bindAddr) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    Echo("err udpSock bind");
    return false;
  }
  int on = 1;
  // Needed for sendto to a broadcast address.
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  uint32_t target = INADDR_BROADCAST;
  if (!discoveryAddress.empty() && !ParseIPv4(discoveryAddress, &target)) {
    WriteLog("discovery: address \"%s\" is not an IPv4 address; probing by broadcast",
             discoveryAddress.c_str());
    target = INADDR_BROADCAST;
  }
  broadcast_ = MakeAddress(target, port_);
  // Non-blocking, so the reply loop ends as soon as recvfrom finds nothing.
  SetNonBlocking(s, true);
  socket_ = s;
  // The next tick after opening returns true again.
  firstTickDone_ = false;
  return true;
}

void DeviceDiscovery::CloseDiscoverySocket() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

uint16_t DeviceDiscovery::LocalPort() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (!IsOpen() || getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool DeviceDiscovery::WaitForReply(int timeoutMs) const {
  return IsOpen() && WaitSocketReadable(socket_, timeoutMs);
}

bool DeviceDiscovery::DiscoveryTick() {
  if (!IsOpen()) return false;
  const bool first = !firstTickDone_;
  firstTickDone_ = true;
  // Replies that came since the last poll count before the countdown moves on.
  ReceiveDiscoveryReplies();
  SendDiscoveryProbes();
  // A device whose reply was handled before this point has countdown 5 and leaves here with 4.
  // With no further replies, it reaches 0 and goes off line on the fourth tick after.
  devices_.CountDown([this](const DiscoveredDevice& d) {
    Echo("---------------------device off line:" + d.ip);
    listChanged_ = true;
  });
  if (ignoredReplies_ > 0 || droppedDevices_ > 0) {
    WriteLog("discovery: the table holds %zu devices; %d new ones ignored, %d off line ones dropped for new ones",
             kMaxDiscoveredDevices, ignoredReplies_, droppedDevices_);
    ignoredReplies_ = droppedDevices_ = 0;
  }
  if (listChanged_) ReportDevicesToPage();
  return first;
}

void DeviceDiscovery::SendDiscoveryProbes() {
  sendto(socket_, kProbe.data(), kProbe.size(), 0, reinterpret_cast<const sockaddr*>(&broadcast_),
         sizeof broadcast_);
  // Besides the single probe to the discovery address, each page address gets a probe of its own.
  devices_.ForEach([this](const DiscoveredDevice& d) {
    if (!d.manual) return;
    sendto(socket_, kProbe.data(), kProbe.size(), 0, reinterpret_cast<const sockaddr*>(&d.address),
           sizeof d.address);
  });
}

void DeviceDiscovery::ReceiveDiscoveryReplies() {
  // replyPollIdle_ makes a nested call, made while this loop runs, do nothing.
  if (!replyPollIdle_ || !IsOpen()) return;
  replyPollIdle_ = false;
  // One byte more than a reply may hold, so a longer datagram shows up as n above
  // kMaxDiscoveryReply and is skipped rather than handled cut short.
  char buf[kMaxDiscoveryReply + 1];
  for (int i = 0; i < kMaxRepliesPerPoll; ++i) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(socket_, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) break;  // nothing more waiting
    if (static_cast<size_t>(n) > kMaxDiscoveryReply || from.sin_family != AF_INET) continue;
    HandleReply(std::string(buf, static_cast<size_t>(n)), from);
  }
  replyPollIdle_ = true;
}

void DeviceDiscovery::HandleReply(const std::string& text, const sockaddr_in& from) {
  DiscoveryReply reply;
  const ReplyParse parsed = ParseDiscoveryReply(text, &reply);
  const std::string ip = IPv4ToText(from.sin_addr.s_addr);
  if (parsed == ReplyParse::NotAReply) return;
  if (parsed == ReplyParse::Unsafe) {
    WriteLog("discovery: reply from %s ignored: it holds characters a device list cannot carry", ip.c_str());
    return;
  }
  // A reply without a key is known by its address alone; otherwise by its key, or by the
  // address of a device the page added.
  const DeviceTable::Id id = devices_.FindForReply(reply.key, ip);
  // Copying the existing entry keeps its manual flag, so a page address that answers stays a page
  // address.
  DiscoveredDevice d = id ? devices_[id] : DiscoveredDevice{};
  const bool wasOnLine = d.countdown > 0;
  d.key = reply.key;
  d.ip = ip;
  d.tag = reply.tag;
  d.extra = reply.extra;
  d.countdown = kDeviceCountdown;
  d.address = from;
  if (id) {
    devices_.Set(id, d);
    // A device already on line only has its fields and countdown refreshed: no report and no
    // second token.
    if (wasOnLine) return;
  } else {
    std::string droppedIp;
    // Append gives 0 when the table is full of devices that are on line or were added by the page.
    if (!devices_.Append(d, &droppedIp)) {
      ++ignoredReplies_;
      return;
    }
    if (!droppedIp.empty()) ++droppedDevices_;
    Echo("+++++++++++++++++++++++new device find:" + ip);
  }
  listChanged_ = true;
  // A device gets the token when it first comes on line or comes back. SetToken covers the devices
  // on line at the moment it is called.
  if (!token_.empty()) SendDeviceToken(from);
}

bool DeviceDiscovery::SearchDevice(const CDuiString& address) {
  uint32_t addr = 0;
  // IPv4ToText then normalises the address, so it compares equal to the ip of a reply from that
  // address.
  if (!IsOpen() || !ParseIPv4(codepage::Utf16ToCp936(address.str()), &addr)) return false;
  const std::string ip = IPv4ToText(addr);
  const DeviceTable::Id id = devices_.FindIp(ip);
  // Checked before anything is sent, so a full table means no probe at all.
  if (!id && !devices_.HasRoom()) {
    WriteLog("discovery: %s not searched: the table holds %zu devices on line or added by the page", ip.c_str(),
             kMaxDiscoveredDevices);
    return false;
  }
  sockaddr_in to = MakeAddress(addr, port_);
  if (sendto(socket_, kProbe.data(), kProbe.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
    return false;
  Echo("OnSearchDevice sendmsg:" + kProbe);
  DiscoveredDevice record;
  record.ip = ip;
  // With countdown 0, the address counts as off line until it answers. The manual flag keeps it
  // off the drop list.
  record.countdown = 0;
  record.manual = true;
  record.address = to;
  if (id) {
    // An existing entry with this ip is replaced whole: it loses its key and tag and shows as off
    // line until its next reply.
    devices_.Set(id, record);
  } else {
    std::string droppedIp;
    devices_.Append(record, &droppedIp);
    if (!droppedIp.empty()) ++droppedDevices_;
  }
  return true;
}

bool DeviceDiscovery::SendDeviceToken(const sockaddr_in& to) {
  if (!IsOpen()) return false;
  // "zvtoken:" is 8 bytes, so tokens of up to 246 bytes fit.
  if (kTokenPrefix.size() + token_.size() > kMaxDeviceTokenMessage) {
    WriteLog("discovery: token of %zu bytes is longer than a token message holds; not sent", token_.size());
    return false;
  }
  const std::string message = kTokenPrefix + token_;
  return sendto(socket_, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(message.size());
}

void DeviceDiscovery::SetToken(const CDuiString& token) {
  // Characters with no 936 form are replaced rather than refused.
  token_ = codepage::Utf16ToCp936(token.str(), codepage::Invalid::Replace);
  devices_.ForEach([this](const DiscoveredDevice& d) {
    if (d.countdown > 0) SendDeviceToken(d.address);
  });
}

void DeviceDiscovery::ReportDevicesToPage() {
  std::string list;
  devices_.ForEach([&list](const DiscoveredDevice& d) {
    if (d.countdown == 0) return;
    list += d.key + ":" + d.ip + ":" + d.tag;
    if (!d.extra.empty()) list += ":" + d.extra;
    list += ",";
  });
  // Removes the trailing comma. With no device on line, the page gets ZV_DeviceFind with an empty
  // text.
  if (list.size() > 2) list.pop_back();
  // Cleared here so DiscoveryTick does not report the same list again.
  listChanged_ = false;
  if (runPageScript_) runPageScript_(PageCall(u"ZV_DeviceFind", Widen(list)));
}

std::vector<DiscoveredDevice> DeviceDiscovery::Devices() const {
  std::vector<DiscoveredDevice> out;
  devices_.ForEach([&out](const DiscoveredDevice& d) { out.push_back(d); });
  return out;
}
