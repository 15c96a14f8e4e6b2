/*
 * Drives one RTSP session on the RTSP thread's scheduler as a chain of asynchronous requests.
 * DESCRIBE's answer builds the MediaSession from the SDP. SendNextSetup then sends one SETUP at a
 * time and is called again from every SETUP answer or skip; once every subsession has been tried,
 * a PLAY starts the streams, the QoS reports and the link test. Each set-up subsession gets a
 * DummySink whose buffer keeps room in front of the frame for a start code or ADTS header, and
 * OnFrame hands each frame with that prefix to the video, audio or command module. CloseStream
 * tears the session down, deletes the client and, once the last client is gone, sets sessionDone.
 */
#include "player/core/rtsp_session.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "player/core/codec_table.h"
#include "player/core/core_log.h"
#include "player/core/core_state.h"
#include "player/core/link_test.h"
#include "player/core/qos_report.h"
#include "player/core/rtsp_session_media.h"
#include "player/core/rtsp_session_state.h"
#include "player/core/text_split.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

using zvrtsp::FrameInfo;
using zvrtsp::MediaSession;
using zvrtsp::MediaSubsession;

namespace {
constexpr int kMaxAudioRate = 384000;
constexpr int kMaxAudioChannels = 8;
// Play ranges of this many seconds or more get no stream timer.
constexpr double kMaxDurationSeconds = 1e7;

void RaiseRtspStatus(int state, int detail) { raise_status_event(nullptr, ZV_EVENT_RTSP_STATUS, state, detail); }

// "video/H264": how progress lines name a subsession.
std::string Name(const MediaSubsession& subsession) { return subsession.MediumName() + "/" + subsession.CodecName(); }

bool IsStartCodeCodec(const std::string& codec) { return codec == "H264" || codec == "H265"; }

// Bytes of codec prefix in front of each frame of a subsession with this codec.
size_t PrefixLength(const std::string& codec) {
  // Matches the 4-byte start code that OnSetupAnswer writes once into the sink's prefix room.
  if (IsStartCodeCodec(codec)) return 4;
  if (codec == "MPEG4-GENERIC") return kAdtsHeaderSize;
  return 0;
}

void SetStreamOpen(bool open) {
  RtspModuleState& st = rtsp_state();
  // Under the lock because the clarity ioctl reads streamOpen from other threads.
  std::lock_guard<std::mutex> guard(st.lock);
  st.streamOpen = open;
}

void SendNextSetup(ourRTSPClient* client);

// Ends a session that cannot play, as a failed DESCRIBE does: the error event tells the player.
void FailSession(ourRTSPClient* client) {
  // CloseStream deletes the client, so nothing below touches it.
  CloseStream(client);
  {
    RtspModuleState& st = rtsp_state();
    std::lock_guard<std::mutex> guard(st.lock);
    // Recorded under the lock so that RtspThread, reading it after the session, raises no
    // end-of-stream status on top of this error.
    st.lastFailure = -2;
  }
  RaiseRtspStatus(-1, -2);
}

void continueAfterDESCRIBE(ourRTSPClient* client, int resultCode, const std::string& resultText) {
  // Reason 1 is a refused DESCRIBE, 2 is SDP that no session can be built from, and 3 is SDP
  // without media lines; each one ends the session through FailSession.
  int reason = 0;
  std::string why = resultText;
  if (resultCode != 0) {
    core_log("%sFailed to get a SDP description: %s\n", client->Tag().c_str(), resultText.c_str());
    reason = 1;
  } else {
    core_log("%sGot a SDP description:%s\n", client->Tag().c_str(), resultText.c_str());
    std::string error;
    client->scs.session = MediaSession::CreateNew(client->Scheduler(), resultText, &error);
    if (!client->scs.session) {
      core_log("%sFailed to create a MediaSession object from the SDP description: %s\n", client->Tag().c_str(),
               error.c_str());
      reason = 2;
      why = error;
    } else if (client->scs.session->SubsessionCount() == 0) {
      core_log("%sThis session has no media subsessions (i.e., \"m=\" lines)\n", client->Tag().c_str());
      reason = 3;
      why = "no media subsessions";
    } else {
      // The SETUP chain starts at the first subsession.
      client->scs.next = 0;
      SendNextSetup(client);
      return;
    }
  }
  core_log("continueAfterDESCRIBE error:%d %s\n", reason, why.c_str());
  FailSession(client);
}

void OnFrame(DummySink* sink, const FrameInfo& frame) {
  RtspModuleState& st = rtsp_state();
  // Once per sink: the first frame of each subsession raises state 2.
  if (!sink->firstFrame) {
    sink->firstFrame = true;
    RaiseRtspStatus(2, 0);
  }
  // Seconds are cut to 32 bits for the modules' time type.
  ZvPresentationTime pts{static_cast<int32_t>(frame.presentationTime.sec), frame.presentationTime.usec};
  uint8_t* buffer = sink->Buffer();
  const int size = static_cast<int>(frame.size);
  ZvMediaFrame media{};
  media.pts = &pts;
  switch (sink->Role()) {
    case SinkRole::kVideo: {
      const size_t prefix = PrefixLength(sink->Subsession()->CodecName());
      media.channel = sink->Channel();
      // The pointer steps back over the prefix so the start code sits before the frame: an H264
      // frame of 1000 bytes goes out as 1004 bytes. Video codecs without a start code go out
      // unchanged.
      media.data = buffer + kSinkPrefixRoom - prefix;
      media.size = size + static_cast<int>(prefix);
      media.marker = frame.marker ? 1 : 0;
      if (st.video.ioctl != nullptr) st.video.ioctl(ZV_IOCTL_MEDIA_DATA, &media, static_cast<int>(sizeof media));
      break;
    }
    case SinkRole::kAudio: {
      zv_context* context = core_current_context();
      // Completes the ADTS header in the prefix room with this frame's length and the stream's
      // channel count, or 1 when there is no context; a frame the header cannot describe is
      // dropped.
      if (!rtsp_adts_finish(buffer, frame.size, context != nullptr ? context->audio_channels : 1)) {
        core_log("AAC frame of %d bytes does not fit an ADTS header, dropped\n", size);
        break;
      }
      media.data = buffer + kSinkPrefixRoom - kAdtsHeaderSize;
      media.size = size + static_cast<int>(kAdtsHeaderSize);
      if (st.audio.ioctl != nullptr) st.audio.ioctl(ZV_IOCTL_MEDIA_DATA, &media, static_cast<int>(sizeof media));
      break;
    }
    case SinkRole::kCommand:
      media.data = buffer + kSinkPrefixRoom;
      media.size = size;
      if (st.command.ioctl != nullptr) st.command.ioctl(ZV_IOCTL_MEDIA_DATA, &media, static_cast<int>(sizeof media));
      break;
    // Subsessions with no role, such as non-AAC audio or unknown media, are received but their
    // frames are dropped.
    case SinkRole::kOther:
      break;
  }
}

void OnSubsessionEnded(ourRTSPClient* client, MediaSubsession* subsession) {
  client->scs.CloseSink(*subsession);
  // When this was the last sink, the whole stream and its client are closed.
  if (!client->scs.AnySink()) CloseStream(client);
}

// The device ended one stream. Without its picture a session has nothing to show: a BYE for a
// video stream ends the session as a lost connection does; any other stream ends alone (the
// session goes on without sound, as when the audio cannot be opened).
void OnRtcpBye(ourRTSPClient* client, MediaSubsession* subsession) {
  core_log("%sReceived RTCP \"BYE\" on \"%s\" subsession\n", client->Tag().c_str(), Name(*subsession).c_str());
  if (subsession->MediumName() == "video") CloseStream(client);
  else OnSubsessionEnded(client, subsession);
}

void OnStreamTimer(ourRTSPClient* client) {
  // The task has run, so its token is cleared before CloseStream destroys the client state, whose
  // destructor unschedules streamTimerTask.
  client->scs.streamTimerTask = 0;
  CloseStream(client);
}

void OnSetupAnswer(ourRTSPClient* client, MediaSubsession* subsession, SinkRole role, int channel, int resultCode,
                   const std::string& resultText) {
  RtspModuleState& st = rtsp_state();
  const std::string tag = client->Tag();
  const std::string name = Name(*subsession);
  if (resultCode != 0) {
    core_log("%sFailed to set up the \"%s\" subsession: %s\n", tag.c_str(), name.c_str(), resultText.c_str());
    // A failed SETUP moves on to the next subsession; the session still plays if another one gets
    // a sink.
    SendNextSetup(client);
    return;
  }
  const unsigned port = subsession->ClientPortNum();
  core_log("%sSet up the \"%s\" subsession (client ports %u-%u)\n", tag.c_str(), name.c_str(), port, port + 1);
  std::unique_ptr<DummySink> sink(new DummySink(subsession, client->Url(), role, channel));
  if (!sink->Ok()) {
    core_log("%sFailed to create a data sink for the \"%s\" subsession: cannot allocate its buffer\n", tag.c_str(),
             name.c_str());
    SendNextSetup(client);
    return;
  }
  // The first sink marks the session as streaming and lets clarity requests through.
  st.streaming = 1;
  SetStreamOpen(true);
  const std::string& codec = subsession->CodecName();
  uint8_t* buffer = sink->Buffer();
  if (IsStartCodeCodec(codec)) {
    st.videoPrefixLength = 4;
    // Written only once: the library writes frames only from kSinkPrefixRoom on, so these bytes
    // stay in front of every frame.
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    memcpy(buffer + kSinkPrefixRoom - 4, kStartCode, 4);
  } else if (codec == "MPEG4-GENERIC") {
    st.audioPrefixLength = static_cast<int32_t>(kAdtsHeaderSize);
    zv_context* context = core_current_context();
    // Writes the fixed part of the ADTS header with the rate ConfigureAudio stored, or 0 without a
    // context; OnFrame completes the header for each frame.
    rtsp_adts_start(buffer, context != nullptr ? context->audio_samplerate : 0);
  }
  core_log("%sCreated a data sink for the \"%s\" subsession\n", tag.c_str(), name.c_str());
  DummySink* raw = sink.get();
  // The sink list owns the sink; subsession->sink keeps the raw pointer that CloseSink uses to
  // find it again.
  client->scs.sinks.push_back(std::move(sink));
  subsession->sink = raw;
  subsession->misc = client;
  // The frame callback captures the raw sink, which stays valid because CloseSink stops receiving
  // before it frees the sink.
  subsession->StartReceiving(
      buffer + kSinkPrefixRoom, kSinkFrameCapacity,
      [raw](const FrameInfo& frame) { OnFrame(raw, frame); },
      [client, subsession] { OnSubsessionEnded(client, subsession); });
  if (subsession->RtcpInstance() != nullptr) {
    subsession->RtcpInstance()->SetByeHandler([client, subsession] { OnRtcpBye(client, subsession); });
  }
  // Over the RTSP connection there is no socket of the stream's own to raise.
  if (subsession->RtpSource() != nullptr && !subsession->StreamingOverTcp()) {
    core_log("Receiver buffer increased to %d\n", subsession->IncreaseReceiveBufferTo(kRtpReceiveBuffer));
  }
  // Detail 1 reports a video stream that is set up.
  if (subsession->MediumName() == "video") RaiseRtspStatus(1, 1);
  SendNextSetup(client);
}

void OnPlayAnswer(ourRTSPClient* client, int resultCode, const std::string& resultText) {
  StreamClientState& scs = client->scs;
  if (resultCode != 0) {
    core_log("%sFailed to start playing session: %s\n", client->Tag().c_str(), resultText.c_str());
    CloseStream(client);
    return;
  }
  std::string line = client->Tag() + "Started playing session";
  // A bounded play range ends the stream 2 seconds after the range's end: a 60-second range
  // schedules OnStreamTimer in 62,000,000 us. A range of 0 or less, or of 1e7 seconds or more,
  // runs until it is closed.
  if (scs.duration > 0 && scs.duration < kMaxDurationSeconds) {
    const double seconds = scs.duration + 2;
    scs.streamTimerTask = client->Scheduler().ScheduleDelayedTask(static_cast<int64_t>(seconds * 1000000),
                                                                  [client] { OnStreamTimer(client); });
    char text[64];
    snprintf(text, sizeof text, " (for up to %f seconds)", scs.duration);
    line += text;
  }
  core_log("%s...\n", line.c_str());
  // Reports run only when ConfigureVideo added a video source.
  if (qos_report_source_count() > 0) qos_report_start();
  zv_context* context = core_current_context();
  if (context != nullptr && context->live_check_timer > 0) link_test_start(client);
  RaiseRtspStatus(1, 2);
}

// Prepares a video subsession: the next video channel and its decoder. False when the decoder
// could not be opened (the session then ends).
bool ConfigureVideo(ourRTSPClient* client, MediaSubsession* subsession, int* channel) {
  RtspModuleState& st = rtsp_state();
  const std::string& codec = subsession->CodecName();
  st.videoPayloadFormat = subsession->RtpPayloadFormat();
  st.videoCodecName = codec;
  // The subsession's alive token lets the reports skip this source once the subsession is
  // destroyed.
  qos_report_add_source(codec.c_str(), subsession->RtpSource(), subsession->AliveToken());
  *channel = st.videoChannelCount++;
  std::string sprop;
  const char* spropText = nullptr;
  // Only H264 passes parameter sets; an absent or oversized attribute gives an empty text, while
  // other codecs get NULL.
  if (ga_lookup_codec_id(codec.c_str()) == AV_CODEC_ID_H264) {
    if (const std::string* attribute = subsession->Attribute("sprop-parameter-sets")) {
      if (attribute->size() <= kMaxSpropText) {
        sprop = *attribute;
      } else {
        core_log("sprop-parameter-sets of %zu bytes ignored\n", attribute->size());
      }
    }
    spropText = sprop.c_str();
  }
  ZvMediaConfig config{};
  config.channel = *channel;
  config.codec_name = codec.c_str();
  config.payload_format = subsession->RtpPayloadFormat();
  config.sprop_parameter_sets = spropText;
  if (st.video.ioctl != nullptr &&
      st.video.ioctl(ZV_IOCTL_MEDIA_INIT, &config, static_cast<int>(sizeof config)) >= 0) {
    return true;
  }
  // The failure ends the session; false tells SendNextSetup to send nothing more, since
  // CloseStream has deleted the client.
  RaiseRtspStatus(-1, -3);
  core_log("cannot initialize video decoder(%d)\n", *channel);
  st.sessionDone = true;
  CloseStream(client);
  return false;
}

// Prepares the AAC subsession: sample rate and channels from its rtpmap line, then the audio
// queue. A refusal leaves the session going without sound.
void ConfigureAudio(MediaSubsession* subsession) {
  RtspModuleState& st = rtsp_state();
  std::vector<std::string> lines;
  SplitAtAny(subsession->SavedSdpLines(), "\n", lines);
  for (const std::string& line : lines) core_log("str:%s\n", line.c_str());
  const uint32_t rate = subsession->RtpTimestampFrequency();
  const uint32_t channels = subsession->NumChannels();
  bool opened = false;
  // Rejects a zero rate or one above 384000 Hz, zero channels or more than 8, and channel counts
  // without an ADTS channel configuration.
  if (rate == 0 || rate > kMaxAudioRate || channels == 0 || channels > kMaxAudioChannels ||
      rtsp_adts_channel_configuration(static_cast<int>(channels)) < 0) {
    core_log("audio format %u Hz, %u channels not usable\n", rate, channels);
  } else {
    // Stored in the context, where the ADTS header code reads them for the sink and for every
    // frame.
    if (zv_context* context = core_current_context()) {
      context->audio_samplerate = static_cast<int32_t>(rate);
      context->audio_channels = static_cast<int32_t>(channels);
    }
    ZvMediaConfig config{};
    config.channel = 0;
    config.codec_name = subsession->CodecName().c_str();
    config.payload_format = subsession->RtpPayloadFormat();
    opened = st.audio.ioctl != nullptr &&
             st.audio.ioctl(ZV_IOCTL_MEDIA_INIT, &config, static_cast<int>(sizeof config)) >= 0;
  }
  // The caller still gives the subsession the audio role, so its SETUP goes out either way.
  if (!opened) {
    core_log("cannot initialize video audio(%d)\n", 0);
    RaiseRtspStatus(-1, -4);
  }
}

void SendNextSetup(ourRTSPClient* client) {
  RtspModuleState& st = rtsp_state();
  StreamClientState& scs = client->scs;
  zv_context* context = core_current_context();
  for (;;) {
    if (scs.next >= scs.session->SubsessionCount()) {
      scs.subsession = nullptr;
      if (!scs.AnySink()) {
        // Without a subsession there is nothing to play: a PLAY would start nothing.
        core_log("%sNo subsession could be set up\n", client->Tag().c_str());
        FailSession(client);
        return;
      }
      // The PLAY answer uses this value to decide on a stream timer.
      scs.duration = scs.session->PlayEndTime() - scs.session->PlayStartTime();
      client->SendPlay(*scs.session, [client](int code, const std::string& text) { OnPlayAnswer(client, code, text); });
      return;
    }
    // next advances before the SETUP, so the call from the answer resumes with the following
    // subsession.
    MediaSubsession* subsession = &scs.session->Subsession(scs.next++);
    scs.subsession = subsession;
    const std::string tag = client->Tag();
    const std::string name = Name(*subsession);
    std::string error;
    if (!subsession->Initiate(&error)) {
      core_log("%sFailed to initiate the \"%s\" subsession: %s\n", tag.c_str(), name.c_str(), error.c_str());
      continue;
    }
    SinkRole role = SinkRole::kOther;
    int channel = 0;
    const std::string& medium = subsession->MediumName();
    if (medium == "video") {
      // At most two video subsessions, which become channels 0 and 1; any more are skipped without
      // a SETUP.
      if (st.videoChannelCount >= 2) {
        core_log("%sIgnored the \"%s\" subsession: two video subsessions are played at most\n", tag.c_str(),
                 name.c_str());
        continue;
      }
      if (!ConfigureVideo(client, subsession, &channel)) return;
      role = SinkRole::kVideo;
    } else if (medium == "audio") {
      st.audioPayloadFormat = subsession->RtpPayloadFormat();
      st.audioCodecName = subsession->CodecName();
      // Only AAC audio gets a sink role; other audio is still set up, but as kOther.
      if (ga_lookup_codec_id(subsession->CodecName().c_str()) == AV_CODEC_ID_AAC) {
        if (st.audioConfigured) {
          core_log("%sIgnored the \"%s\" subsession: one audio subsession is played at most\n", tag.c_str(),
                   name.c_str());
          continue;
        }
        st.audioConfigured = true;
        ConfigureAudio(subsession);
        role = SinkRole::kAudio;
      }
    } else if (medium == "zvcmd") {
      st.commandPayloadFormat = subsession->RtpPayloadFormat();
      core_log("zvcmd fmt (%d)\n", st.commandPayloadFormat);
      role = SinkRole::kCommand;
    }
    const unsigned port = subsession->ClientPortNum();
    core_log("%sInitiated the \"%s\" subsession (client ports %u-%u)\n", tag.c_str(), name.c_str(), port, port + 1);
    // A copy: the host may set a new playarg while the session runs.
    std::string playarg;
    const bool havePlayarg = core_option_text(&zv_context::playarg, &playarg);
    // The SETUP body is built from the playarg, if any, and the link-test period.
    const std::string body = rtsp_setup_body(havePlayarg ? playarg.c_str() : nullptr,
                                             context != nullptr ? context->live_check_timer : 0);
    // rtsp_over_tcp asks for the streams over the RTSP connection.
    const bool overTcp = context != nullptr && context->rtsp_over_tcp != 0;
    client->SendSetup(*subsession, body, overTcp,
                      [client, subsession, role, channel](int code, const std::string& text) {
                        OnSetupAnswer(client, subsession, role, channel, code, text);
                      });
    // One SETUP at a time: its answer calls SendNextSetup again.
    return;
  }
}

void OnClarityAnswer(ourRTSPClient*, int resultCode, const std::string& resultText) {
  core_log("=============> %s\n", resultText.c_str());
  // State 4 carries the clarity answer: detail 1 when the device accepted it and 0 otherwise.
  if (resultCode == 0) {
    core_log("setClarity Success\n");
    RaiseRtspStatus(4, 1);
  } else {
    core_log("setClarity False\n");
    RaiseRtspStatus(4, 0);
  }
}
}  // namespace

