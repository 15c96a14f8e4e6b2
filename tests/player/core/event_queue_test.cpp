/*
 * Checks the core's event queue on its own and through the running main thread. A queue refuses
 * work until started, start queues a START event, and posting an exit replaces earlier exits with
 * one at the end. Nodes taken out are reused. The second test sends pause and resume into the
 * core's queue and waits for the player state to follow.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "log_capture.h"
#include "player/core/core_state.h"
#include "player/core/event_queue.h"
#include "player/core/zv_api.h"

namespace {
TEST(CoreEventQueue, FifoWithRecycledNodesAndOneExitAtATime) {
  zv_event_queue queue;
  EXPECT_EQ(event_queue_put(&queue, {ZV_CORE_EVENT_PAUSE, 0, 0}), -1);  // a new queue is aborted
  zv_core_event event{};
  EXPECT_EQ(event_queue_get(&queue, &event), -1);

  event_queue_start(&queue);
  ASSERT_EQ(event_queue_put(&queue, {ZV_CORE_EVENT_EXIT, 0, 0}), 0);
  ASSERT_EQ(event_queue_put(&queue, {ZV_CORE_EVENT_PAUSE, 0, 0}), 0);
  ASSERT_EQ(event_queue_put(&queue, {ZV_CORE_EVENT_EXIT, 0, 0}), 0);
  ASSERT_EQ(event_queue_post_exit(&queue), 0);  // the two pending exits give way to one at the end
  // Three events remain: the START queued by event_queue_start, the PAUSE, and the single exit.
  EXPECT_EQ(queue.count, 3);
  const int expected[] = {ZV_CORE_EVENT_START, ZV_CORE_EVENT_PAUSE, ZV_CORE_EVENT_EXIT};
  for (int type : expected) {
    ASSERT_EQ(event_queue_get(&queue, &event), 1);
    EXPECT_EQ(event.type, type);
  }
  EXPECT_EQ(queue.count, 0);
  const int allocated = queue.allocated;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(event_queue_put(&queue, {ZV_CORE_EVENT_RESUME, 0, 0}), 0);
    ASSERT_EQ(event_queue_get(&queue, &event), 1);
  }
  EXPECT_EQ(queue.allocated, allocated);  // nodes came from the recycled list
  EXPECT_GE(queue.recycle_uses, 10);
  // Reset puts the queue back into the refusing state a new queue starts in.
  event_queue_reset(&queue);
  EXPECT_EQ(event_queue_put(&queue, {ZV_CORE_EVENT_PAUSE, 0, 0}), -1);
}

TEST(CoreEventQueue, MainThreadMovesThePlayerStateOnPauseAndResume) {
  LogCapture log;
  zv_context* context = zv_init(nullptr);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(zv_start("zvsp://127.0.0.1/desktop", nullptr), 0);
  zv_core_state* state = core_state();
  auto waitFor = [state](int value) {
    // Polls each millisecond for up to 20000 tries and returns the last state seen, so a timeout
    // shows as a mismatch rather than a hang.
    for (int i = 0; i < 20000 && state->state != value; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return state->state.load();
  };
  ASSERT_EQ(event_queue_put(&state->queue, {ZV_CORE_EVENT_PAUSE, 0, 0}), 0);
  EXPECT_EQ(waitFor(ZV_STATE_PAUSED), ZV_STATE_PAUSED);
  ASSERT_EQ(event_queue_put(&state->queue, {ZV_CORE_EVENT_RESUME, 0, 0}), 0);
  EXPECT_EQ(waitFor(ZV_STATE_RESUMED), ZV_STATE_RESUMED);
  EXPECT_EQ(zv_stop(), 0);
  // The test expects idle as soon as zv_stop returns, without waiting.
  EXPECT_EQ(state->state.load(), ZV_STATE_IDLE);
  EXPECT_TRUE(log.Has("player pause"));
  EXPECT_TRUE(log.Has("player resume"));
  EXPECT_TRUE(log.Has("stop ready"));
  EXPECT_TRUE(log.Has("exit player loop\n"));
  EXPECT_EQ(zv_deinit(context), 0);
}
}  // namespace
