// The runtime folder as other processes of the user find it, with folders planted by another user
// at the names a folder could have had.
#include "platform/sys/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/proc/process.h"

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

std::string Peer() { return std::string(ZV_BIN_DIR) + "/../tests/msg_peer"; }

// The lines a peer prints, until it ends.
std::vector<std::string> RunPeer(const std::vector<std::string>& args, ProcessPtr* keep = nullptr, int lines = -1) {
  int r, w;
  if (!CreatePipe(&r, &w)) return {};
  SpawnOptions opt;
  opt.argv = {Peer()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.fds = {{1, w}};
  ProcessPtr p = Spawn(opt);
  ClosePipe(w);
  std::vector<std::string> out(1);
  char c;
  while (p && lines != 0 && WaitPipeOrProcess(r, nullptr, 20000) == PipeWait::Readable && ReadPipe(r, &c, 1) == 1) {
    if (c != '\n') {
      out.back() += c;
    } else if (--lines != 0) {
      out.emplace_back();
    }
  }
  ClosePipe(r);
  if (keep) {
    *keep = p;
  } else if (p) {
    p->Wait(20000);
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The environment of the peers started in its lifetime.
class Environment {
 public:
  Environment() {
    for (const char* name : kNames)
      if (const char* v = getenv(name)) saved_.emplace_back(name, v);
  }
  ~Environment() {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  static constexpr const char* kNames[] = {"ZV_RUNTIME_DIR", "XDG_RUNTIME_DIR", "HOME"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::string MakeTemp(const char* tag, mode_t mode) {
  std::string pattern = std::string("/tmp/zv-") + tag + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return "";
  chmod(buf.data(), mode);
  return buf.data();
}

// A folder that belongs to another user (as root), or that anyone may write to otherwise.
std::string ForeignFolder(const char* tag) {
  std::string dir = MakeTemp(tag, 0777);
  if (geteuid() == 0 && chown(dir.c_str(), kOtherUser, kOtherUser) == 0) chmod(dir.c_str(), 0700);
  return dir;
}

// The user's own runtime folder of the system, when there is one: it comes before the home folder.
std::string SystemRuntimeFolder() {
  std::string run = "/run/user/" + std::to_string(getuid());
  struct stat st;
  if (stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0)
    return run + "/zorvane";
  return "";
}

TEST(RuntimeFolder, FoldersPlantedByAnotherUserLeaveMessagingAndTheMutexWorking) {
  std::string home = MakeTemp("home", 0700);
  std::string foreign = ForeignFolder("foreign");
  std::string open = MakeTemp("open", 0777);
  ASSERT_FALSE(home.empty() || foreign.empty() || open.empty());
  // The name the folder once had in /tmp, planted by another user; left alone if already there.
  std::string oldName = "/tmp/zorvane-" + std::to_string(getuid());
  bool planted = false;
  struct stat st;
  if (lstat(oldName.c_str(), &st) != 0) {
    planted = geteuid() == 0 ? mkdir(oldName.c_str(), 0700) == 0 && chown(oldName.c_str(), kOtherUser, kOtherUser) == 0
                             : symlink("/", oldName.c_str()) == 0;
  }
  std::string expected = SystemRuntimeFolder();
  if (expected.empty()) expected = home + "/.cache/zorvane";

  struct Row {
    const char* name;
    std::optional<std::string> xdg;
  } rows[] = {
      {"no XDG_RUNTIME_DIR", std::nullopt},
      {"XDG_RUNTIME_DIR of another user", foreign},
      {"XDG_RUNTIME_DIR that others may write to", open},
  };
  for (const Row& row : rows) {
    Environment env;
    env.Set("ZV_RUNTIME_DIR", std::nullopt);
    env.Set("XDG_RUNTIME_DIR", row.xdg);
    env.Set("HOME", home);
    std::vector<std::string> out = RunPeer({"runtime"});
    ASSERT_EQ(out.size(), 3u) << row.name;
    EXPECT_EQ(out[0], expected) << row.name;
    EXPECT_EQ(out[2], "created") << row.name;
    ASSERT_EQ(stat(out[0].c_str(), &st), 0) << row.name;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << row.name;

    // One peer sends to another's window and learns its own process id back.
    ProcessPtr echo;
    std::vector<std::string> handle = RunPeer({"echo"}, &echo, 1);
    ASSERT_EQ(handle.size(), 1u) << row.name;
    ProcessPtr sender;
    std::vector<std::string> answer = RunPeer({"send", handle[0]}, &sender);
    ASSERT_TRUE(sender);
    EXPECT_EQ(answer, std::vector<std::string>{std::to_string(sender->Pid()) + " 1"}) << row.name;
    EXPECT_EQ(echo->Wait(20000), WaitResult::Signaled) << row.name;
  }
  if (planted) {
    rmdir(oldName.c_str());
    unlink(oldName.c_str());
  }
  std::error_code ec;
  for (const std::string& dir : {home, foreign, open}) std::filesystem::remove_all(dir, ec);
}

TEST(RuntimeFolder, WithoutAPrivatePlaceItSaysWhyAndTheMutexFails) {
  if (!SystemRuntimeFolder().empty()) GTEST_SKIP() << "the system's runtime folder of the user is always there";
  Environment env;
  env.Set("ZV_RUNTIME_DIR", std::nullopt);
  env.Set("XDG_RUNTIME_DIR", std::nullopt);
  env.Set("HOME", std::string("/nonexistent-zv-home"));
  std::vector<std::string> out = RunPeer({"runtime"});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "");
  EXPECT_NE(out[1].find("no private runtime folder"), std::string::npos) << out[1];
  EXPECT_NE(out[1].find("/nonexistent-zv-home"), std::string::npos) << out[1];
  EXPECT_EQ(out[2], "failed");
}

}  // namespace
