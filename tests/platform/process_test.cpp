#include "platform/proc/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "platform/proc/named_mutex.h"
#include "platform/sys/tick.h"
#include "tests/read_all.h"

namespace {

const std::string kPeer = std::string(ZV_BIN_DIR) + "/../tests/msg_peer";

// The sanitizers' allocation hooks, where a sanitizer runs.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
// Read by the hook in every thread. The flag is set in a forked copy of this process once fork's
// own work (a sanitizer's included) is done; the descriptor takes a byte per allocation after it.
std::atomic<bool> g_forkedCopy{false};
std::atomic<int> g_childAllocationFd{-1};

bool ProcessEntryExists(pid_t pid) { return std::ifstream("/proc/" + std::to_string(pid) + "/stat").good(); }

TEST(Process, ChildGetsOnlyTheDescriptorsItIsGiven) {
  int r, w;
  ASSERT_TRUE(CreatePipe(&r, &w));
  int extraR, extraW;  // must not leak into the child
  ASSERT_TRUE(CreatePipe(&extraR, &extraW));
  SpawnOptions opt;
  opt.argv = {kPeer, "fds"};
  opt.fds = {{1, w}};
  opt.nullStdin = true;
  ProcessPtr p = Spawn(opt);
  ASSERT_TRUE(p);
  ClosePipe(w);
  EXPECT_EQ(zvtest::ReadAll(r), "0 1 2 \n");
  EXPECT_EQ(p->Wait(10000), WaitResult::Signaled);
  ClosePipe(r);
  ClosePipe(extraR);
  ClosePipe(extraW);
}

// The lowest free descriptor numbers, in the order the next opens take them.
std::vector<int> NextFreeDescriptors(int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) fds.push_back(dup(0));
  for (int fd : fds) close(fd);
  return fds;
}

// Spawn opens descriptors of its own (the null device, the pipe that reports a failed exec); a
// descriptor given to the child at one of their numbers takes nothing of theirs.
TEST(Process, ADescriptorGivenAtTheNumberOfOneOfSpawnsOwnTakesNothingOfIt) {
  int r, w;
  ASSERT_TRUE(CreatePipe(&r, &w));
  {
    // The null device is opened first: the child's standard output stays null.
    SpawnOptions opt;
    opt.argv = {"/bin/sh", "-c", "echo on the standard output"};
    opt.fds = {{NextFreeDescriptors(1)[0], w}};
    opt.nullStdin = true;
    ProcessPtr p = Spawn(opt);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Wait(10000), WaitResult::Signaled);
  }
  {
    // Without the null device, the error pipe's write end is the second descriptor opened.
    SpawnOptions opt;
    opt.argv = {"/nonexistent/program"};
    opt.fds = {{NextFreeDescriptors(2)[1], w}};
    std::string err;
    EXPECT_FALSE(Spawn(opt, &err)) << "a failed start is reported";
    EXPECT_FALSE(err.empty());
  }
  ClosePipe(w);
  EXPECT_EQ(zvtest::ReadAll(r), "");
  ClosePipe(r);
}

TEST(Process, ChildGetsTheEnvironmentItIsGivenOnTopOfThisOne) {
  int r, w;
  ASSERT_TRUE(CreatePipe(&r, &w));
  SpawnOptions opt;
  opt.argv = {"/bin/sh", "-c", "echo \"$HOME|$ZV_GIVEN|$(env | grep -c '^HOME=')\""};
  opt.fds = {{1, w}};
  opt.nullStdin = true;
  opt.environment = {"HOME=/given home", "ZV_GIVEN=a=b c"};
  ProcessPtr p = Spawn(opt);
  ASSERT_TRUE(p);
  ClosePipe(w);
  EXPECT_EQ(zvtest::ReadAll(r), "/given home|a=b c|1\n");
  EXPECT_EQ(p->Wait(10000), WaitResult::Signaled);
  ClosePipe(r);
}

TEST(Process, SpawnOfAMissingProgramFailsWithAReason) {
  SpawnOptions opt;
  opt.argv = {"/nonexistent/program"};
  std::string err;
  EXPECT_FALSE(Spawn(opt, &err));
  EXPECT_FALSE(err.empty());
}

TEST(Process, WaitTimesOutThenTerminateEndsAndReapsTheChild) {
  SpawnOptions opt;
  opt.argv = {"/bin/sleep", "30"};
  ProcessPtr p = Spawn(opt);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(100), WaitResult::Timeout);
  bool listed = false;
  for (const auto& e : ListProcesses())
    if (e.pid == p->Pid()) listed = e.parentPid == GetCurrentProcessId() && e.name == "sleep";
  EXPECT_TRUE(listed);
  EXPECT_TRUE(p->Terminate());
  EXPECT_EQ(p->Wait(10000), WaitResult::Signaled);
  int code = 0;
  EXPECT_TRUE(p->ExitCode(&code));
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(ProcessEntryExists(p->Pid()));
}

TEST(Process, AChildNobodyWaitsForLeavesNoZombie) {
  SpawnOptions opt;
  opt.argv = {"/bin/true"};
  pid_t pid;
  {
    ProcessPtr p = Spawn(opt);
    ASSERT_TRUE(p);
    pid = p->Pid();
  }
  uint64_t end = MonotonicMs() + 10000;
  while (ProcessEntryExists(pid) && MonotonicMs() < end) Sleep(10);
  EXPECT_FALSE(ProcessEntryExists(pid));
}

