/*
 * Streams one session's media from its own thread. Start launches Loop; Stop sets stop_ under the
 * mutex, wakes the thread and joins it. Loop opens its own encoders, then paces pictures, audio
 * frames, once-a-second sender reports and queued command packets against a steady clock that
 * starts with Loop. It sends whatever is due and otherwise sleeps on wake_ until the next due
 * time, a command or a stop. QueueCommand fills commands_ from other threads, and the file-level
 * atomics set by the Set functions are read by every streamer.
 */
#include "peers/device/media_streamer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "peers/device/aac_source.h"
#include "peers/device/h264_source.h"

namespace {
// Video timestamps use a 90 kHz clock; command timestamps are in milliseconds.
constexpr uint32_t kVideoClock = 90000;
constexpr uint32_t kCommandClock = 1000;
constexpr double kCommandDelaySec = 0.5;
constexpr double kMaxLagSec = 1.0;  // further behind than this, pictures and sound are skipped

std::atomic<bool> g_videoPaused{false};
std::atomic<int> g_videoWidth{0}, g_videoHeight{0};
std::atomic<ScreenOrientation> g_screen{ScreenOrientation::Landscape};
}  // namespace

void SetVideoPaused(bool paused) { g_videoPaused = paused; }

void SetVideoSize(int width, int height) {
  g_videoHeight = height;
  g_videoWidth = width;
}

void SetScreenOrientation(ScreenOrientation screen) { g_screen = screen; }
ScreenOrientation GetScreenOrientation() { return g_screen.load(); }

MediaStreamer::MediaStreamer(const PeerOptions& options, RecordLog* record, int sessionConn,
                             std::unique_ptr<RtpTrack> tracks[kTrackCount])
    : options_(options), record_(record), conn_(sessionConn) {
  // The streamer takes ownership of the tracks; a null entry means that track is not streamed.
  for (int i = 0; i < kTrackCount; ++i) tracks_[i] = std::move(tracks[i]);
}

void MediaStreamer::Start() { thread_ = std::thread([this] { Loop(); }); }

void MediaStreamer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MediaStreamer::QueueCommand(const std::vector<uint8_t>& payload) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // At most 256 commands wait in the queue; further ones are dropped without notice.
    if (commands_.size() < 256) commands_.push_back(payload);
  }
  wake_.notify_all();
}

