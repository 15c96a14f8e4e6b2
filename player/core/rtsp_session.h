// One RTSP session of the RTSP module: the client, its media session and a sink per set-up
// subsession, and the answer handlers that take it from DESCRIBE through SETUP to PLAY, hand
// each received frame to the video, audio or command module, and tear it down. Everything here
// runs on the RTSP thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "rtsp/media_session.h"
#include "rtsp/rtsp_client.h"
#include "rtsp/task_scheduler.h"

// The receive buffer of a sink: the codec prefix ends at byte 7, the frame starts at byte 8.
constexpr size_t kSinkPrefixRoom = 8;
constexpr size_t kSinkFrameCapacity = 1048576;
// The receive buffer asked for on each RTP socket.
constexpr int kRtpReceiveBuffer = 2097152;
// Longest "sprop-parameter-sets" text handed to the video decoder.
constexpr size_t kMaxSpropText = 8192;

// What a set-up subsession's frames are for; frames go by the subsession they arrived on.
enum class SinkRole { kVideo, kAudio, kCommand, kOther };

class DummySink {
 public:
  DummySink(zvrtsp::MediaSubsession* subsession, const std::string& streamId, SinkRole role, int channel);
  ~DummySink();
  DummySink(const DummySink&) = delete;
  DummySink& operator=(const DummySink&) = delete;

  bool Ok() const { return buffer_ != nullptr; }
  uint8_t* Buffer() { return buffer_; }
  zvrtsp::MediaSubsession* Subsession() { return subsession_; }
  SinkRole Role() const { return role_; }
  int Channel() const { return channel_; }
  bool firstFrame = false;  // set by the first frame

 private:
  uint8_t* buffer_;
  zvrtsp::MediaSubsession* subsession_;
  std::string streamId_;
  SinkRole role_;
  int channel_;
};

class StreamClientState {
 public:
  explicit StreamClientState(zvrtsp::BasicTaskScheduler& scheduler) : scheduler_(scheduler) {}
  // Stops the sinks, cancels the duration timer and closes the media session.
  virtual ~StreamClientState();
  StreamClientState(const StreamClientState&) = delete;
  StreamClientState& operator=(const StreamClientState&) = delete;

  std::unique_ptr<zvrtsp::MediaSession> session;
  size_t next = 0;  // the subsession iterator: index of the next subsession to set up
  zvrtsp::MediaSubsession* subsession = nullptr;
  zvrtsp::BasicTaskScheduler::TaskToken streamTimerTask = 0;
  double duration = 0;
  std::vector<std::unique_ptr<DummySink>> sinks;

  // Closes the subsession's sink (if any); true when it had one.
  bool CloseSink(zvrtsp::MediaSubsession& subsession);
  bool AnySink() const;

 private:
  zvrtsp::BasicTaskScheduler& scheduler_;
};

class ourRTSPClient : public zvrtsp::RTSPClient {
 public:
  ourRTSPClient(zvrtsp::BasicTaskScheduler& scheduler, const std::string& url);
  ~ourRTSPClient() override;

  zvrtsp::BasicTaskScheduler& Scheduler() { return scheduler_; }
  // Expires when the client is closed.
  std::weak_ptr<bool> AliveToken() const { return alive_; }
  // "[URL:"...": ]", the start of every progress line about this client.
  std::string Tag() const;

  StreamClientState scs;

 private:
  zvrtsp::BasicTaskScheduler& scheduler_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Creates and counts the session's client, gives it the context's credentials when auth is set
// and sends DESCRIBE. The client is rtsp_state().client.
ourRTSPClient* rtsp_session_open(zvrtsp::BasicTaskScheduler& scheduler, const std::string& url);
// Closes the sinks (TEARDOWN when there were any) and the client; when no client is left the
// session is done.
void CloseStream(ourRTSPClient* client);
// Sends the USERMSG "setclarity" request with the level, while a stream is open.
void rtsp_session_send_clarity(int level);
