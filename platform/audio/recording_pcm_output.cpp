/*
 * Records instead of playing: each RecordingPcmOutput appends written bytes and counts to a shared
 * PcmRecording and reports one buffer done per write. Open, Write and Close always take the
 * output's lock_ before recording_->lock_.
 */
#include "platform/audio/recording_pcm_output.h"

#include <chrono>

void PcmRecording::SetFailOpen(bool fail) {
  std::lock_guard<std::mutex> lock(lock_);
  failOpen_ = fail;
}

std::vector<uint8_t> PcmRecording::Bytes() const {
  std::lock_guard<std::mutex> lock(lock_);
  return bytes_;
}

size_t PcmRecording::ByteCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return bytes_.size();
}

int PcmRecording::Channels() const {
  std::lock_guard<std::mutex> lock(lock_);
  return channels_;
}

int PcmRecording::Rate() const {
  std::lock_guard<std::mutex> lock(lock_);
  return rate_;
}

int PcmRecording::Opens() const {
  std::lock_guard<std::mutex> lock(lock_);
  return opens_;
}

int PcmRecording::Closes() const {
  std::lock_guard<std::mutex> lock(lock_);
  return closes_;
}

int PcmRecording::Writes() const {
  std::lock_guard<std::mutex> lock(lock_);
  return writes_;
}

void PcmRecording::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  bytes_.clear();
  // Resets the format and the counts, but not failOpen_.
  channels_ = rate_ = opens_ = closes_ = writes_ = 0;
}

RecordingPcmOutput::RecordingPcmOutput(std::shared_ptr<PcmRecording> recording)
    : recording_(std::move(recording)) {}

RecordingPcmOutput::~RecordingPcmOutput() { Close(); }

bool RecordingPcmOutput::Open(int channels, int rate) {
  std::lock_guard<std::mutex> lock(lock_);
  // A second Open while open fails without counting, as does a null recording.
  if (open_ || channels < 1 || rate < 1 || !recording_) return false;
  std::lock_guard<std::mutex> record(recording_->lock_);
  // Read under the recording's lock, so SetFailOpen from another thread applies to the next Open.
  if (recording_->failOpen_) return false;
  recording_->channels_ = channels;
  recording_->rate_ = rate;
  ++recording_->opens_;
  open_ = true;
  // Counters restart with each open, so buffers written before a Close are not reported after
  // reopening.
  written_ = taken_ = 0;
  return true;
}

bool RecordingPcmOutput::Write(const void* data, size_t size) {
  // A null pointer with size 0 is accepted and counts as an empty buffer.
  if (data == nullptr && size > 0) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (!open_) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  {
    std::lock_guard<std::mutex> record(recording_->lock_);
    recording_->bytes_.insert(recording_->bytes_.end(), bytes, bytes + size);
    ++recording_->writes_;
  }
  ++written_;
  changed_.notify_all();
  return true;
}

bool RecordingPcmOutput::WaitBufferDone(int timeout_ms) {
  std::unique_lock<std::mutex> lock(lock_);
  // Every written buffer counts as done the moment it was written.
  auto ready = [this] { return !open_ || taken_ < written_; };
  if (timeout_ms < 0) {
    changed_.wait(lock, ready);
  } else {
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
  // Reached on timeout, on Close or with a buffer ready; Close wins, e.g. three writes and then
  // Close make every later wait return false.
  if (!open_ || taken_ >= written_) return false;
  ++taken_;
  return true;
}

void RecordingPcmOutput::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!open_) return;
  open_ = false;
  changed_.notify_all();
  // Only the close of an open output counts, so the destructor's Close after an explicit one adds
  // nothing.
  std::lock_guard<std::mutex> record(recording_->lock_);
  ++recording_->closes_;
}

PcmOutputFactory RecordingPcmOutputFactory(std::shared_ptr<PcmRecording> recording) {
  return [recording]() -> std::unique_ptr<PcmOutput> {
    return std::make_unique<RecordingPcmOutput>(recording);
  };
}
