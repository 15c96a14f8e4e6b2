// Turns the engine's encoded pictures (base64 of a JPEG or PNG) into pixels on a thread of its
// own. Each browser has one waiting place: a picture that comes while an older one still waits
// replaces it, so a slow consumer sees the newest picture, never a backlog.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/browser.h"

namespace browser {

// Standard base64 (with or without padding); false on any other character.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>* out);
// A JPEG or PNG image to pixels; null when it cannot be read or is larger than 8192 x 8192.
PaintFramePtr DecodePicture(const std::vector<uint8_t>& bytes, uint64_t receivedMs);

class FrameDecoder {
 public:
  using Sink = std::function<void(int browserId, PaintFramePtr frame)>;
  ~FrameDecoder() { Stop(); }

  void Start(Sink sink);
  // Waits for the picture being decoded; pictures still waiting are dropped (their acks run).
  void Stop();
  // Any thread. `taken` runs once the picture is taken for decoding or dropped: the engine
  // sends the next picture only after it.
  void Put(int browserId, std::string base64, uint64_t receivedMs, std::function<void()> taken);
  // Forgets the browser's waiting picture.
  void Drop(int browserId);

 private:
  struct Waiting {
    std::string base64;
    uint64_t receivedMs;
    std::function<void()> taken;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, Waiting> waiting_;
  bool stop_ = false;
  Sink sink_;
  std::thread thread_;
};

}  // namespace browser