DummySink::DummySink(MediaSubsession* subsession, const std::string& streamId, SinkRole role, int channel)
    : buffer_(new (std::nothrow) uint8_t[kSinkPrefixRoom + kSinkFrameCapacity]),
      subsession_(subsession),
      streamId_(streamId),
      role_(role),
      channel_(channel) {
  // Only the prefix room is zeroed; the frame bytes are written by the library.
  if (buffer_ != nullptr) memset(buffer_, 0, kSinkPrefixRoom);
}

DummySink::~DummySink() { delete[] buffer_; }

StreamClientState::~StreamClientState() {
  // Cancels the stream timer, whose task captures the client, before the client is gone.
  scheduler_.UnscheduleDelayedTask(streamTimerTask);
  if (session) {
    // Sinks are closed while the session still exists, so each subsession stops receiving before
    // its sink is freed.
    for (const auto& subsession : session->Subsessions()) CloseSink(*subsession);
  }
  session.reset();
  sinks.clear();
}

bool StreamClientState::CloseSink(MediaSubsession& subsession) {
  // False for a subsession that never got a sink, which lets CloseStream send a TEARDOWN only when
  // something was set up.
  if (subsession.sink == nullptr) return false;
  // Stopped first so no frame reaches the sink after it is freed; the BYE handler, which holds the
  // client, is cleared as well.
  subsession.StopReceiving();
  if (subsession.RtcpInstance() != nullptr) subsession.RtcpInstance()->SetByeHandler(nullptr);
  for (size_t i = 0; i < sinks.size(); ++i) {
    if (sinks[i].get() == subsession.sink) {
      sinks.erase(sinks.begin() + static_cast<long>(i));
      break;
    }
  }
  subsession.sink = nullptr;
  return true;
}

