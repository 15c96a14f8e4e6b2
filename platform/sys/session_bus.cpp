#include "platform/sys/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kDisabledAddress = "disabled:";

// The user's own bus of a systemd session: the libraries find it without the variable.
bool PerUserBusExists() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st;
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool HaveSessionBus() {
  const char* address = getenv(kAddressVariable);
  if (address && *address) return strcmp(address, kDisabledAddress) != 0;
  return PerUserBusExists();
}

void ForbidSessionBusAutolaunch() {
  const char* address = getenv(kAddressVariable);
  if (address && *address) return;
  // That bus runs anyway: using it starts nothing.
  if (PerUserBusExists()) return;
  setenv(kAddressVariable, kDisabledAddress, 1);
}
