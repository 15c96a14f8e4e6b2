/*
 * Runs the core's public session calls against a fake RTSP module that records every call, with a
 * recorder collecting host callbacks. Each test starts with no session, the fake installed as the
 * module template and empty records. It ends by stopping, removing the template and freeing any
 * context. Covered are start, stop and the exports with and without a session, what the module
 * receives during a session, a main thread that fails to start, silence after stop, stop refused
 * inside a callback, and a context kept while in use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "event_recorder.h"
#include "player/core/core_state.h"
#include "player/core/core_thread.h"
#include "player/core/zv_api.h"

namespace {
// An RTSP module that records what the core asks of it.
struct FakeRtsp {
  std::mutex mutex;
  std::vector<std::string> calls;
  // Returned for the set-clarity ioctl only, so a test chooses what zv_setClarity reports.
  int clarityResult = 1;
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};
FakeRtsp g_fake;

int FakeStart(void* url) {
  // A null URL is recorded as (null).
  g_fake.Add(std::string("start ") + (url ? static_cast<const char*>(url) : "(null)"));
  return 0;
}
int FakeStop(void*) {
  g_fake.Add("stop");
  return 0;
}
int FakeIoctl(int cmd, void* data, int len) {
  g_fake.Add("ioctl " + std::to_string(cmd) + (data ? " data " : " null ") + std::to_string(len));
  return cmd == ZV_IOCTL_RTSP_SETCLARITY ? g_fake.clarityResult : 0;
}

class CoreLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ends any session a previous test left running before the fake is installed.
    zv_stop();
    zv_module record{};
    record.start = FakeStart;
    record.stop = FakeStop;
    record.ioctl = FakeIoctl;
    core_set_rtsp_module_template(&record);
    {
      std::lock_guard<std::mutex> lock(g_fake.mutex);
      g_fake.calls.clear();
    }
    EventRecorder::Instance().Reset();
  }
  void TearDown() override {
    zv_stop();
    core_set_rtsp_module_template(nullptr);
    if (context_ != nullptr) zv_deinit(context_);
  }
  void Init() {
    // A start after stop needs a new context, so Init frees the old one first.
    if (context_ != nullptr) zv_deinit(context_);
    context_ = zv_init(EventRecorder::Callback);
    ASSERT_NE(context_, nullptr);
  }
  zv_context* context_ = nullptr;
};

TEST_F(CoreLifecycle, ResultsFollowTheSessionLifecycle) {
  EXPECT_EQ(zv_stop(), 0);  // before any start: nothing to end
  Init();
  // Each step: the operation and its result.
  struct Step {
    const char* what;
    int (*op)();
    int expected;
  };
  static const char* kUrl = "rtsp://127.0.0.1:8554/desktop";
  const Step steps[] = {
      {"start", [] { return zv_start(kUrl, nullptr); }, 0},
      {"start again", [] { return zv_start(kUrl, nullptr); }, 1},
      {"stop", [] { return zv_stop(); }, 0},
      {"stop again", [] { return zv_stop(); }, 0},
      {"start without init", [] { return zv_start(kUrl, nullptr); }, 1},
      {"sendEvent without session", [] { return zv_sendEvent("\0\0\0\0", 4); }, -1},
      {"reconnect without session", [] { return zv_reconnect(); }, 0},
      {"shutdown without session", [] { return zv_shutdown(); }, 0},
      {"setClarity without session", [] { return zv_setClarity(2); }, 0},
  };
  // Starting while running, or again after stop on the same context, gives 1. sendEvent without a
  // session gives -1, while reconnect, shutdown and setClarity give 0 without reaching the module.
  for (const Step& step : steps) EXPECT_EQ(step.op(), step.expected) << step.what;
  Init();
  EXPECT_EQ(zv_start(kUrl, nullptr), 0) << "start after a new init";
  EXPECT_EQ(zv_stop(), 0);
  // Nothing of the idle RTSP operations ran beyond start and stop of the two sessions.
  std::vector<std::string> expected = {std::string("start ") + kUrl, "stop", std::string("start ") + kUrl, "stop"};
  // Only the two starts, each with its URL, and the two stops reached the module.
  EXPECT_EQ(g_fake.Calls(), expected);
}

TEST_F(CoreLifecycle, ExportsReachTheRtspModuleWhileTheSessionRuns) {
  Init();
  ASSERT_EQ(zv_start("rtsp://127.0.0.1:8554/desktop", nullptr), 0);
  // The main thread installs the modules; wait until they are there.
  for (int i = 0; i < 2000; ++i) {
    {
      // Polls under zv_core_mutex up to 2000 times, 5 ms apart, about 10 seconds at most.
      std::lock_guard<std::mutex> lock(zv_core_mutex);
      if (core_rtsp_module() != nullptr) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  g_fake.clarityResult = 1;
  // zv_setClarity returns the module's ioctl result, passing the level as the length with null
  // data.
  EXPECT_EQ(zv_setClarity(3), 1);
  g_fake.clarityResult = 0;
  EXPECT_EQ(zv_setClarity(4), 0);
  EXPECT_EQ(zv_reconnect(), 0);
  EXPECT_EQ(zv_shutdown(), 0);
  EXPECT_EQ(zv_stop(), 0);
  // reconnect arrives as ioctl 258 and shutdown as ioctl 256.
  std::vector<std::string> expected = {"start rtsp://127.0.0.1:8554/desktop", "ioctl 257 null 3", "ioctl 257 null 4",
                                       "ioctl 258 null 0", "ioctl 256 null 0", "stop"};
  EXPECT_EQ(g_fake.Calls(), expected);
}

TEST_F(CoreLifecycle, MainThreadThatCannotBeCreatedIsReportedAndALaterStartWorks) {
  LogCapture log;
  Init();
  // The next main thread creation fails.
  core_thread_fail_next(1);
  EXPECT_EQ(zv_start("rtsp://127.0.0.1:8554/desktop", nullptr), -1);
  EXPECT_TRUE(log.Has("cannot create main thread\n"));
  EXPECT_EQ(zv_sendEvent("\0\0\0\0", 4), -1);
  // Unlike after a stop, a failed start leaves the context usable without a new Init.
  EXPECT_EQ(zv_start("rtsp://127.0.0.1:8554/desktop", nullptr), 0);
  EXPECT_EQ(zv_stop(), 0);
}

TEST_F(CoreLifecycle, NoCallbackArrivesAfterStopReturns) {
  Init();
  ASSERT_EQ(zv_start("rtsp://127.0.0.1:8554/desktop", nullptr), 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 1, 0));
  ASSERT_EQ(zv_stop(), 0);
  const auto seen = EventRecorder::Instance().Events().size();
  auto statuses = EventRecorder::Instance().Statuses(ZV_EVENT_CTRL_STATUS);
  ASSERT_EQ(statuses.size(), 2u);
  // Start yields status 1 and stop yields 2, both with detail 0, and nothing more.
  EXPECT_EQ(statuses.back(), std::make_pair(2, 0));
  // Any callback still in flight after stop would show up within these 200 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(EventRecorder::Instance().Events().size(), seen);
  EXPECT_EQ(g_fake.Calls().back(), "stop");
}

TEST_F(CoreLifecycle, StopFromInsideTheCallbackIsRefused) {
  LogCapture log;
  // Starts at 1, so an unchanged value shows the hook never ran.
  std::atomic<int> result{1};
  EventRecorder::Instance().SetHook([&result](const RecordedEvent& e) {
    // Runs on the core's callback thread, where zv_stop returns -1.
    if (e.event == ZV_EVENT_CTRL_STATUS && e.state == 1) result = zv_stop();
  });
  Init();
  ASSERT_EQ(zv_start("rtsp://127.0.0.1:8554/desktop", nullptr), 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 1, 0));
  EXPECT_EQ(zv_stop(), 0);
  EXPECT_EQ(result.load(), -1);
  EXPECT_TRUE(log.Has("zv_stop: refused on a thread of the core\n"));
}

TEST_F(CoreLifecycle, ContextOfARunningSessionIsNotFreed) {
  Init();
  ASSERT_EQ(zv_start("rtsp://127.0.0.1:8554/desktop", nullptr), 0);
  // A context whose session runs cannot be freed; it stays current and still answers option reads.
  EXPECT_EQ(zv_deinit(context_), -1);
  EXPECT_EQ(zv_getoption_int("port_ctrl", 0), 6000);  // still the current context
  EXPECT_EQ(zv_stop(), 0);
  EXPECT_EQ(zv_deinit(context_), 0);
  // Cleared so TearDown does not free it a second time.
  context_ = nullptr;
}

TEST(CoreTick, FollowsTheMonotonicClock) {
  uint32_t a = zv_tick();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t b = zv_tick();
  // Unsigned subtraction gives the right difference even if the tick wraps between the two reads.
  EXPECT_GE(b - a, 15u);
  EXPECT_LT(b - a, 60000u);
}
}  // namespace
