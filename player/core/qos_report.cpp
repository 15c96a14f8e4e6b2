/*
 * Keeps up to three RTP sources in one file-wide state and reports on them from a scheduler task
 * that reschedules itself. start records the wall-clock time and schedules ReportTask for 30
 * seconds later. Each run prints a line through qos_report_line for each source still alive that
 * has statistics; that function turns the source's running totals into interval differences and
 * stores the new totals in the entry. stop cancels the task and forgets the scheduler and the
 * sources.
 */
#include "player/core/qos_report.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

#include "player/core/core_log.h"

namespace {
struct QosState {
  zvrtsp::BasicTaskScheduler* env = nullptr;
  int count = 0;
  QosSourceEntry entries[kQosMaxSources];
  zvrtsp::BasicTaskScheduler::TaskToken timer = 0;
  int64_t lastReportUs = 0;  // wall clock
};
QosState g_qos;  // the RTSP thread's only

int64_t WallClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void ClearEntries() {
  for (QosSourceEntry& e : g_qos.entries) e = QosSourceEntry{};
  g_qos.count = 0;
}

void ScheduleReport();

void ReportTask() {
  // Cleared because this run's token is spent; ScheduleReport stores the next one.
  g_qos.timer = 0;
  const int64_t now = WallClockUs();
  const int64_t elapsed = now - g_qos.lastReportUs;
  for (int i = 0; i < g_qos.count; ++i) {
    QosSourceEntry& entry = g_qos.entries[i];
    // An unguarded entry is always reported; a guarded one is skipped once its subsession's token
    // has expired.
    if ((entry.guarded && entry.alive.expired()) || entry.source == nullptr) continue;
    const zvrtsp::ReceptionStats* stats = entry.source->FirstStats();
    if (stats == nullptr) continue;
    std::string line = qos_report_line(&entry, *stats, entry.source->TimestampFrequency(), now / 1000000,
                                       static_cast<int32_t>(now % 1000000), elapsed);
    core_log("%s", line.c_str());
  }
  g_qos.lastReportUs = now;
  ScheduleReport();
}

void ScheduleReport() {
  if (g_qos.env == nullptr) return;
  // Timed from the last report rather than from now, so the time a run takes does not push later
  // reports back.
  const int64_t delay = g_qos.lastReportUs + kQosReportIntervalUs - WallClockUs();
  g_qos.timer = g_qos.env->ScheduleDelayedTask(delay, ReportTask);
}
}  // namespace

std::string qos_report_line(QosSourceEntry* entry, const zvrtsp::ReceptionStats& stats, uint32_t frequency,
                            int64_t nowSec, int32_t nowUsec, int64_t elapsedUs) {
  const double kbytes = static_cast<double>(stats.bytesReceived) / 1000.0;
  const uint32_t expected = stats.Expected();
  const uint32_t received = stats.packetsReceived;
  // Unsigned differences cast to int stay right when a 32-bit counter wraps. Example: expected
  // going from 1000 to 1100 and received from 950 to 1040 give expectedDelta 100, lost 10 and
  // 10.00%.
  const int expectedDelta = static_cast<int>(expected - entry->expected);
  const int lost = expectedDelta - static_cast<int>(received - entry->received);
  // An interval without expected packets reports no loss rather than a quotient of zeros.
  const double lossPercent = expectedDelta != 0 ? lost * 100.0 / expectedDelta : 0.0;
  // Kilobytes times 8 is kilobits, and dividing by the elapsed seconds gives Kbps: 3750 KB over
  // 30,000,000 us is 1000 Kbps.
  const double bitrate = elapsedUs > 0 ? (kbytes - entry->kbytes) * 8000000.0 / static_cast<double>(elapsedUs) : 0.0;
  // Jitter that is not positive or lies outside the unsigned range is printed as 0.
  const unsigned jitter = stats.jitter > 0 && stats.jitter < 4294967295.0 ? static_cast<unsigned>(stats.jitter) : 0;
  char line[256];
  snprintf(line, sizeof line,
           "# %u.%06u %s-report: %.0fKB rcvd; pkt-loss=%d/%d,%.2f%%; bitrate=%.0fKbps; jitter=%u (freq=%uHz)\n",
           static_cast<unsigned>(nowSec), static_cast<unsigned>(nowUsec), entry->name, kbytes - entry->kbytes, lost,
           expectedDelta, lossPercent, bitrate, jitter, frequency);
  entry->expected = expected;
  entry->received = received;
  entry->kbytes = kbytes;
  return line;
}

int qos_report_init(zvrtsp::BasicTaskScheduler* env) {
  g_qos.env = env;
  g_qos.timer = 0;
  ClearEntries();
  core_log("qos-measurement: initialized.\n");
  return 0;
}

int qos_report_add_source(const char* name, zvrtsp::RTPSource* source, std::weak_ptr<bool> alive) {
  if (g_qos.count >= kQosMaxSources) {
    core_log("qos-measurement: too many channels (limit=%d).\n", kQosMaxSources);
    return -1;
  }
  if (source == nullptr) {
    core_log("qos-measurement: invalid RTPSource object.\n");
    return -1;
  }
  QosSourceEntry& entry = g_qos.entries[g_qos.count];
  entry = QosSourceEntry{};
  snprintf(entry.name, sizeof entry.name, "%s", name != nullptr ? name : "");
  entry.source = source;
  const std::weak_ptr<bool> none;  // a token that was never given
  // Guarded only when a token was passed: a weak_ptr that shares ownership with anything is
  // ordered apart from an empty one, even after it expires, while the default argument compares
  // equivalent.
  entry.guarded = alive.owner_before(none) || none.owner_before(alive);
  entry.alive = std::move(alive);
  ++g_qos.count;
  return 0;
}

int qos_report_start() {
  if (g_qos.env == nullptr || g_qos.count == 0) return -1;
  // Cancels a pending report, so a second start does not leave two tasks running.
  g_qos.env->UnscheduleDelayedTask(g_qos.timer);
  g_qos.lastReportUs = WallClockUs();
  ScheduleReport();
  return 0;
}

int qos_report_stop() {
  if (g_qos.env != nullptr) g_qos.env->UnscheduleDelayedTask(g_qos.timer);
  g_qos.timer = 0;
  // Without a scheduler, ScheduleReport does nothing until the next qos_report_init.
  g_qos.env = nullptr;
  ClearEntries();
  core_log("qos-measurement: deinitialized.\n");
  return 0;
}

int qos_report_source_count() { return g_qos.count; }
