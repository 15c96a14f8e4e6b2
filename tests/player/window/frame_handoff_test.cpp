// The hand-over between the render thread and the UI thread, on a real frame pipe: no buffer is
// lost or given back twice, a newer picture replaces a waiting one, and Reclaim returns only
// when every buffer is back (so the core may destroy the pipe).
#include "player/window/frame_handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "player/core/dpipe.h"
#include "player/core/video_picture.h"

namespace {

constexpr int kBuffers = 4;

int FreeCount(dpipe* p) {
  std::lock_guard<std::mutex> lock(p->lock);
  return p->free_count;
}

struct Pipe {
  dpipe* pipe = dpipe_create(0, "handoff-test", kBuffers, static_cast<int>(sizeof(VideoPicture)));
  ~Pipe() { dpipe_destroy(pipe); }
  // A filled buffer whose picture is numbered n (in its width field).
  dpipe_buffer* Filled(int n) {
    dpipe_buffer* b = dpipe_try_load_free(pipe);
    if (b) static_cast<VideoPicture*>(b->pointer)->width = n;
    return b;
  }
};

TEST(FrameHandoff, UploadsTheNewestPictureAndGivesEveryBufferBack) {
  Pipe p;
  ASSERT_TRUE(p.pipe);
  FrameHandoff h;
  EXPECT_FALSE(h.Upload([](const VideoPicture&, uint32_t) { FAIL() << "nothing waits"; }));
  EXPECT_TRUE(h.Put(p.pipe, p.Filled(1)));   // the UI thread must be told
  EXPECT_FALSE(h.Put(p.pipe, p.Filled(2)));  // it already was; picture 1 goes back unshown
  EXPECT_EQ(FreeCount(p.pipe), kBuffers - 1);
  int shown = 0;
  EXPECT_TRUE(h.Upload([&](const VideoPicture& pic, uint32_t) { shown = pic.width; }));
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(FreeCount(p.pipe), kBuffers);
  EXPECT_EQ(h.Replaced(), 1u);

  EXPECT_TRUE(h.Put(p.pipe, p.Filled(3)));
  h.Reclaim();
  EXPECT_EQ(FreeCount(p.pipe), kBuffers);
  EXPECT_FALSE(h.Upload([](const VideoPicture&, uint32_t) { FAIL() << "reclaimed"; }));
}

TEST(FrameHandoff, ReclaimWaitsForARunningUpload) {
  Pipe p;
  FrameHandoff h;
  h.Put(p.pipe, p.Filled(7));
  std::atomic<bool> inUpload{false}, release{false}, reclaimed{false};
  std::thread ui([&] {
    h.Upload([&](const VideoPicture&, uint32_t) {
      inUpload = true;
      while (!release) std::this_thread::yield();
    });
  });
  while (!inUpload) std::this_thread::yield();
  std::thread render([&] {
    h.Reclaim();
    reclaimed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(reclaimed.load());
  release = true;
  ui.join();
  render.join();
  EXPECT_TRUE(reclaimed.load());
  EXPECT_EQ(FreeCount(p.pipe), kBuffers);
}

// Pictures from a producer and uploads on another thread, then a reclaim: every buffer back.
TEST(FrameHandoff, ConcurrentPutsAndUploadsLoseNothing) {
  Pipe p;
  FrameHandoff h;
  std::atomic<bool> done{false};
  std::atomic<int> uploads{0};
  std::thread ui([&] {
    while (!done)
      if (h.Upload([&](const VideoPicture&, uint32_t) {})) ++uploads;
  });
  int put = 0;
  for (int i = 0; i < 20000; ++i) {
    dpipe_buffer* b = p.Filled(i);
    if (!b) continue;
    h.Put(p.pipe, b);
    ++put;
  }
  h.Reclaim();
  done = true;
  ui.join();
  EXPECT_EQ(FreeCount(p.pipe), kBuffers);
  // Every picture was shown, replaced, or (the last one at most) reclaimed.
  const uint64_t accounted = static_cast<uint64_t>(uploads.load()) + h.Replaced();
  EXPECT_LE(accounted, static_cast<uint64_t>(put));
  EXPECT_GE(accounted + 1, static_cast<uint64_t>(put));
}

}  // namespace
