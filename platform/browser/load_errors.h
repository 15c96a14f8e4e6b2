// The engine reports a failed load by its error's name ("net::ERR_CONNECTION_REFUSED"); the
// program speaks of it by number, as the engine's own list numbers them.
#pragma once
#include <string>

namespace browser {

constexpr int ERR_FAILED = -2;
constexpr int ERR_ABORTED = -3;

// The number of a "net::ERR_*" name; ERR_FAILED for a name not in the list.
int NetErrorCode(const std::string& errorText);

}  // namespace browser
