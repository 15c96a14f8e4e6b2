#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "player/core/packet_queue.h"

namespace {
using namespace std::chrono_literals;

// Puts a packet of `size` bytes (not reference-counted, as the RTSP thread builds them) stamped
// with `pts`; the queue must copy the bytes.
int PutStamped(PacketQueue* queue, int64_t pts, int size = 8) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size), static_cast<uint8_t>(pts));
  AVPacket* packet = av_packet_alloc();
  packet->data = bytes.data();
  packet->size = size;
  packet->pts = pts;
  int rc = packet_queue_put(queue, packet);
  av_packet_free(&packet);
  std::fill(bytes.begin(), bytes.end(), 0xEE);  // the queue's copy must not see this
  return rc;
}

class CorePacketQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    packet_ = av_packet_alloc();
    packet_queue_init(&queue_);
  }
  void TearDown() override {
    av_packet_free(&packet_);
    packet_queue_deinit(&queue_);
  }
  PacketQueue queue_;
  AVPacket* packet_ = nullptr;
};

TEST_F(CorePacketQueue, PacketsComeOutInOrderWithTheirOwnCopyOfTheBytes) {
  ASSERT_EQ(PutStamped(&queue_, 10, 5), 0);
  ASSERT_EQ(PutStamped(&queue_, 20, 7), 0);
  EXPECT_EQ(queue_.nb_packets, 2u);
  EXPECT_EQ(queue_.size, 12);
  ASSERT_EQ(packet_queue_get(&queue_, packet_, 0), 1);
  EXPECT_EQ(packet_->pts, 10);
  ASSERT_EQ(packet_->size, 5);
  EXPECT_EQ(packet_->data[4], 10);
  av_packet_unref(packet_);
  ASSERT_EQ(packet_queue_get(&queue_, packet_, 0), 1);
  EXPECT_EQ(packet_->pts, 20);
  EXPECT_EQ(packet_->data[6], 20);
  av_packet_unref(packet_);
  EXPECT_EQ(queue_.nb_packets, 0u);
  EXPECT_EQ(queue_.size, 0);
  EXPECT_EQ(packet_queue_get(&queue_, packet_, 0), 0);
}

TEST_F(CorePacketQueue, GetBySelfDropsPacketsTrailingTheNewestByTheWindow) {
  for (int64_t pts : {100, 150, 250}) ASSERT_EQ(PutStamped(&queue_, pts), 0);
  ASSERT_EQ(packet_queue_get_by_self(&queue_, packet_, 1, 96), 1);
  EXPECT_EQ(packet_->pts, 250);
  av_packet_unref(packet_);
  EXPECT_EQ(queue_.nb_packets, 0u);
  EXPECT_EQ(queue_.size, 0);
}

TEST_F(CorePacketQueue, GetBySelfKeepsEverythingWhenTheNewestStampIsZeroOrClose) {
  for (int64_t pts : {100, 120, 0}) ASSERT_EQ(PutStamped(&queue_, pts), 0);
  ASSERT_EQ(packet_queue_get_by_self(&queue_, packet_, 0, 96), 1);
  EXPECT_EQ(packet_->pts, 100);
  av_packet_unref(packet_);
}

TEST_F(CorePacketQueue, GetByPtsDropsOnlyAgainstANonZeroReference) {
  for (int64_t pts : {100, 150, 250}) ASSERT_EQ(PutStamped(&queue_, pts), 0);
  ASSERT_EQ(packet_queue_get_by_pts(&queue_, packet_, 0, 0, 1), 1);  // reference 0: never drops
  EXPECT_EQ(packet_->pts, 100);
  av_packet_unref(packet_);
  ASSERT_EQ(packet_queue_get_by_pts(&queue_, packet_, 0, 300, 100), 1);  // 300-150 >= 100: dropped
  EXPECT_EQ(packet_->pts, 250);
  av_packet_unref(packet_);
}

TEST_F(CorePacketQueue, BlockingGetsTimeOutAfterAbout50Milliseconds) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(packet_queue_get_by_self(&queue_, packet_, 1, 96), -2);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_EQ(packet_queue_get(&queue_, packet_, 1), -1);
}

TEST_F(CorePacketQueue, BlockingGetTakesAPacketPutMeanwhile) {
  auto producer = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(10ms);
    return PutStamped(&queue_, 7);
  });
  int rc = 0;
  for (int i = 0; i < 1000 && rc != 1; ++i) rc = packet_queue_get_by_self(&queue_, packet_, 1, 96);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(packet_->pts, 7);
  av_packet_unref(packet_);
  EXPECT_EQ(producer.get(), 0);
}

TEST_F(CorePacketQueue, UnusableQueuesFailCleanly) {
  LogCapture log;
  EXPECT_EQ(packet_queue_put(nullptr, packet_), -1);
  EXPECT_EQ(packet_queue_get(nullptr, packet_, 1), -1);
  packet_queue_init(nullptr);
  packet_queue_deinit(nullptr);

  ASSERT_EQ(PutStamped(&queue_, 1), 0);
  packet_queue_init(&queue_);  // already initialised: refused, the packet stays
  EXPECT_EQ(queue_.nb_packets, 1u);
  EXPECT_TRUE(log.Has("packet queue already initialized\n"));

  packet_queue_deinit(&queue_);
  EXPECT_EQ(queue_.nb_packets, 0u);
  EXPECT_EQ(PutStamped(&queue_, 2), -1);
  EXPECT_EQ(packet_queue_get_by_self(&queue_, packet_, 1, 96), -1);
  EXPECT_TRUE(log.Has("packet queue not initialized\n"));
  packet_queue_init(&queue_);
  EXPECT_EQ(PutStamped(&queue_, 3), 0);
}

TEST_F(CorePacketQueue, DeinitEndsAWaitingGet) {
  auto consumer = std::async(std::launch::async, [this] {
    AVPacket* packet = av_packet_alloc();
    int rc = -2;
    for (int i = 0; i < 100000 && rc == -2; ++i) rc = packet_queue_get_by_self(&queue_, packet, 1, 96);
    av_packet_free(&packet);
    return rc;
  });
  std::this_thread::sleep_for(20ms);
  packet_queue_deinit(&queue_);
  EXPECT_EQ(consumer.get(), -1);
}

// A producer and a consumer thread: every packet arrives once, in order.
TEST_F(CorePacketQueue, ThreadsHandOverEveryPacket) {
  constexpr int kPackets = 3000;
  auto producer = std::async(std::launch::async, [this] {
    for (int i = 1; i <= kPackets; ++i)
      if (PutStamped(&queue_, i, 16) != 0) return false;
    return true;
  });
  int expected = 1;
  for (int spins = 0; expected <= kPackets && spins < 1000000; ++spins) {
    int rc = packet_queue_get(&queue_, packet_, 1);
    if (rc != 1) continue;
    EXPECT_EQ(packet_->pts, expected);
    ++expected;
    av_packet_unref(packet_);
  }
  EXPECT_TRUE(producer.get());
  EXPECT_EQ(expected, kPackets + 1);
}
}  // namespace
