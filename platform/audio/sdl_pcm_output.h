// PcmOutput on SDL2 audio: a device opened with a pull callback that plays the written buffers in
// order and raises "buffer done" as each one is used up. The driver is SDL's choice (the
// SDL_AUDIODRIVER variable selects e.g. "dummy" or "disk" where no sound card exists).
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/pcm_output.h"

class SdlPcmOutput : public PcmOutput {
 public:
  SdlPcmOutput() = default;
  ~SdlPcmOutput() override;
  SdlPcmOutput(const SdlPcmOutput&) = delete;
  SdlPcmOutput& operator=(const SdlPcmOutput&) = delete;

  bool Open(int channels, int rate) override;
  bool Write(const void* data, size_t size) override;
  bool WaitBufferDone(int timeout_ms) override;
  void Close() override;

  // SDL's reason for the last failed Open.
  const std::string& LastError() const { return lastError_; }

 private:
  static void Callback(void* user, uint8_t* stream, int len);
  void Fill(uint8_t* stream, int len);

  uint32_t device_ = 0;  // SDL_AudioDeviceID, 0 while closed
  bool subsystemHeld_ = false;
  std::string lastError_;

  std::mutex lock_;  // guards everything below; the device's thread fills from it
  std::condition_variable doneSignal_;
  std::deque<std::vector<uint8_t>> pending_;
  size_t headOffset_ = 0;  // bytes of pending_.front() already played
  uint64_t doneCount_ = 0;
  uint64_t takenCount_ = 0;
  bool open_ = false;
};
