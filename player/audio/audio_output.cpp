#include "player/audio/audio_output.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "player/core/dpipe.h"

namespace {
// A device that stops consuming must not keep the thread from seeing `stop`.
constexpr int kDoneWaitStepMs = 50;
constexpr int kFinalDoneWaitMs = 500;

bool WaitForBufferDone(PcmOutput* device, const std::atomic<int>* stop) {
  while (!stop->load()) {
    if (device->WaitBufferDone(kDoneWaitStepMs)) return true;
  }
  return false;
}
}  // namespace

void AudioOutputThread(dpipe* pipe, const std::atomic<int>* stop, int channels, int samplerate) {
  std::unique_ptr<PcmOutput> device = CreatePcmOutput();
  const bool open = device != nullptr && device->Open(channels, samplerate);
  std::vector<uint8_t> headers[2] = {std::vector<uint8_t>(kAudioBlockSize),
                                     std::vector<uint8_t>(kAudioBlockSize)};
  int next = 0;
  int playing = 0;  // buffers written whose "done" was not taken yet

  while (!stop->load()) {
    dpipe_buffer* block = dpipe_load_data(pipe);
    if (block == nullptr) break;
    if (!open) {
      dpipe_put_free(pipe, block);
      continue;
    }
    memcpy(headers[next].data(), block->pointer, kAudioBlockSize);
    if (device->Write(headers[next].data(), kAudioBlockSize)) ++playing;
    dpipe_put_free(pipe, block);
    // The first block only fills the device; from the second on, each write waits until the
    // device has finished one buffer, so it is never more than two blocks ahead.
    if (playing >= 2 && WaitForBufferDone(device.get(), stop)) --playing;
    next ^= 1;
  }

  if (open) {
    // Lets the buffer in play finish; with none in play there is nothing to wait for.
    if (playing > 0) device->WaitBufferDone(kFinalDoneWaitMs);
    device->Close();
  }
  device.reset();
  EndPcmOutputThread();
}
