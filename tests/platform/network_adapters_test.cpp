// The machine facts of platform/sys: interfaces, routes, locale language, OS version record and
// the firewall policy, read from the live kernel or fed as text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/firewall_policy.h"
#include "platform/sys/network_adapters.h"
#include "platform/sys/os_version.h"
#include "platform/sys/system_language.h"

namespace {

using Routes = std::vector<std::pair<std::string, std::string>>;

// The header line is skipped and each body line is split on tabs. Fields are little-endian hex, so
// gateway 010200C0 reads as bytes C0 00 02 01, giving 192.0.2.1. Only destination 00000000 with
// flags 0003, up and gateway both set, counts: 0002 and 0001 each lack one bit.
TEST(RouteTable, GatewayPerInterface) {
  const std::string header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    const char* what;
    std::string body;
    Routes expected;
  };
  const Case cases[] = {
      {"default route", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
       {{"eth0", "192.0.2.1"}}},
      {"no gateway at all", "eth1\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", {}},
      {"default wins over an earlier routed net",
       "wlan0\t0000A8C0\t0A01A8C0\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
       "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       {{"wlan0", "192.168.1.1"}}},
      {"a route that is down or has no gateway flag is no gateway",
       "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t020200C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
       {}},
      {"two interfaces keep their order",
       "eth1\t00000000\t0102000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       {{"eth1", "10.0.2.1"}, {"eth0", "192.0.2.1"}}},
      {"malformed lines are skipped",
       "eth0\tzz\t010200C0\t0003\n"
       "eth0\t00000000\t0102\t0003\n"
       "short\n"
       "eth2\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       {{"eth2", "192.0.2.1"}}},
  };
  // Lines with a non-hex field, a short gateway or too few fields are skipped without dropping
  // later valid lines; empty input gives an empty list.
  for (const Case& c : cases) EXPECT_EQ(ParseRouteTable(header + c.body), c.expected) << c.what;
  EXPECT_TRUE(ParseRouteTable("").empty());
}

TEST(NetworkAdapters, LiveListIsOrderedAndKnowsTheLoopback) {
  std::vector<NetworkAdapter> list = ListNetworkAdapters();
  ASSERT_FALSE(list.empty());
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].index, list[i].index);
  bool sawLoopback = false;
  for (const NetworkAdapter& a : list) {
    if (a.name != "lo") continue;
    sawLoopback = true;
    EXPECT_TRUE(a.loopback);
    EXPECT_FALSE(a.physical);
    EXPECT_EQ(a.ipAddress, "127.0.0.1");
    EXPECT_EQ(a.gateway, "0.0.0.0");
  }
  EXPECT_TRUE(sawLoopback);
}

// The kernel files virtual interfaces under devices/virtual; every other one is backed by a
// device.
TEST(NetworkAdapters, PhysicalMeansNotVirtualInSysfs) {
  // Each entry is a link into the device tree; a target containing /virtual/ marks a virtual
  // interface, and entries whose link cannot be read are skipped.
  std::error_code ec;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
    std::string name = entry.path().filename().string();
    std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || target.empty()) continue;
    bool isVirtual = target.find("/virtual/") != std::string::npos;
    EXPECT_EQ(IsPhysicalInterface(name), !isVirtual) << name << " -> " << target;
    ++seen;
  }
  EXPECT_GT(seen, 0);
  // Empty names, dot entries, names with a slash and names over the interface-name limit are never
  // physical.
  for (const char* bad : {"", ".", "..", "../lo", "lo/..", "a-name-longer-than-ifnamsiz"})
    EXPECT_FALSE(IsPhysicalInterface(bad)) << bad;
}

// The language is the lowercase run of two or three letters before '_', '.' or '@'; C, POSIX,
// empty, uppercase, one-letter and four-letter names give "".
TEST(SystemLanguage, LocaleNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh_CN.UTF-8", "zh"}, {"en_US.UTF-8", "en"}, {"de", "de"},      {"ast_ES", "ast"},
      {"sr@latin", "sr"},    {"C", ""},             {"POSIX", ""},      {"C.UTF-8", ""},
      {"", ""},              {"EN_us", ""},         {"engl_GB", ""},    {"z", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleNameLanguage(c.first), c.second) << c.first;
}

// The order is LC_ALL, then LC_MESSAGES, then LANG; an empty value counts as unset, while C is set
// and yields "" without falling through to LANG.
TEST(SystemLanguage, FirstSetVariableWins) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", "zh"},
      {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", "en"},
      {"fr_FR.UTF-8", "en_GB.UTF-8", "zh_CN.UTF-8", "fr"},
      {"", "", "zh_TW.UTF-8", "zh"},
      {"C", nullptr, "zh_CN.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  // nullptr unsets the variable, so each case fixes all three; the last case leaves them unset.
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const Case& c : cases) {
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", c.lcMessages);
    set("LANG", c.lang);
    EXPECT_EQ(GetLocaleLanguage(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(OsVersion, ThisSystemReportsNoWindowsVersion) {
  OsVersionRecord record;
  record.majorVersion = 6;
  // The call fails here and resets majorVersion from the preset 6 to 0.
  EXPECT_FALSE(GetOsVersionRecord(&record));
  EXPECT_EQ(record.majorVersion, 0u);
}

TEST(FirewallPolicy, NotAvailableHere) {
  // Preset to Opened, so the check shows the call writes NotAvailable while returning no policy.
  FirewallOpenResult result = FirewallOpenResult::Opened;
  EXPECT_EQ(OpenFirewallPolicy(&result), nullptr);
  EXPECT_EQ(result, FirewallOpenResult::NotAvailable);
}

}  // namespace