TEST(Process, TerminateGroupEndsTheChildAndTheProcessesItStarted) {
  SpawnOptions opt;
  opt.argv = {"/bin/sh", "-c", "sleep 60 & sleep 60 & wait"};
  opt.newProcessGroup = true;
  ProcessPtr p = Spawn(opt);
  ASSERT_TRUE(p);
  std::vector<ProcessPtr> grandchildren;
  uint64_t end = MonotonicMs() + 10000;
  while (grandchildren.size() < 2 && MonotonicMs() < end) {
    grandchildren.clear();
    for (const auto& e : ListProcesses())
      if (e.parentPid == p->Pid())
        if (ProcessPtr g = Process::Open(e.pid)) grandchildren.push_back(g);
    if (grandchildren.size() < 2) Sleep(10);
  }
  ASSERT_EQ(grandchildren.size(), 2u);
  EXPECT_TRUE(p->TerminateGroup());
  EXPECT_EQ(p->Wait(10000), WaitResult::Signaled);
  for (auto& g : grandchildren) EXPECT_EQ(g->Wait(10000), WaitResult::Signaled);

  SpawnOptions plain;
  plain.argv = {"/bin/true"};
  ProcessPtr q = Spawn(plain);
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->TerminateGroup());  // leads no group: nothing else may be hit
}

// The child of a threaded process must not allocate before its program runs: an allocator lock
// held by another thread at the fork would keep it (and the spawning thread) waiting for ever.
TEST(Process, TheChildAllocatesNothingBeforeItsProgramRuns) {
  if (!__sanitizer_install_malloc_and_free_hooks) GTEST_SKIP() << "needs a sanitizer's allocation hooks";
  int r, w, out, outW;
  ASSERT_TRUE(CreatePipe(&r, &w));
  ASSERT_TRUE(CreatePipe(&out, &outW));
  ASSERT_EQ(fcntl(r, F_SETFL, O_NONBLOCK), 0);
  g_childAllocationFd = w;
  static bool installed = false;
  if (!installed) {
    // Child handlers run in the order they were made: this one after the sanitizer's.
    pthread_atfork(nullptr, nullptr, [] { g_forkedCopy.store(true, std::memory_order_relaxed); });
    installed = __sanitizer_install_malloc_and_free_hooks(
                    [](const volatile void*, size_t) {
                      const int fd = g_childAllocationFd.load(std::memory_order_relaxed);
                      if (fd >= 0 && g_forkedCopy.load(std::memory_order_relaxed) && write(fd, "a", 1) < 0) {
                      }
                    },
                    [](const volatile void*) {}) != 0;
  }
  ASSERT_TRUE(installed);
  // Every step the child takes: descriptors moved, the rest set to null, a folder, a group.
  SpawnOptions opt;
  opt.argv = {"/bin/true"};
  opt.fds = {{1, outW}, {5, outW}};
  opt.nullStdin = true;
  opt.workingDir = "/";
  opt.newProcessGroup = true;
  opt.environment = {"ZV_GIVEN=1"};
  ProcessPtr p = Spawn(opt);
  g_childAllocationFd = -1;
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(10000), WaitResult::Signaled);
  char c;
  EXPECT_EQ(ReadPipe(r, &c, 1), -1) << "the child allocated";
  for (int fd : {r, w, out, outW}) ClosePipe(fd);
}

TEST(Process, OpenWatchesAProcessThatIsNotAChild) {
  EXPECT_FALSE(Process::Open(0));
  ProcessPtr self = Process::Open(GetCurrentProcessId());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->Wait(50), WaitResult::Timeout);
}

TEST(NamedMutexTest, ExistsWhileAHolderLivesAndEndsWithIt) {
  std::string name = "zv-test-" + std::to_string(GetCurrentProcessId());
  int inR, inW, outR, outW;
  ASSERT_TRUE(CreatePipe(&inR, &inW));
  ASSERT_TRUE(CreatePipe(&outR, &outW));
  SpawnOptions opt;
  opt.argv = {kPeer, "mutex", name};
  opt.fds = {{0, inR}, {1, outW}};
  ProcessPtr holder = Spawn(opt);
  ASSERT_TRUE(holder);
  ClosePipe(inR);
  ClosePipe(outW);
  char line[16] = {0};
  ASSERT_GT(ReadPipe(outR, line, sizeof(line) - 1), 0);
  EXPECT_STREQ(line, "created\n");
  EXPECT_TRUE(NamedMutex::Exists(name));
  EXPECT_FALSE(NamedMutex::Exists(name + "-never-made"));

  bool existed = false;
  auto second = NamedMutex::Create(name, &existed);
  ASSERT_TRUE(second);
  EXPECT_TRUE(existed);
  second.reset();

  ClosePipe(inW);  // the holder ends at end of input
  EXPECT_EQ(holder->Wait(10000), WaitResult::Signaled);
  EXPECT_FALSE(NamedMutex::Exists(name));  // its file stays, but no one holds it
  auto third = NamedMutex::Create(name, &existed);
  ASSERT_TRUE(third);
  EXPECT_FALSE(existed);
  ClosePipe(outR);
}

TEST(NamedMutexTest, NamesCannotLeaveTheRuntimeFolder) {
  bool existed = true;
  auto m = NamedMutex::Create("../../etc/zv-escape", &existed);
  ASSERT_TRUE(m);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(std::ifstream("/etc/zv-escape").good());
}

}  // namespace
