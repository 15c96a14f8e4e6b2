// Whether the engine can keep its sandbox. Chromium refuses to start sandboxed as root, and
// without a way to sandbox at all (neither user namespaces nor its setuid helper); pages come
// from the network, so the sandbox is turned off only where it cannot run.
#pragma once
#include <string>

namespace browser {

struct SandboxFacts {
  bool root = false;            // the program runs as root
  bool userNamespaces = false;  // a new user namespace with its own processes and network can be made
  bool setuidHelper = false;    // the engine's setuid helper is installed so that it can work
};

// Why the engine must run without its sandbox; null when it can keep it.
const char* WhyNoSandbox(const SandboxFacts& facts);

// The facts of this machine and user for the engine's program. Costs one short-lived process.
SandboxFacts ReadSandboxFacts(const std::string& executable);

}  // namespace browser
