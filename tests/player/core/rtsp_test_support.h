// Helpers of the RTSP module's tests: a video module that records what reaches it, the audio
// queue announced by the core, and FFmpeg decoders that prove the frames are whole.
#pragma once
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "player/core/packet_queue.h"
#include "player/core/rtsp_module.h"
#include "player/core/zv_types.h"

// A video module that keeps the configurations and the first frames it is given.
class VideoRecorder {
 public:
  // A single shared instance exists because the module callbacks below are captureless lambdas and
  // can reach the recorder's state only through this accessor.
  static VideoRecorder& Instance() {
    static VideoRecorder recorder;
    return recorder;
  }
  struct Config {
    int channel;
    std::string codec;
    int payloadFormat;
    bool hasSprop;
    std::string sprop;
  };
  struct Frame {
    int channel;
    std::vector<uint8_t> bytes;
    int marker;
  };
  // Frames past this many are counted in frameCount_ but not stored, which bounds memory on long
  // streams.
  static constexpr size_t kKeptFrames = 400;

  // Call this before each test. configResult sets what every later media-init ioctl returns, so a
  // test can make configuration fail.
  void Reset(int configResult = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    configs_.clear();
    frames_.clear();
    frameCount_ = 0;
    inits_ = deinits_ = 0;
    configResult_ = configResult;
  }
  // Installs the recorder as the RTSP module's video module.
  void Install() {
    zv_module record{};
    record.init = [](void*) {
      std::lock_guard<std::mutex> lock(Instance().mutex_);
      ++Instance().inits_;
      return 0;
    };
    // The block ends the lock before the close event is raised, so the recorder's mutex is not
    // held while the event recorder runs.
    record.deinit = [](void*) {
      {
        std::lock_guard<std::mutex> lock(Instance().mutex_);
        ++Instance().deinits_;
      }
      // As the video path does: the host hears the close.
      EventRecorder::Callback(ZV_EVENT_VIDEO_CLOSE, nullptr, 0);
      return 0;
    };
    record.ioctl = [](int cmd, void* data, int len) { return Instance().Ioctl(cmd, data, len); };
    rtsp_set_video_module(&record);
  }
  std::vector<Config> Configs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return configs_;
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameCount_;
  }
  int Deinits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deinits_;
  }

 private:
  // Commands are accepted only when len equals the size of the expected struct. A null codec name
  // or sprop is stored as an empty string, and hasSprop keeps null apart from empty. Any other
  // command or size returns -1.
  int Ioctl(int cmd, void* data, int len) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cmd == ZV_IOCTL_MEDIA_INIT && len == static_cast<int>(sizeof(ZvMediaConfig))) {
      const auto* c = static_cast<const ZvMediaConfig*>(data);
      configs_.push_back({c->channel, c->codec_name ? c->codec_name : "", c->payload_format,
                          c->sprop_parameter_sets != nullptr,
                          c->sprop_parameter_sets ? c->sprop_parameter_sets : ""});
      return configResult_;
    }
    if (cmd == ZV_IOCTL_MEDIA_DATA && len == static_cast<int>(sizeof(ZvMediaFrame))) {
      const auto* f = static_cast<const ZvMediaFrame*>(data);
      ++frameCount_;
      if (frames_.size() < kKeptFrames) frames_.push_back({f->channel, {f->data, f->data + f->size}, f->marker});
      return 0;
    }
    return -1;
  }
  std::mutex mutex_;
  std::vector<Config> configs_;
  std::vector<Frame> frames_;
  size_t frameCount_ = 0;
  int inits_ = 0, deinits_ = 0;
  int configResult_ = 0;
};

// The host callback of the tests: records every event, remembers the audio open event and
// answers it with `audioAnswer`.
struct AudioOpenSeen {
  // These function-local statics are shared by every test and must be reset by each test that
  // depends on them. Answer and Queue are atomics because the callback thread writes them while
  // the test thread reads them.
  static std::atomic<int>& Answer() {
    static std::atomic<int> answer{0};
    return answer;
  }
  static std::atomic<PacketQueue*>& Queue() {
    static std::atomic<PacketQueue*> queue{nullptr};
    return queue;
  }
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static ZvAudioOpenEvent& Last() {
    static ZvAudioOpenEvent last{};
    return last;
  }
  static std::string& Codec() {
    static std::string codec;
    return codec;
  }
};

