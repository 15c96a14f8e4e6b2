/*
 * Runs RTSP sessions one after another on a dedicated thread. RtspThread loops over RunSession,
 * which builds a scheduler, installs the video, audio and command records and opens the session.
 * It then steps the scheduler until sessionDone is set and tears everything down. Other threads
 * reach the thread only through RtspModuleState under its lock: they set flags, post a counting
 * semaphore that the thread waits on between sessions, and fire the scheduler's event trigger to
 * wake it inside a session. Clarity levels are queued the same way and sent by OnWake.
 */
#include "player/core/rtsp_module.h"

#include <stdio.h>

#include <memory>
#include <string>

#include "player/core/audio_module.h"
#include "player/core/command_module.h"
#include "player/core/core_log.h"
#include "player/core/core_state.h"
#include "player/core/core_thread.h"
#include "player/core/link_test.h"
#include "player/core/qos_report.h"
#include "player/core/rtsp_session.h"
#include "player/core/rtsp_session_state.h"
#include "player/core/video_module.h"
#include "rtsp/log.h"

namespace {
// Passed to each SingleStep, so sessionDone is checked again between scheduler steps.
constexpr int64_t kStepUs = 1000000;
constexpr size_t kMaxWaitingClarity = 16;

std::mutex g_videoTemplateMutex;
bool g_haveVideoTemplate = false;  // under g_videoTemplateMutex
zv_module g_videoTemplate;         // under g_videoTemplateMutex

void ForwardLibraryLog(void*, int, const char* line) { core_log("%s\n", line); }

void RaiseRtspStatus(int state, int detail) { raise_status_event(nullptr, ZV_EVENT_RTSP_STATUS, state, detail); }

// The caller holds st.lock; counting lets a post made before the thread starts waiting still be
// seen.
void PostLocked(RtspModuleState& st) {
  ++st.semaphoreCount;
  st.semaphoreCond.notify_all();
}

// Runs on the RTSP thread when another thread woke the scheduler.
void OnWake() {
  RtspModuleState& st = rtsp_state();
  std::vector<int> levels;
  {
    std::lock_guard<std::mutex> guard(st.lock);
    // Takes the whole list under the lock and sends it after releasing the lock, so ioctl callers
    // never wait on a network request.
    levels.swap(st.clarityLevels);
  }
  for (int level : levels) rtsp_session_send_clarity(level);
}

void InstallMediaModules(RtspModuleState& st) {
  {
    std::lock_guard<std::mutex> guard(g_videoTemplateMutex);
    if (g_haveVideoTemplate) {
      st.video = g_videoTemplate;
    } else {
      const zv_module* video = video_module_record();
      st.video = video != nullptr ? *video : zv_module{};
    }
  }
  st.audio = zv_module{};
  audio_module_fill(&st.audio);
  st.command = zv_module{};
  command_module_fill(&st.command);
  // Each record gets the core's state in data[1], whichever source the record came from.
  for (zv_module* m : {&st.video, &st.audio, &st.command}) m->data[1] = core_state();
}

// One session: steps from the scheduler's creation to the media modules' close.
void RunSession(const std::string& url, bool first) {
  RtspModuleState& st = rtsp_state();
  std::unique_ptr<zvrtsp::BasicTaskScheduler> scheduler(new zvrtsp::BasicTaskScheduler());
  st.client = nullptr;
  st.streaming = 0;
  st.clientCount = 0;
  st.videoPayloadFormat = st.audioPayloadFormat = st.commandPayloadFormat = -1;
  st.videoCodecName.clear();
  st.audioCodecName.clear();
  st.videoPrefixLength = st.audioPrefixLength = 0;
  st.videoChannelCount = 0;
  st.audioConfigured = false;
  {
    std::lock_guard<std::mutex> guard(st.lock);
    // Published under the lock because rtsp_wake_locked, called from other threads, uses the
    // scheduler and the trigger.
    st.scheduler = scheduler.get();
    st.wakeTrigger = scheduler->CreateEventTrigger(OnWake);
    st.clarityLevels.clear();
    st.streamOpen = false;
  }
  qos_report_init(scheduler.get());
  link_test_init(scheduler.get());
  InstallMediaModules(st);

  // A video module whose init fails skips the whole session, though the cleanup below still runs.
  if (st.video.init == nullptr || st.video.init(nullptr) >= 0) {
    if (st.audio.init != nullptr) st.audio.init(nullptr);
    // Detail 0 for the thread's first session and 1 for each later one.
    RaiseRtspStatus(1, first ? 0 : 1);
    rtsp_session_open(*scheduler, url);
    while (!st.sessionDone) scheduler->SingleStep(kStepUs);
    // CloseStream clears st.client, so a session the callbacks already closed is not closed twice.
    if (st.client != nullptr) CloseStream(st.client);
    st.streaming = 0;
  }

  // Both hold the scheduler, so they are stopped before it is destroyed.
  link_test_stop();
  qos_report_stop();
  {
    std::lock_guard<std::mutex> guard(st.lock);
    // Cleared before scheduler.reset(), so a wake from another thread after this point finds no
    // scheduler.
    st.scheduler = nullptr;
    st.wakeTrigger = 0;
    st.clarityLevels.clear();
    st.streamOpen = false;
  }
  for (zv_module* m : {&st.video, &st.audio, &st.command})
    if (m->deinit != nullptr) m->deinit(nullptr);
  scheduler.reset();
}

void RtspThread(const std::string& url) {
  RtspModuleState& st = rtsp_state();
  bool first = true;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(st.lock);
      if (st.stopForGood) break;
      st.restartRequested = false;
      st.endedByLinkTest = false;
      st.lastFailure = 0;
      st.sessionDone = false;
      // Posts made before this session (a reconnect that a restart already served) must not
      // start another one later.
      st.semaphoreCount = 0;
    }
    RunSession(url, first);
    first = false;
    bool restart, stopForGood, endedByLinkTest;
    int32_t lastFailure;
    {
      std::lock_guard<std::mutex> guard(st.lock);
      restart = st.restartRequested;
      stopForGood = st.stopForGood;
      endedByLinkTest = st.endedByLinkTest;
      lastFailure = st.lastFailure;
    }
    // A restart skips the status event and the wait, and starts the next session at once.
    if (restart && !stopForGood) continue;
    // A lastFailure, set only by a session that raised its own error event, suppresses status 3
    // unless the link test ended the session.
    if ((!stopForGood && lastFailure == 0) || endedByLinkTest) RaiseRtspStatus(3, 0);
    std::unique_lock<std::mutex> guard(st.lock);
    // Waits for a post from a reconnect, rtsp_module_stop or a final shutdown; a post made while
    // the session was ending is already counted, so the wait returns at once.
    st.semaphoreCond.wait(guard, [&st] { return st.semaphoreCount > 0; });
    --st.semaphoreCount;
    if (st.stopForGood) break;
  }
}
}  // namespace