bool StreamClientState::AnySink() const {
  if (!session) return false;
  for (const auto& subsession : session->Subsessions())
    if (subsession->sink != nullptr) return true;
  return false;
}

ourRTSPClient::ourRTSPClient(zvrtsp::BasicTaskScheduler& scheduler, const std::string& url)
    : zvrtsp::RTSPClient(scheduler, url, "desktop"), scs(scheduler), scheduler_(scheduler) {}

ourRTSPClient::~ourRTSPClient() { *alive_ = false; }

std::string ourRTSPClient::Tag() const { return "[URL:\"" + Url() + "\"]: "; }

ourRTSPClient* rtsp_session_open(zvrtsp::BasicTaskScheduler& scheduler, const std::string& url) {
  RtspModuleState& st = rtsp_state();
  auto* client = new ourRTSPClient(scheduler, url);
  st.client = client;
  ++st.clientCount;
  zv_context* context = core_current_context();
  std::string user, pass;
  // Credentials are set only when auth is on and both user and pass are available.
  if (context != nullptr && context->auth && core_option_text(&zv_context::user, &user) &&
      core_option_text(&zv_context::pass, &pass)) {
    client->SetCredentials(user, pass);
  }
  // A lost connection ends a playing session as the end of its streams does; before that, the
  // failed request ends it.
  client->SetConnectionLostHandler([client] {
    if (!client->scs.AnySink()) return;
    core_log("%sthe RTSP connection was lost\n", client->Tag().c_str());
    CloseStream(client);
  });
  client->SendDescribe([client](int code, const std::string& text) { continueAfterDESCRIBE(client, code, text); });
  return client;
}

