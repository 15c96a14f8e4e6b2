// The per-user folder of the machine-wide names: window handles and their processes' endpoints,
// named mutexes. $ZV_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zorvane, else /tmp/zorvane-UID; created
// with mode 0700 and owned by the user. Empty when it cannot be made private.
#pragma once
#include <string>

std::string RuntimeDir();
// A name made safe to be one file name inside the runtime folder.
std::string RuntimeFileName(const std::string& prefix, const std::string& name);
