// An installation killed at every one of its steps: at the next start, with the update server
// out of reach, the program folder is all old or all new, never a mix, and never without a file.
// A child process runs the installation and ends itself with SIGKILL at the chosen step; the next
// start is the recovery of this process, or, for the steps inside the swap, the real updater.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../foundation/temp_dir.h"
#include "patch_builder.h"
#include "platform/proc/process.h"
#include "test_files.h"
#include "updater/app_path.h"
#include "updater/patch_install.h"

namespace fs = std::filesystem;

namespace {

using Folder = std::map<std::string, std::string>;

// Every file and folder of the program, relative, with the contents of files; not the log, the
// patch, the updater's settings or the updater itself, which the patch leaves alone.
Folder Snapshot(const std::string& root) {
  Folder out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (rel == "debug.log" || rel == "zorvane_update" || rel.rfind("patch", 0) == 0 || rel.rfind("ini/", 0) == 0 ||
        rel == "ini")
      continue;
    out[rel] = e.is_directory() ? "<folder>" : ReadBytes(e.path().string());
  }
  return out;
}

std::string Describe(const Folder& f) {
  std::string text;
  for (const auto& [name, bytes] : f) text += "  " + name + " (" + std::to_string(bytes.size()) + " bytes)\n";
  return text;
}

class InstallCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_.File("prog");
    patch_.Version("1.0.0.4")
        .Folder("sub")
        .File("a.txt", "new a")
        .File("Zorvane", "#!/bin/sh\n# the new main program\n")
        .File("sub/n.txt", "new n")
        .PackedFile("lib.so", std::string(3000, 'L') + "new library")
        .Kill("*.log.old");
    // A display is not needed: the updater restarts here with its plain board.
    if (const char* d = getenv("DISPLAY")) display_ = d;
    unsetenv("DISPLAY");
  }
  void TearDown() override {
    if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
  }
  // The folder as the installed program has it before the update.
  void MakeOldFolder() {
    std::error_code ec;
    fs::remove_all(app_, ec);
    fs::create_directories(app_ + "/patch");
    fs::create_directories(app_ + "/ini");
    WriteBytes(app_ + "/ver.ini", "[ver]\r\nver=1.0.0.3\r\n");
    WriteBytes(app_ + "/a.txt", "old a");
    WriteBytes(app_ + "/Zorvane", "#!/bin/sh\n# the old main program\n");
    WriteBytes(app_ + "/lib.so", "old library");
    WriteBytes(app_ + "/keep.txt", "not in the patch");
    WriteBytes(app_ + "/trace.log.old", "goes with the patch");
    fs::create_hard_link(std::string(ZV_BIN_DIR) + "/zorvane_update", app_ + "/zorvane_update", ec);
    if (ec) fs::copy_file(std::string(ZV_BIN_DIR) + "/zorvane_update", app_ + "/zorvane_update");
    // The update server is out of reach: nothing listens on port 1.
    WriteBytes(app_ + "/ini/updater.ini", "[server]\r\nhost=127.0.0.1:1\r\nbinport=1\r\nhome=about:blank\r\n");
    ASSERT_TRUE(patch_.WriteTo(app_ + "/patch/p1.zvp"));
    SetAppPath(app_);
  }
  // Installs in a child process that kills itself before step `killAt` (1 = the first; 0: never).
  // Gives the steps it passed.
  std::vector<std::string> InstallInChild(size_t killAt) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      struct : PatchInstallHost {
        void PumpMessages() override {}  // no window of this process lives in the child
      } host;
      PatchInstallOptions options;
      size_t n = 0;
      options.beforeStep = [&](const std::string& step) {
        if (++n == killAt) raise(SIGKILL);
        std::string line = step + "\n";
        if (write(pipeFds[1], line.data(), line.size()) < 0) _exit(3);
      };
      InstallResult r = Init_f(app_ + "/patch/p1.zvp", host, options);
      _exit(r == InstallResult::Installed ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(killAt ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0) << killAt;
    std::vector<std::string> steps;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      steps.push_back(text.substr(at, end - at));
    return steps;
  }
  // The real updater, standalone: it settles the folder, then finds no server and ends.
  void RestartUpdater() {
    SpawnOptions o;
    o.program = app_ + "/zorvane_update";
    o.argv = {o.program};
    o.nullStdin = true;
    ProcessPtr p = Spawn(o);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Wait(60000), WaitResult::Signaled);
    EXPECT_NE(ReadBytes(app_ + "/debug.log").find("updater ends"), std::string::npos);
  }

  TempDir dir_;
  std::string app_, display_;
  PatchBuilder patch_;
};