void CloseStream(ourRTSPClient* client) {
  RtspModuleState& st = rtsp_state();
  std::lock_guard<std::mutex> guard(st.moduleMutex);
  // From here on the client calls nothing back: a TEARDOWN or BYE that fails on a connection the
  // device already closed would otherwise fail a pending request into this function again.
  client->Silence();
  StreamClientState& scs = client->scs;
  bool closedAny = false;
  if (scs.session) {
    for (const auto& subsession : scs.session->Subsessions()) closedAny |= scs.CloseSink(*subsession);
    if (closedAny) client->SendTeardown(*scs.session);
  }
  core_log("Closing the stream.\n");
  SetStreamOpen(false);
  // Cleared before the delete so RunSession and clarity requests no longer reach this client.
  if (st.client == client) st.client = nullptr;
  delete client;
  // Each open counted one client; when the last one closes, sessionDone ends RunSession's stepping
  // loop.
  if (--st.clientCount <= 0) {
    st.clientCount = 0;
    st.sessionDone = true;
    core_log("rtsp thread: no more rtsp clients\n");
  }
}

void rtsp_session_send_clarity(int level) {
  RtspModuleState& st = rtsp_state();
  ourRTSPClient* client = st.client;
  // Runs on the RTSP thread from OnWake; a level that arrives with no playing session is dropped.
  if (client == nullptr || !st.streaming || !client->scs.session) return;
  char body[64];
  // Level 2 gives the body "setclarity: 2" followed by CR LF, sent as a USERMSG on the session.
  snprintf(body, sizeof body, "%s: %d\r\n", "setclarity", level);
  client->SendCustom("USERMSG", client->scs.session.get(), nullptr, body,
                     [client](int code, const std::string& text) { OnClarityAnswer(client, code, text); });
}
