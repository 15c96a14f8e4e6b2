// One playing session's media: encodes the test pattern and the tone in real time and sends
// them, with RTCP sender reports and queued command payloads, on the session's tracks.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "peers/device/options.h"
#include "peers/device/record_log.h"
#include "peers/device/rtp_sender.h"

// What stdin commands change in every session's video: paused (no pictures sent), the size
// of the pictures (0: the options' size) and how the screen lies in them. Any thread.
void SetVideoPaused(bool paused);
void SetVideoSize(int width, int height);
void SetScreenOrientation(ScreenOrientation screen);
ScreenOrientation GetScreenOrientation();

enum TrackIndex { kVideoTrack = 0, kAudioTrack = 1, kCommandTrack = 2, kTrackCount = 3 };

class MediaStreamer {
 public:
  MediaStreamer(const PeerOptions& options, RecordLog* record, int sessionConn,
                std::unique_ptr<RtpTrack> tracks[kTrackCount]);
  ~MediaStreamer() { Stop(); }
  void Start();
  void Stop();
  // Sent on the command track (when set up) no sooner than half a second after the start.
  void QueueCommand(const std::vector<uint8_t>& payload);
  bool Failed() const { return failed_; }

 private:
  void Loop();
  const PeerOptions& options_;
  RecordLog* record_;
  int conn_;
  std::unique_ptr<RtpTrack> tracks_[kTrackCount];
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::deque<std::vector<uint8_t>> commands_;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};