TEST_F(InstallCrash, AKillAtAnyStepLeavesTheFolderAllOldOrAllNewAtTheNextStart) {
  MakeOldFolder();
  const Folder oldFolder = Snapshot(app_);
  const std::vector<std::string> steps = InstallInChild(0);
  const Folder newFolder = Snapshot(app_);
  ASSERT_NE(oldFolder, newFolder);
  ASSERT_EQ(newFolder.at("a.txt"), "new a");
  ASSERT_EQ(newFolder.count("trace.log.old"), 0u);
  ASSERT_GT(steps.size(), 10u);

  size_t swapped = 0;
  bool pastCommit = false;
  for (size_t k = 1; k <= steps.size(); ++k) {
    const std::string& step = steps[k - 1];
    SCOPED_TRACE("killed before " + step);
    MakeOldFolder();
    InstallInChild(k);
    pastCommit = pastCommit || step.rfind("swap ", 0) == 0 || step.rfind("link ", 0) == 0;
    if (step.rfind("swap ", 0) == 0) {
      ++swapped;
      RestartUpdater();
      EXPECT_NE(ReadBytes(app_ + "/debug.log").find(Cp936("上次中断的安装已完成")), std::string::npos);
    } else {
      RecoverInterruptedInstall();
    }
    Folder now = Snapshot(app_);
    if (pastCommit) {
      EXPECT_TRUE(now == newFolder) << "now:\n" << Describe(now) << "new:\n" << Describe(newFolder);
    } else {
      EXPECT_TRUE(now == oldFolder) << "now:\n" << Describe(now) << "old:\n" << Describe(oldFolder);
    }
    EXPECT_FALSE(fs::exists(app_ + "/install.journal"));
  }
  EXPECT_EQ(swapped, 4u);  // the kills inside the swap, one per file swapped in
}

// An installation cut short in its swap while the main program runs: the updater started beside
// it changes nothing (the program uses these files); once the program has ended, the next start
// finishes the installation.
TEST_F(InstallCrash, NothingIsSettledUnderARunningMainProgram) {
  MakeOldFolder();
  const std::vector<std::string> steps = InstallInChild(0);
  const auto swap = std::find_if(steps.begin(), steps.end(), [](const std::string& s) { return s.rfind("swap ", 0) == 0; });
  ASSERT_NE(swap, steps.end());
  MakeOldFolder();
  InstallInChild(static_cast<size_t>(swap - steps.begin()) + 1);
  ASSERT_TRUE(fs::exists(app_ + "/install.journal"));
  const Folder cut = Snapshot(app_);

  // The main program: a copy of sleep in its place.
  fs::remove(app_ + "/Zorvane");
  fs::copy_file("/bin/sleep", app_ + "/Zorvane");
  SpawnOptions o;
  o.program = app_ + "/Zorvane";
  o.argv = {o.program, "600"};
  ProcessPtr main = Spawn(o);
  ASSERT_TRUE(main);
  RestartUpdater();
  Folder now = Snapshot(app_);
  now.erase("Zorvane");
  Folder expected = cut;
  expected.erase("Zorvane");
  EXPECT_TRUE(now == expected) << "now:\n" << Describe(now) << "cut:\n" << Describe(expected);
  EXPECT_NE(ReadBytes(app_ + "/debug.log").find(Cp936("程序正在运行, 上次中断的安装留待以后完成")), std::string::npos);

  main->Terminate();
  main->Wait(10000);
  RestartUpdater();
  EXPECT_EQ(ReadBytes(app_ + "/a.txt"), "new a");
  EXPECT_NE(ReadBytes(app_ + "/ver.ini").find("ver=1.0.0.4"), std::string::npos);
  EXPECT_FALSE(fs::exists(app_ + "/install.journal"));
}

}  // namespace
