// The process-wide state of the RTSP module, shared by its thread, its session handlers, the link
// test and the ioctls that host threads call.
#pragma once
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/core/zv_types.h"
#include "rtsp/task_scheduler.h"

class ourRTSPClient;

struct RtspModuleState {
  // Under `lock`: what other threads change, and the restart semaphore.
  std::mutex lock;
  std::condition_variable semaphoreCond;
  int semaphoreCount = 0;
  bool restartRequested = false;
  bool stopForGood = false;
  bool endedByLinkTest = false;
  int32_t lastFailure = 0;                        // 0, or -2 after a failed DESCRIBE
  zvrtsp::BasicTaskScheduler* scheduler = nullptr;  // of the running session, to wake it
  zvrtsp::BasicTaskScheduler::EventTriggerId wakeTrigger = 0;
  std::vector<int> clarityLevels;                 // USERMSG requests waiting for the RTSP thread
  bool streamOpen = false;                        // streaming and the client not yet closed
  // Ends the scheduler loop of the current session; set from any thread.
  std::atomic<bool> sessionDone{false};

  // The RTSP thread's own.
  ourRTSPClient* client = nullptr;
  int32_t streaming = 0;
  int32_t clientCount = 0;
  int32_t videoPayloadFormat = -1;
  int32_t audioPayloadFormat = -1;
  int32_t commandPayloadFormat = -1;
  std::string videoCodecName;
  std::string audioCodecName;
  int32_t videoPrefixLength = 0;
  int32_t audioPrefixLength = 0;
  int32_t videoChannelCount = 0;  // video subsessions configured in this session (channels 0, 1)
  bool audioConfigured = false;   // the one audio subsession of this session is configured
  std::mutex moduleMutex;         // serialises CloseStream
  zv_module video{};
  zv_module audio{};
  zv_module command{};
  std::thread thread;
};

RtspModuleState& rtsp_state();

// Wakes the running session's scheduler (its wake task sends waiting USERMSG requests); call
// under rtsp_state().lock.
void rtsp_wake_locked(RtspModuleState& state);
