/*
 * Plays written PCM through an SDL audio device whose thread pulls data via Callback and Fill.
 * Write only appends a copy of each buffer to pending_. Fill drains pending_ in order into the
 * device's stream, keeps its place in a partly played front buffer in headOffset_, and counts each
 * buffer it finishes. WaitBufferDone hands those counts out one per call. The audio subsystem is
 * held from Open until Close under a process-wide lock.
 */
#include "platform/audio/sdl_pcm_output.h"

#include <SDL.h>

#include <chrono>
#include <cstring>

namespace {
// SDL's subsystem count is not meant for several threads at once; output threads of different
// sessions may open and close concurrently.
std::mutex g_subsystemLock;

bool HoldAudioSubsystem(std::string* error) {
  std::lock_guard<std::mutex> lock(g_subsystemLock);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = SDL_GetError();
    return false;
  }
  return true;
}

void ReleaseAudioSubsystem() {
  std::lock_guard<std::mutex> lock(g_subsystemLock);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Formats outside 1..8 channels or 1..384000 Hz are refused before SDL is touched.
constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 384000;
}  // namespace

SdlPcmOutput::~SdlPcmOutput() { Close(); }

bool SdlPcmOutput::Open(int channels, int rate) {
  if (device_ != 0) {
    lastError_ = "already open";
    return false;
  }
  if (channels < 1 || channels > kMaxChannels || rate < 1 || rate > kMaxRate) {
    lastError_ = "unsupported format";
    return false;
  }
  // Held before the device opens; a later failure calls Close, which releases it.
  if (!HoldAudioSubsystem(&lastError_)) return false;
  subsystemHeld_ = true;
  {
    // Reset before the device exists, so Fill starts from an empty queue.
    std::lock_guard<std::mutex> lock(lock_);
    pending_.clear();
    headOffset_ = 0;
    doneCount_ = takenCount_ = 0;
    open_ = true;
  }

  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 1024;
  want.callback = &SdlPcmOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have;
  // No allowed changes: SDL converts our format to whatever the device takes.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    lastError_ = SDL_GetError();
    Close();
    return false;
  }
  device_ = device;
  // Unpausing starts the callbacks; until a buffer is written, Fill plays silence.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

bool SdlPcmOutput::Write(const void* data, size_t size) {
  if (data == nullptr && size > 0) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (!open_ || device_ == 0) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  pending_.emplace_back(bytes, bytes + size);
  return true;
}

bool SdlPcmOutput::WaitBufferDone(int timeout_ms) {
  std::unique_lock<std::mutex> lock(lock_);
  // Close also satisfies the wait, so no waiter stays blocked.
  auto ready = [this] { return !open_ || doneCount_ > takenCount_; };
  if (timeout_ms < 0) {
    doneSignal_.wait(lock, ready);
  } else if (!doneSignal_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return false;
  }
  // After a Close, finished buffers not yet taken are still handed out one per call.
  if (doneCount_ <= takenCount_) return false;
  ++takenCount_;
  return true;
}

void SdlPcmOutput::Close() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // open_ is cleared first, so Write refuses new buffers while SDL stops the callback.
    open_ = false;
  }
  doneSignal_.notify_all();
  if (device_ != 0) {
    // Returns after the device's thread has left the callback for good.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  {
    // Cleared only after the device is gone, so Fill can no longer be reading the front buffer.
    std::lock_guard<std::mutex> lock(lock_);
    pending_.clear();
    headOffset_ = 0;
  }
  if (subsystemHeld_) {
    subsystemHeld_ = false;
    ReleaseAudioSubsystem();
  }
}

void SdlPcmOutput::Callback(void* user, uint8_t* stream, int len) {
  static_cast<SdlPcmOutput*>(user)->Fill(stream, len);
}

void SdlPcmOutput::Fill(uint8_t* stream, int len) {
  // A negative len is treated as no room.
  size_t room = len > 0 ? static_cast<size_t>(len) : 0;
  uint64_t finished = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Copies across as many buffers as fit, e.g. len 4096 with pending buffers of 3000 and 2000
    // bytes finishes the first, leaves headOffset_ at 1096 in the second, and adds 1 to
    // doneCount_.
    while (room > 0 && !pending_.empty()) {
      std::vector<uint8_t>& head = pending_.front();
      size_t take = head.size() - headOffset_;
      if (take > room) take = room;
      if (take > 0) memcpy(stream, head.data() + headOffset_, take);
      stream += take;
      room -= take;
      headOffset_ += take;
      // An empty buffer finishes at once with take 0 and still counts as done.
      if (headOffset_ >= head.size()) {
        pending_.pop_front();
        headOffset_ = 0;
        ++finished;
      }
    }
    doneCount_ += finished;
  }
  // Starved: silence (zero for signed samples) until the next buffer comes.
  if (room > 0) memset(stream, 0, room);
  // Notified after the lock is released, so woken waiters do not block on it.
  if (finished > 0) doneSignal_.notify_all();
}
