// A user's folders may hold blanks and Chinese characters. A path compiled into a program whose
// texts are code page 936 still names its folder; a program there starts and gets its words as
// given; the sanitizers take an option naming a file there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/proc/process.h"
#include "tests/child_sanitizer.h"
#include "tests/read_all.h"

namespace {

TEST(SpacedFolder, AProgramThereStartsWithItsWordsAndSanitizerOptions) {
  const std::string dir = ZV_SPACED_DIR;
  const std::string name = u8"/用户 桌面";
  ASSERT_EQ(dir.substr(dir.size() - name.size()), name) << "the compiled path is the folder's UTF-8 name";
  const std::string program = dir + "/msg_peer";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  std::error_code ec;
  std::filesystem::copy_file(ZV_SOURCE_DIR "/tests/lsan.supp", dir + "/lsan.supp",
                             std::filesystem::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();

  int r, w;
  ASSERT_TRUE(CreatePipe(&r, &w));
  SpawnOptions opt;
  opt.argv = {program, "whoami", u8"参数 一", ""};
  opt.fds = {{1, w}};
  opt.nullStdin = true;
  opt.environment = {"LSAN_OPTIONS=" + zvtest::PathOption("suppressions", dir + "/lsan.supp")};
  std::string error;
  ProcessPtr p = Spawn(opt, &error);
  ASSERT_TRUE(p) << error;
  ClosePipe(w);
  EXPECT_EQ(zvtest::ReadAll(r), program + u8"\n参数 一\n\n");
  ClosePipe(r);
  ASSERT_EQ(p->Wait(30000), WaitResult::Signaled);
  int code = -1;
  EXPECT_TRUE(p->ExitCode(&code));
  EXPECT_EQ(code, 0) << "a sanitizer that cannot read its options ends the program at its start";
}

}  // namespace