// Only a well-formed audio-open event, meaning non-null data of the exact struct size, is
// remembered. Its reply is Answer() instead of the event recorder's return value. Every other
// event is forwarded unchanged.
inline int TestCallback(int event, const void* data, int size) {
  if (event == ZV_EVENT_AUDIO_OPEN && data != nullptr && size == static_cast<int>(sizeof(ZvAudioOpenEvent))) {
    const auto* open = static_cast<const ZvAudioOpenEvent*>(data);
    {
      std::lock_guard<std::mutex> lock(AudioOpenSeen::Mutex());
      AudioOpenSeen::Last() = *open;
      // The codec name is copied into a string so the test does not depend on how long the event's
      // pointer stays valid.
      AudioOpenSeen::Codec() = open->codec_name ? open->codec_name : "";
    }
    AudioOpenSeen::Queue() = open->queue;
    EventRecorder::Callback(event, data, size);
    return AudioOpenSeen::Answer().load();
  }
  return EventRecorder::Callback(event, data, size);
}

// Counts of one status pair.
inline int CountStatus(int state, int detail) {
  int n = 0;
  for (const auto& s : EventRecorder::Instance().Statuses(ZV_EVENT_RTSP_STATUS))
    if (s.first == state && s.second == detail) ++n;
  return n;
}

// Waits until `count` status pairs {state, detail} were raised.
inline bool WaitForStatusCount(int state, int detail, int count, int seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (CountStatus(state, detail) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Decodes Annex B H.264 units until a picture comes out; its size in *width, *height.
inline bool DecodeH264Picture(const std::vector<VideoRecorder::Frame>& frames, int* width, int* height) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool got = false;
  // Each recorded frame goes in as its own packet, and decoding stops at the first picture. EAGAIN
  // on send still falls through to a receive, while other send errors skip that frame. The three
  // frees run on every path.
  if (ctx != nullptr && packet != nullptr && frame != nullptr && avcodec_open2(ctx, codec, nullptr) == 0) {
    for (const auto& f : frames) {
      if (got) break;
      if (av_new_packet(packet, static_cast<int>(f.bytes.size())) < 0) break;
      std::copy(f.bytes.begin(), f.bytes.end(), packet->data);
      int sent = avcodec_send_packet(ctx, packet);
      av_packet_unref(packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
      if (avcodec_receive_frame(ctx, frame) == 0) {
        *width = frame->width;
        *height = frame->height;
        got = true;
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return got;
}

// Takes the AAC packets waiting in the queue (without blocking).
inline std::vector<std::vector<uint8_t>> DrainAudioQueue(PacketQueue* queue) {
  std::vector<std::vector<uint8_t>> out;
  AVPacket* packet = av_packet_alloc();
  // A get that does not return 1 ends the loop, and 100000 packets caps it so a refilling queue
  // cannot keep it running forever.
  for (int i = 0; i < 100000 && packet != nullptr && packet_queue_get(queue, packet, 0) == 1; ++i) {
    out.emplace_back(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return out;
}

// Decodes ADTS frames; the number of decoded frames, with the stream's rate and channels.
inline int DecodeAdts(const std::vector<std::vector<uint8_t>>& packets, int* rate, int* channels) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) return 0;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int decoded = 0;
  // Send failures skip the packet. Every frame ready after a send is received, and rate and
  // channels come from the last decoded frame, so they stay untouched when the result is 0.
  if (ctx != nullptr && packet != nullptr && frame != nullptr && avcodec_open2(ctx, codec, nullptr) == 0) {
    for (const auto& p : packets) {
      if (av_new_packet(packet, static_cast<int>(p.size())) < 0) break;
      std::copy(p.begin(), p.end(), packet->data);
      int sent = avcodec_send_packet(ctx, packet);
      av_packet_unref(packet);
      if (sent < 0) continue;
      while (avcodec_receive_frame(ctx, frame) == 0) {
        ++decoded;
        *rate = frame->sample_rate;
        *channels = frame->ch_layout.nb_channels;
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return decoded;
}
