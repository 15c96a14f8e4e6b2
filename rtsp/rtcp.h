// RTCP for a receiver (RFC 3550): sender reports synchronise presentation times, BYE ends a
// stream, and receiver reports with a CNAME go back to the sender every few seconds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtsp/task_scheduler.h"

namespace zvrtsp {

class RTPSource;

struct RtcpSenderReport {
  uint32_t ssrc, ntpSec, ntpFrac, rtpTimestamp;
};
struct RtcpInfo {
  std::vector<RtcpSenderReport> senderReports;
  std::vector<uint32_t> byeSsrcs;
  bool bye = false;
};
// Parses a compound packet; false when it is malformed (what was read before the fault stays):
// a first part that is not a report (SR or RR) or is padded, a part whose length runs past the
// end, padding on a part other than the last or longer than its part, a report too short for
// its fields and the blocks it counts, a BYE too short for the SSRCs it counts, bytes left after
// the last part.
bool ParseRtcpCompound(const uint8_t* data, size_t size, RtcpInfo* out);

constexpr int64_t kRtcpReportIntervalUs = 5 * 1000 * 1000;

class RTCPInstance {
 public:
  using SendFunction = std::function<void(const uint8_t* data, size_t size)>;

  // Reports on `source`'s senders through `send` (UDP or the RTSP connection).
  RTCPInstance(BasicTaskScheduler& scheduler, RTPSource& source, const std::string& cname,
               SendFunction send);
  // Sends a BYE.
  ~RTCPInstance();
  RTCPInstance(const RTCPInstance&) = delete;
  RTCPInstance& operator=(const RTCPInstance&) = delete;

  // A malformed compound packet is dropped whole; a BYE counts only when it names the stream's
  // sender (any BYE before the first RTP packet).
  void HandlePacket(const uint8_t* data, size_t size);
  // Called once per BYE that counts; an empty handler removes it.
  void SetByeHandler(std::function<void()> handler) { bye_ = std::move(handler); }
  // Builds the receiver report with SDES (and BYE) that would go out now.
  std::vector<uint8_t> BuildReport(bool withBye);
  uint32_t Ssrc() const { return ssrc_; }

 private:
  void SendReport();
  bool ByeIsForStream(const RtcpInfo& info) const;

  BasicTaskScheduler& scheduler_;
  RTPSource& source_;
  std::string cname_;
  SendFunction send_;
  std::function<void()> bye_;
  uint32_t ssrc_;
  BasicTaskScheduler::TaskToken timer_ = 0;
};

}  // namespace zvrtsp
