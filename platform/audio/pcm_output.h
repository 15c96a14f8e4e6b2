// Output of interleaved signed 16-bit PCM to a sound device, in the role waveOut plays for the
// player: open a format, write buffers, learn when the device is done with a buffer, close.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

class PcmOutput {
 public:
  virtual ~PcmOutput() = default;

  // Opens the device for `channels` interleaved channels of signed 16-bit samples at `rate` Hz.
  // false when the format is unusable or no device can be opened.
  virtual bool Open(int channels, int rate) = 0;
  // Queues one buffer behind the ones already written; the bytes are copied, so the caller may
  // reuse its buffer at once. false when the output is not open.
  virtual bool Write(const void* data, size_t size) = 0;
  // Every buffer the device has finished raises one "buffer done" notification. Waits for the
  // next one not yet taken: true when one came, false after `timeout_ms` (negative: no limit)
  // or when the output is not open.
  virtual bool WaitBufferDone(int timeout_ms) = 0;
  // Stops the device; buffers not yet played are discarded. Safe to call when not open.
  virtual void Close() = 0;
};

using PcmOutputFactory = std::function<std::unique_ptr<PcmOutput>()>;

// The output the player uses: made by the installed factory, by default an SdlPcmOutput.
std::unique_ptr<PcmOutput> CreatePcmOutput();
// Frees what the sound library keeps per thread; a thread that opened outputs calls it last,
// when it will use no output any more.
void EndPcmOutputThread();
// Installs a factory (an empty one restores the default); returns the one it replaces.
PcmOutputFactory SetPcmOutputFactory(PcmOutputFactory factory);
