// What the pages may open on the desktop, and how page texts are put into scripts. The desktop's
// opener is a recording stand-in found first on PATH.
#include "shell/page_links.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "shell/page_script.h"
#include "tests/foundation/temp_dir.h"

namespace {

std::string U8(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }
CDuiString U16(const std::string& s) { return CDuiString(codepage::Utf8ToUtf16(s)); }

TEST(PageScriptTest, TextsStayInsideTheirLiteral) {
  struct Case {
    const char16_t* text;
    const char* escaped;
  } cases[] = {
      {u"K1:127.0.0.2:zorvane", "K1:127.0.0.2:zorvane"},
      {u"a'b", "a\\'b"},
      {u"a\"b", "a\\\"b"},
      {u"a\\b", "a\\\\b"},
      {u"');alert(1);('", "\\');alert(1);(\\'"},
      {u"a\nb\rc\td", "a\\nb\\rc\\td"},
      {u"</script>", "\\u003C/script\\u003E"},
      {u"x\u2028y\u2029z", "x\\u2028y\\u2029z"},
      {u"\x01\x7f&", "\\u0001\\u007F\\u0026"},
      {u"\u8bbe\u5907", "\u8bbe\u5907"},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(codepage::Utf16ToUtf8(JsEscape(c.text)), c.escaped);
  EXPECT_EQ(U8(PageCall(u"ZV_DeviceFind", CDuiString(u"a'b"))), "ZV_DeviceFind('a\\'b')");
}

TEST(PageLinksTest, OnlyWebAddressesAreOpenable) {
  struct Case {
    std::string url;
    bool openable;
  } cases[] = {
      {"http://example.com/", true},
      {"https://example.com/a?b=c&d=%20#x", true},
      {"HTTPS://Example.com", true},
      {"http://127.0.0.1:7678/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"smb://host/share", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {"http://", false},
      {"http:///etc/passwd", false},
      {"http:example.com", false},
      {"http://a b", false},
      {"http://a\nb", false},
      {"http://\xe4\xbe\x8b.com", false},
      {"", false},
      {"http://a/" + std::string(kMaxPageUrl, 'x'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOpenableUrl(c.url), c.openable) << c.url;
}

// A fake xdg-open first on PATH that writes its arguments, one a line, to a file.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = getenv("PATH") ? getenv("PATH") : "";
    const std::string script = bin_.File("xdg-open");
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << Opened()
                          << ".tmp\nmv " << Opened() << ".tmp " << Opened() << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (bin_.Path() + ":" + path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", path_.c_str(), 1); }
  std::string Opened() const { return record_.File("opened"); }
  // What the opener was given; "<nothing>" when it was not started within the wait.
  std::string WaitForOpened(int waitMs) {
    for (int i = 0; i * 10 < waitMs; ++i) {
      std::ifstream in(Opened());
      if (in) {
        std::stringstream s;
        s << in.rdbuf();
        std::filesystem::remove(Opened());
        return s.str();
      }
      Sleep(10);
    }
    return "<nothing>";
  }

  TempDir bin_, record_, program_;
  std::string path_;
};

TEST_F(OpenerTest, WebAddressGoesToTheOpenerAsOneArgument) {
  ASSERT_TRUE(OpenPageUrl(U16("https://example.com/a b?x='1';touch pwned")) == false);
  ASSERT_TRUE(OpenPageUrl(U16("https://example.com/a?x=1;touch%20pwned")));
  EXPECT_EQ(WaitForOpened(10000), "https://example.com/a?x=1;touch%20pwned\n");
  EXPECT_FALSE(OpenPageUrl(U16("file:///etc/passwd")));
  EXPECT_FALSE(OpenPageUrl(U16("javascript:alert(1)")));
  EXPECT_EQ(WaitForOpened(300), "<nothing>");
}

TEST_F(OpenerTest, SharedFolderOfTheProgramFolderIsOpened) {
  ASSERT_TRUE(OpenSharedFolder(program_.Path()));
  EXPECT_EQ(WaitForOpened(10000), program_.Path() + "/Shared\n");
  EXPECT_TRUE(std::filesystem::is_directory(program_.File("Shared")));
}

TEST(PageLinksNoOpenerTest, MissingOpenerIsReported) {
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  TempDir empty;
  setenv("PATH", empty.Path().c_str(), 1);
  EXPECT_FALSE(OpenPageUrl(u"https://example.com/"));
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
