// Workers and pools: hand-over, queue order, busy workers, destruction with queued tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/thread_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every wait in these tests is bounded by this, so a stuck pool fails the test instead of hanging
// it.
constexpr auto kGenerous = std::chrono::seconds(20);

// Tasks that report their start and then wait until the test lets them go.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  int finished = 0;
  // Release adds to this and each gated task takes one off before it finishes, so Release(1) lets
  // exactly one waiting task end.
  int released = 0;  // how many tasks may finish
  // Task ids in the order the tasks started, appended under m.
  std::vector<int> order;

  bool WaitStarted(int n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, kGenerous, [&] { return started >= n; });
  }
  bool WaitFinished(int n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, kGenerous, [&] { return finished >= n; });
  }
  void Release(int n) {
    std::lock_guard<std::mutex> g(m);
    released += n;
    cv.notify_all();
  }
  int Started() {
    std::lock_guard<std::mutex> g(m);
    return started;
  }
};

struct GateArg {
  Gate* gate;
  int id;
};

// The fields are copied out before the argument is deleted. The wait checks released under m, so a
// Release that came before the task started still lets it through.
int GatedTask(void* p) {
  GateArg* a = static_cast<GateArg*>(p);
  Gate* gate = a->gate;
  int id = a->id;
  delete a;  // a task frees its argument
  std::unique_lock<std::mutex> g(gate->m);
  ++gate->started;
  gate->order.push_back(id);
  gate->cv.notify_all();
  gate->cv.wait_for(g, kGenerous, [&] { return gate->released > 0; });
  --gate->released;
  ++gate->finished;
  gate->cv.notify_all();
  return 0;
}

void AddGated(CThreadPoolEx& pool, Gate& gate, int id) {
  pool.AddTask(GatedTask, new GateArg{&gate, id});
}

TEST(ThreadPool, SixWorkersRunSixTasksAndTheSeventhAfterOneFinishes) {
  Gate gate;
  CThreadPoolEx pool(6);
  for (int i = 0; i < 7; ++i) AddGated(pool, gate, i);
  // With six workers, tasks 0 to 5 hold every worker while task 6 stays queued.
  ASSERT_TRUE(gate.WaitStarted(6));
  // Every worker is held, so the seventh cannot have started, however long we look.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(gate.Started(), 6);
  EXPECT_TRUE(pool.IsBusy());
  gate.Release(1);
  ASSERT_TRUE(gate.WaitStarted(7));
  gate.Release(6);
  ASSERT_TRUE(gate.WaitFinished(7));
  EXPECT_TRUE(pool.WaitIdle(20000));
  EXPECT_FALSE(pool.IsBusy());
  std::set<int> ids(gate.order.begin(), gate.order.end());
  EXPECT_EQ(ids.size(), 7u);
  // Task 6 can start only after one release, by which time ids 0 to 5 are already recorded, so it
  // is last.
  EXPECT_EQ(gate.order.back(), 6);  // the youngest task came last
}

TEST(ThreadPool, OneWorkerRunsTasksInTheOrderAdded) {
  Gate gate;
  // Released ahead of time, so no task ever blocks and the one worker moves straight through the
  // queue.
  gate.Release(1000);
  CThreadPoolEx pool(1);
  for (int i = 0; i < 12; ++i) AddGated(pool, gate, i);
  ASSERT_TRUE(gate.WaitFinished(12));
  std::vector<int> expected;
  for (int i = 0; i < 12; ++i) expected.push_back(i);
  // One worker starts tasks in the order added, 0 to 11.
  EXPECT_EQ(gate.order, expected);
}

TEST(ThreadPool, TasksWithoutFunctionAreDroppedAndTheRestRun) {
  Gate gate;
  gate.Release(1000);
  CThreadPoolEx pool(2);
  // Tasks with no function sit between real ones; only the two gated tasks are counted.
  pool.AddTask(nullptr, nullptr);
  AddGated(pool, gate, 1);
  pool.AddTask(nullptr, nullptr);
  AddGated(pool, gate, 2);
  ASSERT_TRUE(gate.WaitFinished(2));
  EXPECT_TRUE(pool.WaitIdle(20000));
}

// Shared by several tests, so each test that reads it resets it first.
std::atomic<int> g_dropped_calls{0};
int CountingTask(void*) {
  ++g_dropped_calls;
  return 0;
}

TEST(ThreadPool, DestroyingDropsQueuedTasksAfterTheRunningOneEnds) {
  Gate gate;
  g_dropped_calls = 0;
  // The pool's destructor blocks until the running gated task ends, so only another thread can
  // release it. The thread is joined after the pool is gone.
  std::thread releaser;
  {
    CThreadPoolEx pool(1);
    AddGated(pool, gate, 0);
    for (int i = 0; i < 5; ++i) pool.AddTask(CountingTask, nullptr);
    ASSERT_TRUE(gate.WaitStarted(1));
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      gate.Release(1);
    });
  }  // the destructor waits for the running task
  releaser.join();
  EXPECT_EQ(gate.finished, 1);
  // The five queued counting tasks were dropped, never run.
  EXPECT_EQ(g_dropped_calls.load(), 0);
}

TEST(ThreadPool, ADrainingPoolRunsQueuedTasksBeforeItEnds) {
  Gate gate;
  gate.Release(1000);
  g_dropped_calls = 0;
  {
    CThreadPoolEx pool(1, /*drainOnDestroy=*/true);
    for (int i = 0; i < 50; ++i) pool.AddTask(CountingTask, nullptr);
    AddGated(pool, gate, 7);
  }
  // All 50 queued tasks and the gated one ran before the destructor returned.
  EXPECT_EQ(g_dropped_calls.load(), 50);
  EXPECT_EQ(gate.finished, 1);
}

TEST(Thread, RunOnABusyWorkerIsIgnored) {
  Gate gate;
  g_dropped_calls = 0;
  {
    CThread worker;
    EXPECT_NE(worker.GetThreadId(), 0u);
    worker.Run(GatedTask, new GateArg{&gate, 0});
    ASSERT_TRUE(gate.WaitStarted(1));
    EXPECT_TRUE(worker.IsBusy());
    worker.Run(CountingTask, nullptr);
    EXPECT_FALSE(worker.TryRun(CountingTask, nullptr));
    gate.Release(1);
    ASSERT_TRUE(gate.WaitFinished(1));
    // GatedTask counts itself finished before it returns, so the worker may still be busy briefly;
    // this polls for up to 2000 × 5 ms = 10 s.
    for (int i = 0; i < 2000 && worker.IsBusy(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(worker.IsBusy());
    worker.Run(nullptr, nullptr);  // ignored: nothing to run
    EXPECT_FALSE(worker.IsBusy());
  }
  EXPECT_EQ(g_dropped_calls.load(), 0);
}

TEST(Thread, WorkersHaveDistinctThreadIds) {
  CThread a, b;
  EXPECT_NE(a.GetThreadId(), b.GetThreadId());
}

TEST(ThreadPool, TasksAddedFromManyThreadsAllRun) {
  g_dropped_calls = 0;
  CThreadPoolEx pool(3);
  std::vector<std::thread> adders;
  for (int t = 0; t < 4; ++t)
    adders.emplace_back([&] {
      // Four threads adding 25 each make 100 tasks.
      for (int i = 0; i < 25; ++i) pool.AddTask(CountingTask, nullptr);
    });
  for (auto& t : adders) t.join();
  ASSERT_TRUE(pool.WaitIdle(60000));
  EXPECT_EQ(g_dropped_calls.load(), 100);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
