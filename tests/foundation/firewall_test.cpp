// The start-up's firewall step against an in-memory policy, and its failure texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/firewall.h"

namespace {

// The main and helper paths are this folder plus a file name. AddFirewallRules is given the
// folder, and the tests expect rules that name these full paths.
const CDuiString kFolder(u"/opt/zorvane/");
const CDuiString kMain(u"/opt/zorvane/Zorvane");
const CDuiString kHelper(u"/opt/zorvane/Palvex_win");

// A firewall's rule collection in memory; it outlives the CFirewall that opens it.
struct MemoryFirewall {
  // Holds the stored rules in order. Added rules go to the end.
  std::vector<FirewallRule> rules;
  // When set, AddRule still counts the call but stores nothing and returns false.
  bool refuseAdds = false;
  // When set, GetRules fails.
  bool unreadable = false;
  // These count calls, including refused ones, so the tests can check how many additions and
  // removals were tried.
  int adds = 0;
  int removes = 0;
};

class MemoryPolicy : public FirewallPolicy {
 public:
  explicit MemoryPolicy(MemoryFirewall* fw) : fw_(fw) {}
  bool GetRules(std::vector<FirewallRule>* rules) override {
    // The whole list is copied out on each call.
    if (fw_->unreadable) return false;
    *rules = fw_->rules;
    return true;
  }
  bool AddRule(const FirewallRule& rule) override {
    ++fw_->adds;
    if (fw_->refuseAdds) return false;
    fw_->rules.push_back(rule);
    return true;
  }
  // Removes every rule with this name, whatever its application, and counts one removal per call.
  bool RemoveRules(const CDuiString& name) override {
    ++fw_->removes;
    std::vector<FirewallRule> kept;
    for (const FirewallRule& r : fw_->rules)
      if (r.name != name) kept.push_back(r);
    fw_->rules = kept;
    return true;
  }

 private:
  MemoryFirewall* fw_;
};

// Each open reports Opened and wraps the same MemoryFirewall, so rules outlive any CFirewall and
// carry over between starts.
CFirewall::PolicyOpener Opener(MemoryFirewall* fw) {
  return [fw](FirewallOpenResult* result) -> std::unique_ptr<FirewallPolicy> {
    *result = FirewallOpenResult::Opened;
    return std::make_unique<MemoryPolicy>(fw);
  };
}

FirewallRule Rule(const char16_t* name, const CDuiString& app, FirewallDirection dir) {
  FirewallRule r;
  r.name = name;
  r.application = app;
  r.direction = dir;
  return r;
}

// The four expected rules, in the order the start-up step adds them: main program in and out, then
// helper out and in.
std::vector<FirewallRule> TheFour() {
  return {Rule(u"vok_exe_in", kMain, FirewallDirection::Inbound),
          Rule(u"vok_exe_out", kMain, FirewallDirection::Outbound),
          Rule(u"vok_host_out", kHelper, FirewallDirection::Outbound),
          Rule(u"vok_host_in", kHelper, FirewallDirection::Inbound)};
}

// allow and enabled are required to be true for every rule, including those the tests seed through
// Rule.
void ExpectSame(const std::vector<FirewallRule>& got, const std::vector<FirewallRule>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].application, want[i].application) << i;
    EXPECT_EQ(got[i].direction, want[i].direction) << i;
    EXPECT_TRUE(got[i].allow) << i;
    EXPECT_TRUE(got[i].enabled) << i;
  }
}

// A new CFirewall on each call acts like a fresh start-up. The captured standard output is
// returned so that failure messages can be compared.
std::string RunStep(MemoryFirewall* fw) {
  CFirewall firewall(Opener(fw));
  testing::internal::CaptureStdout();
  AddFirewallRules(firewall, kFolder);
  return testing::internal::GetCapturedStdout();
}

TEST(Firewall, EmptyPolicyGetsTheFourRulesInOrder) {
  MemoryFirewall fw;
  EXPECT_EQ(RunStep(&fw), "");
  ExpectSame(fw.rules, TheFour());
  EXPECT_EQ(fw.adds, 4);
}

TEST(Firewall, FullPolicyGetsNothing) {
  MemoryFirewall fw;
  fw.rules = TheFour();
  fw.rules.insert(fw.rules.begin(), Rule(u"other", u"/usr/bin/x", FirewallDirection::Inbound));
  RunStep(&fw);
  EXPECT_EQ(fw.adds, 0);
  EXPECT_EQ(fw.removes, 0);
  EXPECT_EQ(fw.rules.size(), 5u);
}

