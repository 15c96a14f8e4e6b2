#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "log_capture.h"
#include "player/core/dpipe.h"

namespace {
using namespace std::chrono_literals;

// The consumer's result; a consumer that does not end in time is a failure, and it is woken
// until it ends so that the test itself always ends.
dpipe_buffer* Finish(std::future<dpipe_buffer*>& consumer, dpipe* pipe) {
  if (consumer.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the consumer did not end";
    while (consumer.wait_for(100ms) != std::future_status::ready) dpipe_wake(pipe);
  }
  return consumer.get();
}

// A pipe that is destroyed with the test; every test uses its own name.
class CoreDpipe : public ::testing::Test {
 protected:
  dpipe* Make(int count, int frameSize = 64) {
    const std::string name = std::string("test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    pipe_ = dpipe_create(0, name.c_str(), count, frameSize);
    return pipe_;
  }
  void TearDown() override {
    for (dpipe_buffer* b : held_) dpipe_put_free(pipe_, b);
    dpipe_destroy(pipe_);
  }
  dpipe_buffer* Hold(dpipe_buffer* b) {
    if (b != nullptr) held_.push_back(b);
    return b;
  }
  void GiveBack(dpipe_buffer* b) {
    held_.erase(std::find(held_.begin(), held_.end(), b));
  }
  dpipe* pipe_ = nullptr;
  std::vector<dpipe_buffer*> held_;
};

TEST_F(CoreDpipe, CreationIsCheckedAndNamesAreUnique) {
  LogCapture log;
  ASSERT_NE(Make(3, 100), nullptr);
  EXPECT_TRUE(log.Has("dpipe: 'test-CreationIsCheckedAndNamesAreUnique' initialized, 3 frames, framesize = 100\n"));
  EXPECT_EQ(dpipe_lookup("test-CreationIsCheckedAndNamesAreUnique"), pipe_);
  EXPECT_EQ(dpipe_create(1, "test-CreationIsCheckedAndNamesAreUnique", 2, 10), nullptr);
  EXPECT_EQ(dpipe_lookup("test-CreationIsCheckedAndNamesAreUnique"), pipe_);
  EXPECT_EQ(pipe_->free_count, 3);
  EXPECT_EQ(dpipe_create(-1, "other", 2, 10), nullptr);
  EXPECT_EQ(dpipe_create(0, "other", 0, 10), nullptr);
  EXPECT_EQ(dpipe_create(0, "other", 2, 0), nullptr);
  EXPECT_EQ(dpipe_lookup("other"), nullptr);
  EXPECT_EQ(dpipe_destroy(nullptr), 0);
  EXPECT_FALSE(dpipe_wake(nullptr));
}

TEST_F(CoreDpipe, BuffersAreAlignedAndUsable) {
  ASSERT_NE(Make(4, 1000), nullptr);
  for (int i = 0; i < 4; ++i) {
    dpipe_buffer* b = Hold(dpipe_try_load_free(pipe_));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->pointer) % 16, 0u);
    EXPECT_GE(b->offset, 1);
    EXPECT_LE(b->offset, 16);
    EXPECT_EQ(static_cast<char*>(b->pointer) - static_cast<char*>(b->block), b->offset);
    memset(b->pointer, 0xAB, 1000);
  }
}

TEST_F(CoreDpipe, TryLoadFreeTakesTheOldestDataWhenNoBufferIsFree) {
  ASSERT_NE(Make(2), nullptr);
  dpipe_buffer* a = dpipe_try_load_free(pipe_);
  dpipe_buffer* b = dpipe_try_load_free(pipe_);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Hold(a);
  Hold(b);
  EXPECT_EQ(dpipe_try_load_free(pipe_), nullptr);  // nothing stored
  a->value = 1;
  b->value = 2;
  GiveBack(a);
  GiveBack(b);
  dpipe_store_data(pipe_, a);
  dpipe_store_data(pipe_, b);
  dpipe_buffer* reused = Hold(dpipe_try_load_free(pipe_));
  EXPECT_EQ(reused, a);
  EXPECT_EQ(pipe_->data_count, 1);
  EXPECT_EQ(Hold(dpipe_try_load_data(pipe_)), b);
  EXPECT_EQ(dpipe_try_load_data(pipe_), nullptr);
}

TEST_F(CoreDpipe, FreeListIsLastInFirstOutAndDataFirstInFirstOut) {
  ASSERT_NE(Make(3), nullptr);
  dpipe_buffer* a = dpipe_load_free(pipe_, nullptr);
  dpipe_buffer* b = dpipe_load_free(pipe_, nullptr);
  dpipe_put_free(pipe_, a);
  EXPECT_EQ(dpipe_load_free(pipe_, nullptr), a);
  dpipe_store_data(pipe_, b);
  dpipe_store_data(pipe_, a);
  EXPECT_EQ(dpipe_load_data(pipe_), b);
  EXPECT_EQ(dpipe_load_data(pipe_), a);
  dpipe_put_free(pipe_, a);
  dpipe_put_free(pipe_, b);
  EXPECT_EQ(pipe_->free_count, 3);
  EXPECT_EQ(pipe_->data_count, 0);
}

