// The discovery's device table on its own: which entry a reply belongs to, and which device gives
// its place when the table is full.
#include "shell/device_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

DiscoveredDevice Device(const std::string& key, const std::string& ip, int countdown, bool manual = false) {
  DiscoveredDevice d;
  d.key = key;
  d.ip = ip;
  d.countdown = static_cast<uint16_t>(countdown);
  d.manual = manual;
  return d;
}

std::vector<std::string> Keys(const DeviceTable& table) {
  std::vector<std::string> keys;
  table.ForEach([&](const DiscoveredDevice& d) { keys.push_back(d.key.empty() ? d.ip : d.key); });
  return keys;
}

TEST(DeviceTable, ARepliesEntryIsTheFirstByKeyOrByThePagesAddress) {
  DeviceTable table;
  std::string dropped;
  const auto page = table.Append(Device("", "10.0.0.1", 0, true), &dropped);
  const auto k1 = table.Append(Device("K1", "10.0.0.2", 5), &dropped);
  const auto other = table.Append(Device("K2", "10.0.0.1", 5), &dropped);
  struct Case {
    const char* key;
    const char* ip;
    DeviceTable::Id expected;
  };
  const Case cases[] = {
      {"K1", "10.0.0.9", k1},     // by key
      {"K9", "10.0.0.1", page},   // by the page's address
      {"K1", "10.0.0.1", page},   // both: the earlier entry
      {"K2", "10.0.0.5", other},  //
      {"", "10.0.0.1", page},     // no key: by address alone, the first
      {"", "10.0.0.2", k1},       //
      {"K9", "10.0.0.2", 0},      // a key at an address that is not the page's: new
  };
  for (const Case& c : cases) EXPECT_EQ(table.FindForReply(c.key, c.ip), c.expected) << c.key << " " << c.ip;
  // A changed key and address move the entry in the lookups.
  table.Set(k1, Device("K7", "10.0.0.7", 5));
  EXPECT_EQ(table.FindForReply("K1", "10.0.0.9"), 0u);
  EXPECT_EQ(table.FindForReply("K7", "10.0.0.9"), k1);
  EXPECT_EQ(table.FindIp("10.0.0.7"), k1);
  EXPECT_EQ(table.FindIp("10.0.0.2"), 0u);
}

TEST(DeviceTable, AFullTableGivesThePlaceOfTheDeviceOffLineLongest) {
  DeviceTable table;
  std::string dropped;
  // The page's address first, then devices on line; one of them answers no more after a tick.
  ASSERT_NE(table.Append(Device("", "10.0.0.1", 0, true), &dropped), 0u);
  std::vector<DeviceTable::Id> ids;
  for (size_t i = 1; i < kMaxDiscoveredDevices; ++i)
    ids.push_back(table.Append(Device("K" + std::to_string(i), "10.1.0." + std::to_string(i), i == 7 ? 1 : 5), &dropped));
  EXPECT_EQ(table.Size(), kMaxDiscoveredDevices);
  EXPECT_FALSE(table.HasRoom());
  EXPECT_EQ(table.Append(Device("N0", "10.2.0.0", 5), &dropped), 0u);  // every device is on line

  std::vector<std::string> offLine;
  table.CountDown([&](const DiscoveredDevice& d) { offLine.push_back(d.key); });
  EXPECT_EQ(offLine, std::vector<std::string>{"K7"});
  for (int tick = 0; tick < 4; ++tick) table.CountDown([&](const DiscoveredDevice& d) { offLine.push_back(d.key); });
  EXPECT_EQ(offLine.size(), kMaxDiscoveredDevices - 1);
  // K3 answers again: on line, it keeps its place.
  table.Set(ids[2], Device("K3", "10.1.0.3", 5));

  // K7 went off line first; then K1, K2, K4... in table order; never the page's address.
  const char* expected[] = {"10.1.0.7", "10.1.0.1", "10.1.0.2", "10.1.0.4"};
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(table.HasRoom());
    ASSERT_NE(table.Append(Device("N" + std::to_string(n), "10.2.0." + std::to_string(n), 5), &dropped), 0u);
    EXPECT_EQ(dropped, expected[n]);
  }
  EXPECT_EQ(table.Size(), kMaxDiscoveredDevices);
  const std::vector<std::string> keys = Keys(table);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3), (std::vector<std::string>{"10.0.0.1", "K3", "K5"}));
  EXPECT_EQ(keys.back(), "N3");  // new devices join at the end
  EXPECT_EQ(table.FindForReply("K1", "10.9.9.9"), 0u);

  // A table of page addresses has no room at all.
  DeviceTable pages;
  for (size_t i = 0; i < kMaxDiscoveredDevices; ++i)
    pages.Append(Device("", "10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250), 0, true), &dropped);
  EXPECT_FALSE(pages.HasRoom());
  EXPECT_EQ(pages.Append(Device("K", "10.4.0.1", 5), &dropped), 0u);
}

}  // namespace
