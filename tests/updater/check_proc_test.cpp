// cls_CheckProc against real processes: copies of one program running from different folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "../foundation/temp_dir.h"
#include "platform/proc/process.h"
#include "updater/cls_check_proc.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Runs a copy of `sleep` under the name `path` until the test ends.
class Running {
 public:
  explicit Running(const std::string& path) {
    std::filesystem::copy_file("/bin/sleep", path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    SpawnOptions options;
    options.argv = {path, "600"};
    process_ = Spawn(options);
  }
  ~Running() {
    if (process_) {
      process_->Terminate();
      process_->Wait(10000);
    }
  }
  pid_t Pid() const { return process_ ? process_->Pid() : 0; }

 private:
  ProcessPtr process_;
};

TEST(CheckProc, FindsTheProgramOfTheRightFolderAmongSameNamedOnes) {
  TempDir a, b, c;
  Running first(a.File("Zorvane"));
  Running second(b.File("Zorvane"));
  ASSERT_NE(first.Pid(), 0);
  ASSERT_NE(second.Pid(), 0);
  cls_CheckProc check;
  EXPECT_TRUE(check.ExistprocEx("Zorvane", a.File("Zorvane")));
  EXPECT_TRUE(check.ExistprocEx("Zorvane", b.File("Zorvane")));
  EXPECT_EQ(check.FindProc("Zorvane", b.File("Zorvane")), second.Pid());
  EXPECT_EQ(check.FindProc("Zorvane", a.File("Zorvane")), first.Pid());
  EXPECT_FALSE(check.ExistprocEx("Zorvane", c.File("Zorvane")));
  EXPECT_FALSE(check.ExistprocEx("Other", a.File("Zorvane")));
  // Names and paths in other letter cases.
  EXPECT_TRUE(check.ExistprocEx("zorVANE", a.File("Zorvane")));
  EXPECT_TRUE(check.ExistprocEx("ZORVANE", Upper(b.File("Zorvane"))));
}

TEST(CheckProc, ALongNameAndMappedFilesCount) {
  TempDir dir;
  // Longer than the kernel's 15-character process name.
  Running updater(dir.File("zorvane_update.bin"));
  ASSERT_NE(updater.Pid(), 0);
  cls_CheckProc check;
  EXPECT_TRUE(check.ExistprocEx("zorvane_update.bin", dir.File("zorvane_update.bin")));
  EXPECT_FALSE(check.ExistprocEx("zorvane_update.b", dir.File("zorvane_update.bin")));
  // A library the program has mapped is one of its modules.
  std::vector<std::string> modules = ListProcessModules(updater.Pid());
  ASSERT_GE(modules.size(), 2u);
  EXPECT_EQ(modules[0], dir.File("zorvane_update.bin"));
  auto libc = std::find_if(modules.begin(), modules.end(),
                           [](const std::string& m) { return m.find("libc.so") != std::string::npos; });
  ASSERT_NE(libc, modules.end());
  EXPECT_TRUE(check.ProcessHasModule(updater.Pid(), *libc));
  EXPECT_TRUE(check.ExistprocEx("zorvane_update.bin", *libc));
  EXPECT_FALSE(check.ProcessHasModule(updater.Pid(), dir.File("other.so")));
}

}  // namespace
