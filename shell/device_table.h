// The discovery's device table: the devices in the order they were first seen (the order the page
// lists them in), at most kMaxDiscoveredDevices of them, since anyone on the local network can
// answer with any number of keys. Finding the entry of a reply, changing it and adding one cost
// the same however full the table is; when it is full, a new device takes the place of the device
// off line longest (never of an address the page added), and is not kept when there is none.
//
//   DeviceTable table;
//   DeviceTable::Id id = table.FindForReply(key, ip);
//   if (id) { DiscoveredDevice d = table[id]; d.countdown = 5; table.Set(id, d); }
//   else if (!table.Append(device, &droppedIp)) { the table is full of devices on line }
//   every tick: table.CountDown([](const DiscoveredDevice& d) { d went off line });
//   table.ForEach([](const DiscoveredDevice& d) { ... });   // in table order
//
// Not thread-safe: the discovery's one thread owns it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/socket.h"

constexpr size_t kMaxDiscoveredDevices = 256;  // far more than a local network has

struct DiscoveredDevice {
  std::string key;    // field 1 of the last reply; empty for an address the page added
  std::string ip;     // dotted address the reply came from, or the page's address
  std::string tag;    // field 0 of the last reply
  std::string extra;  // field 2 when the reply had exactly three fields
  uint16_t countdown = 0;  // 0: off line or never answered
  bool manual = false;     // added by the page; probed directly on every tick
  sockaddr_in address{};
};

class DeviceTable {
 public:
  using Id = uint64_t;  // 0: no entry; a larger id stands later in the table

  // With a key: the first entry with that key or that is a page's address equal to ip; without
  // a key: the first entry with that ip.
  Id FindForReply(const std::string& key, const std::string& ip) const;
  // The first entry with that ip.
  Id FindIp(const std::string& ip) const;
  const DiscoveredDevice& operator[](Id id) const { return entries_.at(id).device; }
  void Set(Id id, const DiscoveredDevice& values);
  // Whether Append would keep a new entry.
  bool HasRoom() const { return entries_.size() < kMaxDiscoveredDevices || !offLine_.empty(); }
  // Appends at the end; when the table is full, first drops the entry off line longest that the
  // page did not add (*droppedIp gets its ip, else it is cleared). 0 when there is none to drop.
  Id Append(const DiscoveredDevice& device, std::string* droppedIp);
  // One tick: every on-line entry counts down by one; those that reach 0 are passed to wentOffLine.
  void CountDown(const std::function<void(const DiscoveredDevice&)>& wentOffLine);
  void ForEach(const std::function<void(const DiscoveredDevice&)>& f) const;
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    DiscoveredDevice device;
    uint64_t offLineSince = 0;  // for entries in offLine_
  };
  using Index = std::unordered_map<std::string, std::set<Id>>;
  static Id First(const Index& index, const std::string& name);
  void Link(Id id, const DiscoveredDevice& d);
  void Unlink(Id id, const DiscoveredDevice& d);

  std::map<Id, Entry> entries_;  // in table order
  Id lastId_ = 0;
  Index byKey_;                  // entries with a key
  Index byIp_;                   // all entries
  Index pageAddresses_;          // manual entries, by ip
  std::map<uint64_t, Id> offLine_;  // droppable entries (not manual, countdown 0), longest off line first
  uint64_t offLineClock_ = 0;
};