TEST_F(CoreDpipe, TimedLoadFreeReusesTheOldestDataAfterTheDeadline) {
  ASSERT_NE(Make(2), nullptr);
  dpipe_buffer* a = Hold(dpipe_load_free(pipe_, nullptr));
  dpipe_buffer* b = Hold(dpipe_load_free(pipe_, nullptr));
  // No free buffer and no data: NULL once the deadline has passed.
  auto start = std::chrono::steady_clock::now();
  dpipe_deadline deadline = dpipe_deadline_after_ms(20);
  EXPECT_EQ(dpipe_load_free(pipe_, &deadline), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 19ms);
  // Two pictures queued: the older one's buffer comes back.
  GiveBack(a);
  GiveBack(b);
  dpipe_store_data(pipe_, a);
  dpipe_store_data(pipe_, b);
  deadline = dpipe_deadline_after_ms(20);
  EXPECT_EQ(Hold(dpipe_load_free(pipe_, &deadline)), a);
}

TEST_F(CoreDpipe, TimedLoadFreeTakesABufferGivenBackDuringTheWait) {
  ASSERT_NE(Make(1), nullptr);
  dpipe_buffer* a = dpipe_load_free(pipe_, nullptr);
  auto giver = std::async(std::launch::async, [this, a] {
    std::this_thread::sleep_for(20ms);
    dpipe_put_free(pipe_, a);
  });
  dpipe_deadline deadline = dpipe_deadline_after_ms(30000);
  EXPECT_EQ(Hold(dpipe_load_free(pipe_, &deadline)), a);
  giver.get();
}

TEST_F(CoreDpipe, WakeEndsAWaitingLoadDataAndTheNextLoadWorks) {
  ASSERT_NE(Make(2), nullptr);
  auto consumer = std::async(std::launch::async, [this] { return dpipe_load_data(pipe_); });
  // Wait until the consumer is blocked, so that this is the wake during a wait.
  for (int i = 0; i < 20000; ++i) {
    {
      std::lock_guard<std::mutex> lock(pipe_->lock);
      if (pipe_->waiting_data) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(dpipe_wake(pipe_));
  EXPECT_EQ(Finish(consumer, pipe_), nullptr);
  // The wake also ends the next wait for a free buffer, once; the pipe then works as before.
  EXPECT_EQ(dpipe_load_free(pipe_, nullptr), nullptr);
  dpipe_buffer* b = dpipe_load_free(pipe_, nullptr);
  ASSERT_NE(b, nullptr);
  dpipe_store_data(pipe_, b);
  auto next = std::async(std::launch::async, [this] { return dpipe_load_data(pipe_); });
  EXPECT_EQ(Hold(Finish(next, pipe_)), b);
}

// The wake that comes first is kept: the consumer that waits afterwards ends at once.
TEST_F(CoreDpipe, WakeBeforeTheWaitIsNotLost) {
  ASSERT_NE(Make(1), nullptr);
  dpipe_buffer* taken = Hold(dpipe_load_free(pipe_, nullptr));
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(dpipe_wake(pipe_));
  auto dataConsumer = std::async(std::launch::async, [this] { return dpipe_load_data(pipe_); });
  auto freeConsumer = std::async(std::launch::async, [this] { return dpipe_load_free(pipe_, nullptr); });
  EXPECT_EQ(Finish(dataConsumer, pipe_), nullptr);
  EXPECT_EQ(Finish(freeConsumer, pipe_), nullptr);
}

// Wake and wait race freely; every round must end (a lost wake would hang the consumer).
TEST_F(CoreDpipe, WakeRacingTheWaitAlwaysEndsIt) {
  ASSERT_NE(Make(1), nullptr);
  for (int round = 0; round < 300; ++round) {
    auto consumer = std::async(std::launch::async, [this] { return dpipe_load_data(pipe_); });
    if (round % 2 == 0) std::this_thread::yield();
    dpipe_wake(pipe_);
    ASSERT_EQ(Finish(consumer, pipe_), nullptr) << "round " << round;
    // The other kind's wake is still pending: take it so the next round starts clean.
    dpipe_buffer* b = dpipe_load_free(pipe_, nullptr);
    EXPECT_EQ(b, nullptr);
  }
}

// One producer and one consumer pass every picture in order through a small pipe.
TEST_F(CoreDpipe, ProducerAndConsumerHandOverEveryPictureInOrder) {
  ASSERT_NE(Make(3), nullptr);
  constexpr uint32_t kPictures = 2000;
  auto consumer = std::async(std::launch::async, [this] {
    uint32_t expected = 0;
    bool ordered = true;
    for (;;) {
      dpipe_buffer* b = dpipe_load_data(pipe_);
      if (b == nullptr) break;
      ordered = ordered && b->value == expected && *static_cast<uint32_t*>(b->pointer) == expected;
      ++expected;
      dpipe_put_free(pipe_, b);
    }
    return ordered ? expected : UINT32_MAX;
  });
  for (uint32_t i = 0; i < kPictures; ++i) {
    dpipe_buffer* b = dpipe_load_free(pipe_, nullptr);
    ASSERT_NE(b, nullptr);
    b->value = i;
    *static_cast<uint32_t*>(b->pointer) = i;
    dpipe_store_data(pipe_, b);
  }
  // Let the consumer drain, then wake it.
  for (int i = 0; i < 60000; ++i) {
    {
      std::lock_guard<std::mutex> lock(pipe_->lock);
      if (pipe_->free_count == 3) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  dpipe_wake(pipe_);
  while (consumer.wait_for(1s) != std::future_status::ready) dpipe_wake(pipe_);
  EXPECT_EQ(consumer.get(), kPictures);
}
}  // namespace