RtspModuleState& rtsp_state() {
  // Never destroyed: the thread may still run while the process ends.
  static RtspModuleState* state = new RtspModuleState();
  return *state;
}

void rtsp_wake_locked(RtspModuleState& state) {
  // Between sessions there is no scheduler, and only the semaphore reaches the thread.
  if (state.scheduler != nullptr && state.wakeTrigger != 0) state.scheduler->TriggerEvent(state.wakeTrigger);
}

void rtsp_set_video_module(const zv_module* record) {
  std::lock_guard<std::mutex> guard(g_videoTemplateMutex);
  g_haveVideoTemplate = record != nullptr;
  if (record != nullptr) g_videoTemplate = *record;
}

int rtsp_module_init(void*) { return 0; }

int rtsp_module_deinit(void*) { return 0; }

int rtsp_module_start(void* url) {
  static std::once_flag logOnce;
  std::call_once(logOnce, [] { zvrtsp::SetLogSink(ForwardLibraryLog, nullptr); });
  RtspModuleState& st = rtsp_state();
  // A thread that ended on its own (link test) is reclaimed before the next one starts.
  if (st.thread.joinable()) rtsp_module_stop(nullptr);
  {
    std::lock_guard<std::mutex> guard(st.lock);
    st.stopForGood = false;
    st.restartRequested = false;
    st.semaphoreCount = 0;
  }
  std::string text = url != nullptr ? static_cast<const char*>(url) : "";
  if (!core_start_thread(st.thread, [text] { RtspThread(text); })) core_log("cannot create rtsp thread\n");
  return 0;
}

int rtsp_module_stop(void*) {
  RtspModuleState& st = rtsp_state();
  {
    std::lock_guard<std::mutex> guard(st.lock);
    st.stopForGood = true;
    // sessionDone ends a running session and the post ends the wait between sessions, so the
    // thread reaches its break either way.
    st.sessionDone = true;
    st.restartRequested = false;
    PostLocked(st);
    rtsp_wake_locked(st);
  }
  // Not joined from the RTSP thread itself, where join would throw instead of waiting.
  if (st.thread.joinable() && st.thread.get_id() != std::this_thread::get_id()) st.thread.join();
  return 0;
}

int rtsp_module_ioctl(int cmd, void* data, int len) {
  RtspModuleState& st = rtsp_state();
  std::lock_guard<std::mutex> guard(st.lock);
  switch (cmd) {
    case ZV_IOCTL_RTSP_SHUTDOWN:
      st.restartRequested = false;
      st.sessionDone = true;
      // With data the thread also stops for good: it finds the post and leaves its loop. Without
      // data only the current session ends, and the thread then waits for a reconnect or a stop.
      if (data != nullptr) {
        st.endedByLinkTest = true;
        st.lastFailure = 0;
        st.stopForGood = true;
        PostLocked(st);
      }
      rtsp_wake_locked(st);
      return 0;
    case ZV_IOCTL_RTSP_SETCLARITY:
      // Accepted only while a stream is open under a live scheduler, with at most 16 levels
      // waiting; the level travels in len.
      if (!st.streamOpen || st.scheduler == nullptr || st.clarityLevels.size() >= kMaxWaitingClarity) return 0;
      st.clarityLevels.push_back(len);
      rtsp_wake_locked(st);
      return 1;
    case ZV_IOCTL_RTSP_RECONNECT:
      // A restart already pending for an ending session is not posted a second time.
      if (st.restartRequested && st.sessionDone) return 0;
      st.restartRequested = true;
      st.sessionDone = true;
      PostLocked(st);
      rtsp_wake_locked(st);
      return 0;
    default:
      return 0;
  }
}

void rtsp_module_fill(zv_module* module) {
  module->init = rtsp_module_init;
  module->deinit = rtsp_module_deinit;
  module->start = rtsp_module_start;
  module->stop = rtsp_module_stop;
  module->ioctl = rtsp_module_ioctl;
}
