// Routes the pages ask for. The program enters a network namespace of its own before anything
// else, so the routes it adds live and die with it and never touch the machine's.
#include "shell/route_config.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>

#include "tests/foundation/temp_dir.h"
#include "tests/peers/device_peer_runner.h"

namespace {

bool g_ownNamespace = false;

std::string RunIp(const std::vector<std::string>& argv) {
  std::string out;
  zvtest::RunProgram(argv, 10000, &out, true);
  return out;
}

class NamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_ownNamespace) GTEST_SKIP() << "no network namespace of our own (needs CAP_SYS_ADMIN)";
    ip_ = DefaultIpCommand()[0];
    // The gateway 10.0.0.1 is on a link: 10.0.0.0/24 on the loopback interface.
    RunIp({ip_, "link", "set", "lo", "up"});
    RunIp({ip_, "addr", "add", "10.0.0.2/24", "dev", "lo"});
    RunIp({ip_, "route", "flush", "root", "172.16.0.0/12"});  // what an earlier test added
  }
  std::string Routes() { return RunIp({ip_, "route", "show"}); }
  std::string ip_;
};

TEST(RouteCommandTest, DestinationsAndGateways) {
  struct Case {
    const char* gateway;
    const char* destination;
    const char* network;  // "" when refused
  } cases[] = {
      {"10.0.0.1", "172.16.255.255", "172.16.0.0/16"},
      {"10.0.0.1", "10.255.255.255", "10.0.0.0/8"},
      {"10.0.0.1", "192.168.3.255", "192.168.3.0/24"},
      {"10.0.0.1", "192.168.3.7", "192.168.3.7/32"},
      {"10.0.0.1", "255.255.255.255", "0.0.0.0/0"},
      {"10.0.0.1", "172.255.16.255", ""},  // mask 255.0.255.0 is not contiguous
      {"10.0.0.1", "172.16", ""},
      {"10.0.0.1", "172.16.0.0.1", ""},
      {"10.0.0.1", "172.16.256.255", ""},
      {"10.0.0.1", "172.16.-1.255", ""},
      {"10.0.0.1", "172.016.255.255", ""},
      {"10.0.0.1", "172.16..255", ""},
      {"10.0.0.1", "172.16.255.255 ", ""},
      {"10.0.0.1", "172.16.0.0;reboot", ""},
      {"10.0.0.1", "", ""},
      {"1.2.3.4;touch pwned", "172.16.255.255", ""},
      {"10.0.0.1 dev lo", "172.16.255.255", ""},
      {"-1", "172.16.255.255", ""},
      {"gateway.example", "172.16.255.255", ""},
      {"", "172.16.255.255", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gateway) + " / " + c.destination);
    std::vector<std::string> words;
    std::string reason;
    bool ok = BuildRouteCommand(c.gateway, c.destination, {"/usr/sbin/ip"}, &words, &reason);
    if (*c.network) {
      ASSERT_TRUE(ok) << reason;
      EXPECT_EQ(words, (std::vector<std::string>{"/usr/sbin/ip", "route", "add", c.network, "via", c.gateway}));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(reason.empty());
    }
  }
}

TEST_F(NamespaceTest, RouteIsAddedThroughTheGateway) {
  std::string message;
  EXPECT_EQ(AddRoute("10.0.0.1", "172.16.255.255", &message), RouteResult::Added) << message;
  EXPECT_NE(Routes().find("172.16.0.0/16 via 10.0.0.1"), std::string::npos) << Routes();
  // The same route again: `ip` refuses and says why.
  EXPECT_EQ(AddRoute("10.0.0.1", "172.16.255.255", &message), RouteResult::Failed);
  EXPECT_NE(message.find("File exists"), std::string::npos) << message;
  // A gateway that is on no link.
  EXPECT_EQ(AddRoute("9.9.9.9", "172.17.255.255", &message), RouteResult::Failed);
  EXPECT_EQ(Routes().find("172.17."), std::string::npos);
}

TEST_F(NamespaceTest, PageTextNeverReachesAShell) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  std::string message;
  EXPECT_EQ(AddRoute("1.2.3.4;touch pwned", "172.16.255.255", &message), RouteResult::Invalid);
  EXPECT_EQ(AddRoute("10.0.0.1", "172.16.255.255;touch pwned", &message), RouteResult::Invalid);
  EXPECT_EQ(AddRoute("$(touch pwned)", "172.16.255.255", &message), RouteResult::Invalid);
  std::filesystem::current_path(previous);
  EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
  EXPECT_EQ(Routes().find("172.16."), std::string::npos);
}

TEST_F(NamespaceTest, LackingTheRightIsSaid) {
  // `ip` run as an unprivileged user, as the program would be without the right.
  const std::vector<std::string> unprivileged = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                 "--clear-groups", ip_};
  if (!std::filesystem::exists(unprivileged[0])) GTEST_SKIP() << "setpriv is missing";
  std::string message;
  EXPECT_EQ(AddRoute("10.0.0.1", "172.16.255.255", &message, unprivileged), RouteResult::NotPermitted);
  EXPECT_NE(message.find("no right"), std::string::npos) << message;
  EXPECT_EQ(Routes().find("172.16."), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists: the namespace is the whole process's.
  g_ownNamespace = unshare(CLONE_NEWNET) == 0;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
