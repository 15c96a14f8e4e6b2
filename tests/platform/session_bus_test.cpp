// Whether a session bus is there (named by the environment, or the per-user bus socket), and that
// a program that finds none names an address that the D-Bus libraries refuse, rather than letting
// them start a bus that outlives it.
#include "platform/sys/session_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "tests/foundation/temp_dir.h"
#include "tests/platform/scoped_env.h"

namespace {

std::string Address() {
  const char* a = getenv("DBUS_SESSION_BUS_ADDRESS");
  return a ? a : "(unset)";
}

TEST(SessionBus, AProgramWithoutOneStartsNone) {
  TempDir runtime, withBus;
  const std::string runtimePath = runtime.Path(), busPath = withBus.Path();
  // A per-user bus socket, as a systemd session has it.
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = withBus.File("bus");
  ASSERT_LT(path.size(), sizeof a.sun_path);
  std::strcpy(a.sun_path, path.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A plain file of that name is no bus.
  TempDir withFile;
  const std::string filePath = withFile.Path();
  ASSERT_TRUE(std::ofstream(withFile.File("bus")) << "not a socket");
  struct Case {
    const char* address;
    const char* runtimeDir;
    std::string after;
    bool bus;
  } cases[] = {
      {nullptr, nullptr, "disabled:", false},
      {"", runtimePath.c_str(), "disabled:", false},  // a runtime folder without a bus
      {nullptr, busPath.c_str(), "(unset)", true},  // the libraries find that bus themselves
      {"", busPath.c_str(), "", true},
      {nullptr, filePath.c_str(), "disabled:", false},
      {"disabled:", busPath.c_str(), "disabled:", false},  // named as refused: refused
      {"unix:path=/run/user/1000/bus", nullptr, "unix:path=/run/user/1000/bus", true},
      {"disabled:", nullptr, "disabled:", false},
  };
  for (const Case& c : cases) {
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", c.runtimeDir);
    ForbidSessionBusAutolaunch();
    EXPECT_EQ(Address(), c.after) << (c.address ? c.address : "(unset)");
    EXPECT_EQ(HaveSessionBus(), c.bus) << (c.address ? c.address : "(unset)");
  }
  close(s);
}

}  // namespace
