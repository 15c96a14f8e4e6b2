/*
 * Keeps entries in a std::map by id; since ids only grow, map order is the order in which devices
 * were first seen. Three indexes map a key, an ip or a page address to ordered sets of ids, so the
 * smallest id in a set is the earliest entry. Link and Unlink keep the indexes in step, and Set
 * always unlinks the old values before it links the new ones. offLine_ holds each droppable entry
 * once, under a clock value taken when it became droppable, so its first element is the one off
 * line longest.
 */
#include "shell/device_table.h"

#include <algorithm>

namespace {

// Off line and not the page's own: may give its place to a new device.
bool Droppable(const DiscoveredDevice& d) { return !d.manual && d.countdown == 0; }

}  // namespace

// Gives 0 when the name is absent; otherwise the smallest id, which is the earliest entry.
DeviceTable::Id DeviceTable::First(const Index& index, const std::string& name) {
  auto it = index.find(name);
  return it == index.end() ? 0 : *it->second.begin();
}

void DeviceTable::Link(Id id, const DiscoveredDevice& d) {
  if (!d.key.empty()) byKey_[d.key].insert(id);
  byIp_[d.ip].insert(id);
  if (d.manual) pageAddresses_[d.ip].insert(id);
}

// Empty sets are erased, so the indexes hold only names in use.
void DeviceTable::Unlink(Id id, const DiscoveredDevice& d) {
  auto drop = [id](Index& index, const std::string& name) {
    auto it = index.find(name);
    if (it == index.end()) return;
    it->second.erase(id);
    if (it->second.empty()) index.erase(it);
  };
  drop(byKey_, d.key);
  drop(byIp_, d.ip);
  drop(pageAddresses_, d.ip);
}

DeviceTable::Id DeviceTable::FindForReply(const std::string& key, const std::string& ip) const {
  if (key.empty()) return First(byIp_, ip);
  const Id byKey = First(byKey_, key), byAddress = First(pageAddresses_, ip);
  if (!byKey || !byAddress) return byKey ? byKey : byAddress;
  // When both match, the earlier entry wins: a key at id 7 and a page address at id 3 give 3.
  return std::min(byKey, byAddress);
}

DeviceTable::Id DeviceTable::FindIp(const std::string& ip) const { return First(byIp_, ip); }

void DeviceTable::Set(Id id, const DiscoveredDevice& values) {
  Entry& e = entries_.at(id);
  const bool wasDroppable = Droppable(e.device);
  Unlink(id, e.device);
  e.device = values;
  Link(id, e.device);
  const bool droppable = Droppable(e.device);
  // Leaving the drop list removes the entry's clock slot; entering it takes a fresh, later clock
  // value.
  if (wasDroppable && !droppable) offLine_.erase(e.offLineSince);
  if (!wasDroppable && droppable) offLine_[e.offLineSince = ++offLineClock_] = id;
}

DeviceTable::Id DeviceTable::Append(const DiscoveredDevice& device, std::string* droppedIp) {
  droppedIp->clear();
  if (entries_.size() >= kMaxDiscoveredDevices) {
    if (offLine_.empty()) return 0;
    const Id victim = offLine_.begin()->second;
    offLine_.erase(offLine_.begin());
    auto it = entries_.find(victim);
    *droppedIp = it->second.device.ip;
    Unlink(victim, it->second.device);
    entries_.erase(it);
  }
  const Id id = ++lastId_;
  Entry& e = entries_[id];
  e.device = device;
  Link(id, e.device);
  if (Droppable(e.device)) offLine_[e.offLineSince = ++offLineClock_] = id;
  return id;
}

void DeviceTable::CountDown(const std::function<void(const DiscoveredDevice&)>& wentOffLine) {
  for (auto& [id, e] : entries_) {
    // Skips entries already at 0. Every entry that reaches 0 is reported, but manual entries never
    // enter offLine_.
    if (e.device.countdown == 0 || --e.device.countdown > 0) continue;
    if (Droppable(e.device)) offLine_[e.offLineSince = ++offLineClock_] = id;
    wentOffLine(e.device);
  }
}

void DeviceTable::ForEach(const std::function<void(const DiscoveredDevice&)>& f) const {
  for (const auto& [id, e] : entries_) f(e.device);
}
