#include "platform/sys/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kDisabledAddress = "disabled:";

}  // namespace

bool HaveSessionBus() {
  const char* address = getenv(kAddressVariable);
  return address && *address && strcmp(address, kDisabledAddress) != 0;
}

void ForbidSessionBusAutolaunch() {
  const char* address = getenv(kAddressVariable);
  if (address && *address) return;
  // The user's own bus of a systemd session is found there by the libraries without the variable;
  // it runs anyway and starts nothing.
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st;
    if (stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
  }
  setenv(kAddressVariable, kDisabledAddress, 1);
}
