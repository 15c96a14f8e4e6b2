// The hand-over of decoded pictures from the render thread to the UI thread without a copy: the
// render thread puts the frame pipe's buffer itself here, the UI thread uploads its planes into
// the picture's texture and gives the buffer back to the pipe. One buffer waits at most; a newer
// picture replaces a waiting one (the older buffer goes back to the pipe unshown).
//
// Threads: Put and Reclaim on the render thread; Upload on the UI thread. Reclaim returns only
// once no buffer is out of the pipe (it waits for an upload that runs), so that the core may
// destroy the pipe afterwards. Upload never waits for the render thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

struct dpipe;
struct dpipe_buffer;
struct VideoPicture;

class FrameHandoff {
 public:
  // True when the UI thread must be told (nothing was waiting before).
  bool Put(dpipe* pipe, dpipe_buffer* buffer);
  // Takes the waiting buffer, runs `upload` on its picture (with the tick at which the decoder
  // stored it) and gives the buffer back to its pipe. False when nothing waited.
  bool Upload(const std::function<void(const VideoPicture&, uint32_t storedTick)>& upload);
  // Gives a waiting buffer back and waits for a running upload to end.
  void Reclaim();
  // Pictures replaced before the UI thread took them.
  uint64_t Replaced() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  dpipe* pipe_ = nullptr;
  dpipe_buffer* waiting_ = nullptr;
  bool uploading_ = false;
  uint64_t replaced_ = 0;
};