TEST(Firewall, RuleForAnotherFolderIsReplacedOnceNotAddedEveryStart) {
  MemoryFirewall fw;
  fw.rules = TheFour();
  fw.rules[0].application = u"/home/old/Zorvane";  // an earlier start from elsewhere
  // The rule pointing to the other folder is removed and added again, so it moves to the end. want
  // is TheFour with its first rule rotated to last. Three more starts then add nothing.
  RunStep(&fw);
  EXPECT_EQ(fw.adds, 1);
  std::vector<FirewallRule> want = TheFour();
  want.push_back(want[0]);
  want.erase(want.begin());
  ExpectSame(fw.rules, want);

  for (int start = 0; start < 3; ++start) RunStep(&fw);
  EXPECT_EQ(fw.adds, 1);
  EXPECT_EQ(fw.rules.size(), 4u);
}

TEST(Firewall, StaleDuplicateBesideTheRightRuleIsCleared) {
  MemoryFirewall fw;
  fw.rules = TheFour();
  // A stale rule with the same name comes first, beside the correct one. Afterwards only one rule
  // has the name, and it points to the helper in kFolder.
  fw.rules.insert(fw.rules.begin(), Rule(u"vok_host_in", u"/old/Palvex_win", FirewallDirection::Inbound));
  RunStep(&fw);
  int named = 0;
  for (const FirewallRule& r : fw.rules) {
    if (r.name != u"vok_host_in") continue;
    ++named;
    EXPECT_EQ(r.application, kHelper);
  }
  EXPECT_EQ(named, 1);
}

TEST(Firewall, RefusedAdditionsAreIgnoredAndEveryRuleIsTried) {
  MemoryFirewall fw;
  fw.refuseAdds = true;
  // Refused additions print nothing, and all four are still tried.
  EXPECT_EQ(RunStep(&fw), "");
  EXPECT_EQ(fw.adds, 4);
  EXPECT_TRUE(fw.rules.empty());
}

TEST(Firewall, UnreadableRulesCountAsMissing) {
  MemoryFirewall fw;
  fw.unreadable = true;
  RunStep(&fw);
  // Rules that cannot be read are treated as an empty list, so all four are added.
  EXPECT_EQ(fw.adds, 4);
}

TEST(Firewall, RuleExistsAndAddsNeedAnOpenPolicy) {
  MemoryFirewall fw;
  fw.rules = TheFour();
  CFirewall firewall(Opener(&fw));
  // Before OpenPolicy, queries return false and additions fail.
  EXPECT_FALSE(firewall.RuleExists(u"vok_exe_in", kMain));
  EXPECT_FALSE(firewall.AddInboundRule(u"x", kMain));
  ASSERT_TRUE(firewall.OpenPolicy());
  EXPECT_TRUE(firewall.RuleExists(u"vok_exe_in", kMain));
  EXPECT_FALSE(firewall.RuleExists(u"vok_exe_in", kHelper));
  EXPECT_FALSE(firewall.RuleExists(u"VOK_EXE_IN", kMain));  // names compare exactly
  // The application is also compared exactly, including the case of "Zorvane".
  EXPECT_FALSE(firewall.RuleExists(u"vok_exe_in", u"/opt/zorvane/zorvane"));
  EXPECT_FALSE(firewall.RuleExists(u"missing", kMain));
  EXPECT_TRUE(firewall.AddOutboundRule(u"x", kMain));
  EXPECT_EQ(fw.rules.back().direction, FirewallDirection::Outbound);
  firewall.ClosePolicy();
  // After ClosePolicy, additions fail again. The five rules are the four seeded ones plus "x".
  EXPECT_FALSE(firewall.AddInboundRule(u"y", kMain));
  EXPECT_EQ(fw.rules.size(), 5u);
}

TEST(Firewall, FailuresAreReportedAndStartUpGoesOn) {
  struct Case {
    FirewallOpenResult result;
    const char* text;
  };
  const Case cases[] = {
      {FirewallOpenResult::NotAvailable, "Failed to create firewall policy object!\n"},
      {FirewallOpenResult::NoRules, "Failed to get firewall rules!\n"},
  };
  for (const Case& c : cases) {
    FirewallOpenResult r = c.result;
    // This opener gives no policy but reports the chosen failure code, and each code maps to its
    // own message.
    CFirewall firewall([r](FirewallOpenResult* out) -> std::unique_ptr<FirewallPolicy> {
      *out = r;
      return nullptr;
    });
    testing::internal::CaptureStdout();
    AddFirewallRules(firewall, kFolder);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
  }
}

TEST(Firewall, ThisSystemHasNoPolicy) {
  testing::internal::CaptureStdout();
  // The call with no arguments uses this system's own policy, which the test expects to be
  // unavailable.
  AddFirewallRules();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create firewall policy object!\n");
}

}  // namespace
