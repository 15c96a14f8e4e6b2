// The firewall's per-program rules, in the role of the Windows Firewall policy and its rule
// collection. Linux firewalls filter by address and port, not by program, so this system has no
// such policy: OpenFirewallPolicy reports it as not available.
#pragma once
#include <memory>
#include <vector>

#include "platform/text/dui_string.h"

enum class FirewallDirection { Inbound, Outbound };

struct FirewallRule {
  CDuiString name;
  CDuiString application;  // full path of the program the rule is for
  FirewallDirection direction = FirewallDirection::Inbound;
  bool allow = true;
  bool enabled = true;
};

class FirewallPolicy {
 public:
  virtual ~FirewallPolicy() = default;
  // The rules in the firewall's enumeration order; false when they cannot be read.
  virtual bool GetRules(std::vector<FirewallRule>* rules) = 0;
  // Adds one rule; false when the firewall refuses it (for example without the rights).
  virtual bool AddRule(const FirewallRule& rule) = 0;
  // Removes every rule of that name; false when the firewall refuses.
  virtual bool RemoveRules(const CDuiString& name) = 0;
};

enum class FirewallOpenResult {
  Opened,
  NotAvailable,  // no per-program firewall policy on this system
  NoRules,       // the policy exists but its rule collection cannot be read
};

// The system's policy, or null with the reason in *result.
std::unique_ptr<FirewallPolicy> OpenFirewallPolicy(FirewallOpenResult* result);
