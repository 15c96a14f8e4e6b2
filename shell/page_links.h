// What the pages may open on the desktop: a web address in the user's browser, and the program's
// shared folder in the file manager. Both go through the desktop's opener with the address as
// its one argument.
#pragma once
#include <string>

#include "platform/text/dui_string.h"

constexpr size_t kMaxPageUrl = 4096;

// True for an absolute http or https address (scheme in any case) of printable characters
// without blanks, at most kMaxPageUrl long.
bool IsOpenableUrl(const std::string& url);
// Opens the address when IsOpenableUrl; false when refused or no opener could be started.
bool OpenPageUrl(const CDuiString& url);
// "<programDir>/Shared", made when missing, opened in the file manager.
bool OpenSharedFolder(const std::string& programDir);
