// Firewall rules that let the main program and the local web-server helper communicate. This
// system has no per-program firewall rules: the policy does not open and start-up goes on.
#pragma once
#include <functional>
#include <memory>

#include "platform/sys/firewall_policy.h"
#include "platform/text/dui_string.h"

class CFirewall {
 public:
  using PolicyOpener = std::function<std::unique_ptr<FirewallPolicy>(FirewallOpenResult*)>;

  // The system's firewall policy, or the given one (an in-memory policy, for instance).
  CFirewall();
  explicit CFirewall(PolicyOpener opener);
  virtual ~CFirewall();
  CFirewall(const CFirewall&) = delete;
  CFirewall& operator=(const CFirewall&) = delete;

  // Opens the policy and its rules; on failure writes the reason to the standard output.
  bool OpenPolicy();
  // True when at least one rule has that name and every rule of that name is for that program.
  bool RuleExists(const CDuiString& name, const CDuiString& application);
  // An enabled allow rule for the program; false when there is no policy or it refuses.
  bool AddInboundRule(const CDuiString& name, const CDuiString& application);
  bool AddOutboundRule(const CDuiString& name, const CDuiString& application);
  // Removes every rule of that name.
  bool RemoveRule(const CDuiString& name);
  void ClosePolicy();

 private:
  bool AddRule(const CDuiString& name, const CDuiString& application, FirewallDirection direction);

  PolicyOpener opener_;
  std::unique_ptr<FirewallPolicy> policy_;
};

// The start-up step: the four rules for the executables of the program folder, on the system's
// policy.
void AddFirewallRules();
// The same on a given firewall, for the programs of `programFolder` (ending with "/"). A rule
// of one of the four names that is missing, or that names another program, is (re)placed.
void AddFirewallRules(CFirewall& firewall, const CDuiString& programFolder);