void MediaStreamer::Loop() {
  using Clock = std::chrono::steady_clock;
  RtpTrack* video = tracks_[kVideoTrack].get();
  RtpTrack* audio = tracks_[kAudioTrack].get();
  RtpTrack* command = tracks_[kCommandTrack].get();
  auto h264 = std::make_unique<H264Source>();
  AacSource aac;
  std::string error;
  int width = options_.width, height = options_.height;
  // A size set by SetVideoSize before the stream starts overrides the options.
  if (g_videoWidth.load() > 0 && g_videoHeight.load() > 0) {
    width = g_videoWidth;
    height = g_videoHeight;
  }
  // If an encoder fails to open, only its track is dropped and the stream goes on. The error is
  // printed once below.
  if (video && !h264->Open(width, height, options_.fps, options_.videoBitrate, &error, options_.pictureStyle))
    video = nullptr;
  if (audio && !aac.Open(options_.audioRate, options_.audioChannels, options_.toneHz, &error))
    audio = nullptr;
  if (!error.empty()) std::fprintf(stderr, "device_peer: %s\n", error.c_str());
  std::FILE* dump = nullptr;
  if (video && !options_.dumpVideoPath.empty()) {
    // Opened for appending, so sessions and runs add to the same file; start codes are written
    // before each unit below.
    dump = std::fopen(options_.dumpVideoPath.c_str(), "ab");
    if (!dump) std::fprintf(stderr, "device_peer: cannot open %s\n", options_.dumpVideoPath.c_str());
  }

  const Clock::time_point start = Clock::now();
  int64_t pictures = 0;      // pictures sent (or skipped)
  int64_t audioFrames = 0;   // encoder inputs fed
  int64_t audioPackets = 0;  // AAC frames sent
  int64_t endlessTs = -1;    // time of the picture that never ends
  bool videoByeSent = false, audioByeSent = false;
  double nextReport = 0;
  std::vector<NalUnit> nals;
  std::vector<std::vector<uint8_t>> aacFrames;
  bool ok = true;
  while (ok) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    // With nothing due sooner, the loop wakes at least every 200 ms.
    double nextDue = now + 0.2;
    // A hostile device ends a stream with an RTCP BYE after so many pictures' time.
    const int64_t picturesDue = static_cast<int64_t>(now * options_.fps);
    RtpTrack** byeTrack = nullptr;
    bool* byeSent = nullptr;
    // Both limits count pictures' time. For example, byeAudioAfter 60 at 30 fps fires after 2 s.
    // The video BYE is checked first, and only one BYE is sent per pass.
    if (video && !videoByeSent && options_.byeVideoAfter >= 0 && picturesDue >= options_.byeVideoAfter) {
      byeTrack = &video;
      byeSent = &videoByeSent;
    } else if (audio && !audioByeSent && options_.byeAudioAfter >= 0 && picturesDue >= options_.byeAudioAfter) {
      byeTrack = &audio;
      byeSent = &audioByeSent;
    }
    if (byeTrack) {
      // Recorded first: what the BYE brings about (a TEARDOWN) is recorded after it.
      const char* track = byeTrack == &video ? "video" : "audio";
      record_->Write(JsonLine().Str("kind", "bye_sent").Int("conn", conn_).Str("track", track));
      // The timestamp is now on the track's clock; for example, 2.0 s on video gives 180000.
      ok = (*byeTrack)->SendBye(static_cast<uint32_t>(now * (*byeTrack)->ClockRate()));
      *byeSent = true;
      // Unless sendAfterBye is set, the track pointer is cleared, so no more media or reports go
      // out on it.
      if (!options_.sendAfterBye) *byeTrack = nullptr;
      continue;
    }
    if (video) {
      // Picture n is due at n/fps seconds. More than 1 s behind, the count jumps ahead: at now 5.0
      // with picture 100 due at 3.33, pictures becomes 150 at 30 fps.
      double due = static_cast<double>(pictures) / options_.fps;
      if (now - due > kMaxLagSec) pictures = static_cast<int64_t>(now * options_.fps);
      due = static_cast<double>(pictures) / options_.fps;
      const int wantWidth = g_videoWidth.load(), wantHeight = g_videoHeight.load();
      // The size changes only when a picture is due. The picture count goes on, so timestamps
      // continue, and a failed open ends the stream.
      if (due <= now && wantWidth > 0 && wantHeight > 0 && (wantWidth != width || wantHeight != height)) {
        // A new size: a new encoder, whose first picture is a key frame with the new SPS.
        width = wantWidth;
        height = wantHeight;
        h264 = std::make_unique<H264Source>();
        if (!h264->Open(width, height, options_.fps, options_.videoBitrate, &error, options_.pictureStyle)) {
          ok = false;
          continue;
        }
      }
      // While paused the count still advances, so the timestamps after resuming show the gap.
      if (due <= now && g_videoPaused.load()) {
        ++pictures;  // the clock goes on; nothing is sent
        continue;
      }
      if (due <= now) {
        // For example, picture 45 at 30 fps gets 45 * 90000 / 30 = 135000.
        const uint32_t ts = static_cast<uint32_t>(pictures * kVideoClock / options_.fps);
        ok = h264->EncodeNext(&nals, &error, options_.stampPictures ? pictures : -1, g_screen.load());
        // The send time of a picture is when its first packet goes out.
        const int64_t sendUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
        if (options_.endlessFragmentAfter >= 0 && pictures >= options_.endlessFragmentAfter) {
          // A hostile device: every later picture's bytes continue one picture that never ends.
          const bool first = endlessTs < 0;
          if (first) {
            endlessTs = ts;
            record_->Write(JsonLine().Str("kind", "endless_fragment").Int("conn", conn_));
          }
          // Every later picture reuses the timestamp of the first one that went this way.
          ok = ok && video->SendEndlessFragments(nals, static_cast<uint32_t>(endlessTs), first);
          ++pictures;
          continue;
        }
        // A failed encode sends nothing, because ok is tested first.
        ok = ok && video->SendH264AccessUnit(nals, ts);
        if (ok && dump) {
          static const uint8_t kStartCode[4] = {0, 0, 0, 1};
          for (const NalUnit& nal : nals) {
            std::fwrite(kStartCode, 1, sizeof kStartCode, dump);
            std::fwrite(nal.data(), 1, nal.size(), dump);
          }
          std::fflush(dump);
        }
        if (ok && options_.recordPictures)
          record_->Write(JsonLine()
                             .Str("kind", "picture_sent")
                             .Int("conn", conn_)
                             .Int("n", pictures)
                             .Int("width", width)
                             .Int("height", height)
                             .Int("rtp", static_cast<uint32_t>(video->FirstTimestamp() + ts))
                             .Int("us", sendUs));
        ++pictures;
        continue;
      }
      // When no picture is due yet, the wake time is brought forward to that picture's due time if
      // it comes sooner.
      nextDue = std::min(nextDue, due);
    }
    if (audio) {
      // For example, 1024 samples at 48000 Hz make a frame last about 21.33 ms.
      const double frameSec = static_cast<double>(aac.FrameSamples()) / options_.audioRate;
      double due = static_cast<double>(audioFrames) * frameSec;
      if (now - due > kMaxLagSec) audioFrames = static_cast<int64_t>(now / frameSec);
      due = static_cast<double>(audioFrames) * frameSec;
      if (due <= now) {
        // One encoder input can yield zero or more AAC frames. Their timestamps count the packets
        // actually sent, so the third packet of 1024 samples gets 2048.
        ok = aac.EncodeNext(&aacFrames, &error);
        for (size_t i = 0; ok && i < aacFrames.size(); ++i) {
          const uint32_t ts = static_cast<uint32_t>(audioPackets * aac.FrameSamples());
          ok = audio->SendAacFrame(aacFrames[i], ts);
          ++audioPackets;
        }
        ++audioFrames;
        continue;
      }
      nextDue = std::min(nextDue, due);
    }
    // Reports go out once a second for each live track, but only on a pass where no media was due,
    // because media sends continue the loop before this point.
    if (now >= nextReport) {
      for (RtpTrack* t : {video, audio, command})
        if (t) ok = ok && t->SendSenderReport(static_cast<uint32_t>(now * t->ClockRate()));
      nextReport = now + 1.0;
    }
    std::deque<std::vector<uint8_t>> due;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) break;
      // Commands are held until 0.5 s into the stream, and the sleep is shortened to end then.
      if (now >= kCommandDelaySec) due.swap(commands_);
      else if (!commands_.empty()) nextDue = std::min(nextDue, kCommandDelaySec);
    }
    for (const std::vector<uint8_t>& payload : due) {
      // Without a command track, the commands taken from the queue are dropped unrecorded.
      if (!command) break;
      ok = ok && command->SendPacket(payload.data(), payload.size(),
                                     static_cast<uint32_t>(now * kCommandClock), true);
      record_->Write(JsonLine()
                         .Str("kind", "zvcmd_sent")
                         .Int("conn", conn_)
                         .Str("hex", HexOf(payload.data(), payload.size())));
    }
    // After sending commands, the loop starts a new pass at once without sleeping.
    if (!due.empty()) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto wakeAt = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(std::min(nextDue, nextReport)));
    const bool commandsAllowed = now >= kCommandDelaySec;
    // Before 0.5 s, queued commands do not end the wait; the wake time already covers that moment.
    wake_.wait_until(lock, wakeAt,
                     [&] { return stop_ || (commandsAllowed && !commands_.empty()); });
    if (stop_) break;
  }
  if (dump) std::fclose(dump);
  // Only a failure is recorded; a plain Stop writes no stream_end.
  if (!ok) {
    failed_ = true;
    record_->Write(JsonLine()
                       .Str("kind", "stream_end")
                       .Int("conn", conn_)
                       .Str("reason", error.empty() ? "send failed" : error));
  }
}
