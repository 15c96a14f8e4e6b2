/*
 * Always reports the policy as not available and returns null.
 */
#include "platform/sys/firewall_policy.h"

std::unique_ptr<FirewallPolicy> OpenFirewallPolicy(FirewallOpenResult* result) {
  if (result) *result = FirewallOpenResult::NotAvailable;
  return nullptr;
}
