/*
 * Drives the controller message ring through a fixture that initializes a queue before each test
 * and releases it after. The tests show a capacity of 371 messages and first-in first-out order
 * across many wraps. They also cover the 84-byte payload limit, a warning when a unit is released
 * at the wrong offset, and that a released queue refuses both puts and peeks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "player/core/controller_queue.h"

namespace {
class CoreControllerQueue : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(controller_queue_init(&queue_), 0); }
  void TearDown() override { controller_queue_release(&queue_); }
  ControllerQueue queue_;
};

TEST_F(CoreControllerQueue, HoldsAtMost371Messages) {
  LogCapture log;
  uint8_t message[12] = {0, 12, 6};
  // Init reports 372 units, yet only 371 twelve-byte messages fit before a put returns 0.
  for (int i = 0; i < 371; ++i) {
    message[11] = static_cast<uint8_t>(i);
    ASSERT_EQ(controller_queue_put(&queue_, message, 12), 12) << i;
  }
  EXPECT_EQ(controller_queue_put(&queue_, message, 12), 0);  // the 372nd
  ControllerUnit unit;
  ASSERT_TRUE(controller_queue_peek(&queue_, &unit));
  EXPECT_EQ(unit.length, 12);
  // The peeked unit is the oldest put, whose last byte was set to 0.
  EXPECT_EQ(unit.bytes[11], 0);
  controller_queue_release_unit(&queue_, &unit);
  EXPECT_EQ(controller_queue_put(&queue_, message, 12), 12);  // room again
}

TEST_F(CoreControllerQueue, UnitsComeOutInOrderAcrossTheWrap) {
  // Bursts of different sizes go round the ring several times; every message comes out once,
  // in order, with its own length and bytes.
  int put = 0, taken = 0;
  ControllerUnit unit;
  for (int round = 0; round < 60; ++round) {
    // Each round puts 5+round%40 and takes at most 3+round%40, so at most 2 remain per round and
    // the ring never holds more than 120. Over 60 rounds 1270 messages pass, more than three times
    // round the ring.
    for (int i = 0; i < 5 + round % 40; ++i, ++put) {
      uint8_t message[84];
      const int length = 1 + put % 84;
      memset(message, put & 0xFF, sizeof message);
      ASSERT_EQ(controller_queue_put(&queue_, message, length), length);
    }
    for (int i = 0; i < 3 + round % 40 && controller_queue_peek(&queue_, &unit); ++i, ++taken) {
      ASSERT_EQ(unit.length, 1 + taken % 84);
      ASSERT_EQ(unit.bytes[unit.length - 1], taken & 0xFF);
      controller_queue_release_unit(&queue_, &unit);
    }
  }
  while (controller_queue_peek(&queue_, &unit)) {
    ASSERT_EQ(unit.length, 1 + taken % 84);
    controller_queue_release_unit(&queue_, &unit);
    ++taken;
  }
  EXPECT_EQ(taken, put);
  EXPECT_GT(put, 3 * 372);
  EXPECT_TRUE(controller_queue_empty(&queue_));
}

TEST_F(CoreControllerQueue, SizesAndMisuseAreReported) {
  LogCapture log;
  uint8_t message[90] = {};
  EXPECT_EQ(controller_queue_put(&queue_, message, 84), 84);
  // A unit is 88 bytes and 4 go beside the payload, so 84 fits while 85 would need 89.
  EXPECT_EQ(controller_queue_put(&queue_, message, 85), 0);
  EXPECT_TRUE(log.Has("controller queue: msg size exceeded (89 > 88).\n"));
  ControllerUnit unit;
  ASSERT_TRUE(controller_queue_peek(&queue_, &unit));
  ControllerUnit wrong = unit;
  wrong.offset = 88;
  // Even at the wrong offset the release still frees the unit, as the empty check shows.
  controller_queue_release_unit(&queue_, &wrong);
  EXPECT_TRUE(log.Has("controller queue: WARNING - release an incorrect msg?\n"));
  EXPECT_TRUE(controller_queue_empty(&queue_));

  controller_queue_release(&queue_);
  EXPECT_EQ(controller_queue_put(&queue_, message, 4), 0);
  EXPECT_FALSE(controller_queue_peek(&queue_, &unit));
  // One message comes from this release and one from TearDown, so releasing twice is allowed.
  EXPECT_EQ(log.Count("controller queue: buffer released.\n"), 2);
}

TEST(CoreControllerQueueInit, ReportsItsSize) {
  LogCapture log;
  ControllerQueue queue;
  ASSERT_EQ(controller_queue_init(&queue), 0);
  EXPECT_TRUE(log.Has("controller queue: initialized size=32736 (372 units)\n"));
  controller_queue_release(&queue);
}
}  // namespace
