// Quality reports of the RTSP session: every 30 seconds, one line per video RTP source with the
// kilobytes received, packet loss, bit rate and jitter of the interval. The reports run in the
// RTSP thread's scheduler while a session plays.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>

#include "rtsp/rtp_source.h"
#include "rtsp/task_scheduler.h"

constexpr int kQosMaxSources = 3;
constexpr int64_t kQosReportIntervalUs = 30000000;

struct QosSourceEntry {
  char name[64];                 // the video codec name
  zvrtsp::RTPSource* source;
  bool guarded;                  // with an alive token:
  std::weak_ptr<bool> alive;     // the source's subsession; an expired entry is skipped
  uint32_t expected;             // at the last report
  uint32_t received;             // at the last report
  double kbytes;                 // at the last report
};

// Stores the session's scheduler and clears the entries.
int qos_report_init(zvrtsp::BasicTaskScheduler* env);
// Adds a video source (at most three); `alive` expires when the source is destroyed. 0, or -1
// when nothing was added.
int qos_report_add_source(const char* name, zvrtsp::RTPSource* source, std::weak_ptr<bool> alive = {});
// Schedules the first report 30 seconds from now; -1 when not initialised or without sources.
int qos_report_start();
// Cancels the pending report and clears the entries.
int qos_report_stop();
int qos_report_source_count();

// The report line of one entry for an interval that ends at now (seconds and microseconds of the
// wall clock) and lasted `elapsedUs`; the entry takes the new totals.
std::string qos_report_line(QosSourceEntry* entry, const zvrtsp::ReceptionStats& stats, uint32_t frequency,
                            int64_t nowSec, int32_t nowUsec, int64_t elapsedUs);
