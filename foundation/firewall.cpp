/*
 * Keeps the program's firewall rules in place through a policy object made by an opener function,
 * which is the system's by default. OpenPolicy must succeed first; until then each rule method
 * returns false. ClosePolicy or the destructor drops the policy. AddFirewallRules opens the policy
 * and checks four named rules against the program paths they should name. It replaces any that are
 * missing or point elsewhere, then closes the policy again.
 */
#include "foundation/firewall.h"

#include <cstdio>
#include <vector>

#include "foundation/app_context.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"

namespace {

// The main executable and the web-server helper, beside each other in the program folder.
constexpr const char16_t* kMainExecutable = u"Zorvane";
constexpr const char16_t* kHelperExecutable = u"Palvex_win";

}  // namespace

CFirewall::CFirewall() : opener_(OpenFirewallPolicy) {}

CFirewall::CFirewall(PolicyOpener opener) : opener_(std::move(opener)) {}

CFirewall::~CFirewall() { ClosePolicy(); }

bool CFirewall::OpenPolicy() {
  // An earlier policy is dropped first, so a failed reopen leaves no policy rather than a stale
  // one.
  ClosePolicy();
  FirewallOpenResult result = FirewallOpenResult::NotAvailable;
  if (opener_) policy_ = opener_(&result);
  // Success needs both a policy and the Opened result; a policy returned with another result is
  // dropped. With no opener, the result stays NotAvailable and the creation message is printed.
  if (policy_ && result == FirewallOpenResult::Opened) return true;
  policy_.reset();
  if (result == FirewallOpenResult::NoRules)
    std::printf("Failed to get firewall rules!\n");
  else
    std::printf("Failed to create firewall policy object!\n");
  std::fflush(stdout);
  return false;
}

bool CFirewall::RuleExists(const CDuiString& name, const CDuiString& application) {
  std::vector<FirewallRule> rules;
  // A failed rule read counts as absent, so AddFirewallRules replaces the rule.
  if (!policy_ || !policy_->GetRules(&rules)) return false;
  bool found = false;
  for (const FirewallRule& rule : rules) {
    if (rule.name != name) continue;
    // A rule of this name for another program (an earlier start from elsewhere) must not
    // count: it would leave this program without its rule.
    if (rule.application != application) return false;
    found = true;
  }
  return found;
}

bool CFirewall::AddRule(const CDuiString& name, const CDuiString& application,
                        FirewallDirection direction) {
  if (!policy_) return false;
  FirewallRule rule;
  rule.name = name;
  rule.application = application;
  rule.direction = direction;
  rule.allow = true;
  rule.enabled = true;
  return policy_->AddRule(rule);
}

bool CFirewall::AddInboundRule(const CDuiString& name, const CDuiString& application) {
  return AddRule(name, application, FirewallDirection::Inbound);
}

bool CFirewall::AddOutboundRule(const CDuiString& name, const CDuiString& application) {
  return AddRule(name, application, FirewallDirection::Outbound);
}

bool CFirewall::RemoveRule(const CDuiString& name) {
  return policy_ && policy_->RemoveRules(name);
}

void CFirewall::ClosePolicy() { policy_.reset(); }

void AddFirewallRules(CFirewall& firewall, const CDuiString& programFolder) {
  if (!firewall.OpenPolicy()) return;
  CDuiString mainPath = programFolder + kMainExecutable;
  CDuiString helperPath = programFolder + kHelperExecutable;
  struct Entry {
    const char16_t* name;
    const CDuiString* path;
    bool inbound;
  };
  // The paths are joined by plain concatenation, so programFolder must end in "/". Each entry
  // points at a local path that lives through the loop.
  const Entry entries[] = {
      {u"vok_exe_in", &mainPath, true},
      {u"vok_exe_out", &mainPath, false},
      {u"vok_host_out", &helperPath, false},
      {u"vok_host_in", &helperPath, true},
  };
  for (const Entry& e : entries) {
    if (firewall.RuleExists(e.name, *e.path)) continue;
    // Replaced rather than added beside the old one, so starts from different folders do not
    // pile up rules of the same name.
    firewall.RemoveRule(e.name);
    // Removal and adding results are not checked, so one failing rule does not stop the rest.
    if (e.inbound)
      firewall.AddInboundRule(e.name, *e.path);
    else
      firewall.AddOutboundRule(e.name, *e.path);
  }
  firewall.ClosePolicy();
}

void AddFirewallRules() {
  CDuiString folder = g_AppDir;
  // An empty application folder falls back to the executable's own folder, with "/" added for the
  // concatenation.
  if (folder.IsEmpty()) folder = CDuiString(codepage::Utf8ToUtf16(GetModuleDir() + "/"));
  CFirewall firewall;
  AddFirewallRules(firewall, folder);
}
