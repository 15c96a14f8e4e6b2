/*
 * Keeps one waiting frame-pipe buffer under a mutex. Put swaps it in, and Upload takes it out,
 * uploads it with the lock released and returns it to its pipe. Reclaim waits on idle_ until no
 * upload runs, then returns the waiting buffer.
 */
#include "player/window/frame_handoff.h"

#include "player/core/dpipe.h"
#include "player/core/video_picture.h"

bool FrameHandoff::Put(dpipe* pipe, dpipe_buffer* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool notify = waiting_ == nullptr;
  if (waiting_) {
    // The older buffer goes back to the pipe it came from, which is read before pipe_ is
    // overwritten.
    dpipe_put_free(pipe_, waiting_);
    ++replaced_;
  }
  pipe_ = pipe;
  waiting_ = buffer;
  return notify;
}

bool FrameHandoff::Upload(const std::function<void(const VideoPicture&, uint32_t)>& upload) {
  dpipe* pipe;
  dpipe_buffer* buffer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // uploading_ keeps a second Upload from taking a buffer while one is out.
    if (!waiting_ || uploading_) return false;
    pipe = pipe_;
    buffer = waiting_;
    waiting_ = nullptr;
    uploading_ = true;
  }
  // The decoder does not touch the buffer until it is back in the free list.
  upload(*static_cast<const VideoPicture*>(buffer->pointer), buffer->value);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dpipe_put_free(pipe, buffer);
    uploading_ = false;
  }
  idle_.notify_all();
  return true;
}

void FrameHandoff::Reclaim() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return !uploading_; });
  if (waiting_) dpipe_put_free(pipe_, waiting_);
  waiting_ = nullptr;
  pipe_ = nullptr;
}

uint64_t FrameHandoff::Replaced() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replaced_;
}
