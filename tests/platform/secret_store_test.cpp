// The secret store against a real GNOME Keyring on a private session bus (the test runs inside
// tests/with_secret_store.sh), and without any store.
#include "platform/sys/secret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/proc/process.h"
#include "tests/platform/scoped_env.h"

namespace {

using secret_store::Result;

// Adds the process id, so test processes sharing one keyring use different account names.
std::string Unique(const std::string& base) { return base + "-" + std::to_string(GetCurrentProcessId()); }

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this variable the test is not on its private bus and must not touch the user's real
    // keyring.
    if (!getenv("ZV_PRIVATE_SECRET_SESSION")) GTEST_SKIP() << "runs inside tests/with_secret_store.sh";
  }
};

TEST_F(SecretStoreTest, KeepsOneSecretPerAccountUntilCleared) {
  // Non-ASCII account names and secrets with blanks, quotes and ampersands must come back
  // unchanged.
  const std::string a = Unique("13800000001"), b = Unique("账号乙");
  const std::string secretA = "pass word#1", secretB = "密码 \"b\" & 'c'";
  ASSERT_EQ(secret_store::Store(a, secretA), Result::Ok);
  ASSERT_EQ(secret_store::Store(b, secretB), Result::Ok);
  std::string got;
  EXPECT_EQ(secret_store::Lookup(a, &got), Result::Ok);
  EXPECT_EQ(got, secretA);
  EXPECT_EQ(secret_store::Lookup(b, &got), Result::Ok);
  EXPECT_EQ(got, secretB);

  // A second store replaces the first.
  ASSERT_EQ(secret_store::Store(a, "newer"), Result::Ok);
  EXPECT_EQ(secret_store::Lookup(a, &got), Result::Ok);
  EXPECT_EQ(got, "newer");

  EXPECT_EQ(secret_store::Clear(a), Result::Ok);
  // Setting a value first shows that a NotFound lookup empties the output rather than leaving it
  // as it was.
  got = "stale";
  EXPECT_EQ(secret_store::Lookup(a, &got), Result::NotFound);
  EXPECT_EQ(got, "");
  EXPECT_EQ(secret_store::Lookup(b, &got), Result::Ok) << "clearing one account leaves the other";
  // Clearing an account with no secret still reports Ok.
  EXPECT_EQ(secret_store::Clear(a), Result::Ok) << "nothing to clear is no failure";
  EXPECT_EQ(secret_store::Clear(b), Result::Ok);
}

// An unset address, an empty one and "disabled:" must each make all three calls report
// Unavailable, and Lookup must still empty its output.
TEST(SecretStoreWithout, NoSessionBusMeansUnavailable) {
  const struct {
    const char* address;
    const char* why;
  } cases[] = {{nullptr, "no session bus"}, {"", "empty bus address"}, {"disabled:", "none, and none to start"}};
  for (const auto& c : cases) {
    ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", c.address);
    std::string got = "stale";
    EXPECT_EQ(secret_store::Store("13800000002", "pw"), Result::Unavailable) << c.why;
    EXPECT_EQ(secret_store::Lookup("13800000002", &got), Result::Unavailable) << c.why;
    EXPECT_EQ(got, "") << c.why;
    EXPECT_EQ(secret_store::Clear("13800000002"), Result::Unavailable) << c.why;
  }
}

}  // namespace
