// A PcmOutput that plays nothing: it keeps every byte written to it in a PcmRecording that
// outlives the output, and reports each buffer done at once, so tests run at decoding speed and
// see exactly the PCM the player sent to the device.
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/pcm_output.h"

class PcmRecording {
 public:
  // When set, every Open fails, as with a machine without a sound device.
  void SetFailOpen(bool fail);

  std::vector<uint8_t> Bytes() const;
  size_t ByteCount() const;
  int Channels() const;  // of the last successful open
  int Rate() const;
  int Opens() const;     // successful opens
  int Closes() const;    // closes of an open output
  int Writes() const;
  void Clear();

 private:
  friend class RecordingPcmOutput;
  mutable std::mutex lock_;
  std::vector<uint8_t> bytes_;
  bool failOpen_ = false;
  int channels_ = 0;
  int rate_ = 0;
  int opens_ = 0;
  int closes_ = 0;
  int writes_ = 0;
};

class RecordingPcmOutput : public PcmOutput {
 public:
  explicit RecordingPcmOutput(std::shared_ptr<PcmRecording> recording);
  ~RecordingPcmOutput() override;

  bool Open(int channels, int rate) override;
  bool Write(const void* data, size_t size) override;
  bool WaitBufferDone(int timeout_ms) override;
  void Close() override;

 private:
  std::shared_ptr<PcmRecording> recording_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  uint64_t written_ = 0;
  uint64_t taken_ = 0;
};

// A factory for SetPcmOutputFactory whose outputs all record into `recording`.
PcmOutputFactory RecordingPcmOutputFactory(std::shared_ptr<PcmRecording> recording);
