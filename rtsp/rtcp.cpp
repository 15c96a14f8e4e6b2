#include "rtsp/rtcp.h"

#include <random>

#include "rtsp/log.h"
#include "rtsp/rtp_source.h"

namespace zvrtsp {

namespace {
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 24));
  v.push_back(static_cast<uint8_t>(x >> 16));
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void SetLength(std::vector<uint8_t>& v, size_t start) {
  size_t words = (v.size() - start) / 4 - 1;
  v[start + 2] = static_cast<uint8_t>(words >> 8);
  v[start + 3] = static_cast<uint8_t>(words);
}
}  // namespace

bool ParseRtcpCompound(const uint8_t* d, size_t size, RtcpInfo* out) {
  // A compound packet begins with a report (SR or RR) that is not padded: what does not is no RTCP.
  if (size < 4 || (d[0] & 0x20) || (d[1] != 200 && d[1] != 201)) return false;
  size_t pos = 0;
  while (pos + 4 <= size) {
    if ((d[pos] >> 6) != 2) return false;
    unsigned count = d[pos] & 0x1F;
    unsigned pt = d[pos + 1];
    size_t len = (((static_cast<size_t>(d[pos + 2]) << 8) | d[pos + 3]) + 1) * 4;
    if (len > size - pos) return false;
    const uint8_t* p = d + pos;
    size_t body = len;
    if (p[0] & 0x20) {
      // Only the last part may be padded; its last byte counts the padding, itself included.
      size_t pad = p[len - 1];
      if (pos + len != size || pad == 0 || pad > len - 4) return false;
      body = len - pad;
    }
    // The count names the report blocks (SR, RR) or SSRCs (BYE) that follow; a part too short
    // for them is malformed.
    if (pt == 200 || pt == 201) {
      const size_t head = pt == 200 ? 28 : 8;  // with the sender's information in an SR
      if (head + 24 * static_cast<size_t>(count) > body) return false;
      if (pt == 200)
        out->senderReports.push_back(RtcpSenderReport{Be32(p + 4), Be32(p + 8), Be32(p + 12), Be32(p + 16)});
    } else if (pt == 203) {
      if (4 + 4 * static_cast<size_t>(count) > body) return false;
      out->bye = true;
      for (unsigned i = 0; i < count; ++i) out->byeSsrcs.push_back(Be32(p + 4 + 4 * i));
    }
    pos += len;
  }
  return pos == size;
}

RTCPInstance::RTCPInstance(BasicTaskScheduler& scheduler, RTPSource& source, const std::string& cname,
                           SendFunction send)
    : scheduler_(scheduler), source_(source), cname_(cname.substr(0, 255)), send_(std::move(send)) {
  std::random_device rd;
  ssrc_ = rd();
  timer_ = scheduler_.ScheduleDelayedTask(kRtcpReportIntervalUs, [this] { SendReport(); });
}

RTCPInstance::~RTCPInstance() {
  scheduler_.UnscheduleDelayedTask(timer_);
  if (send_) {
    std::vector<uint8_t> r = BuildReport(true);
    send_(r.data(), r.size());
  }
}

void RTCPInstance::SendReport() {
  timer_ = scheduler_.ScheduleDelayedTask(kRtcpReportIntervalUs, [this] { SendReport(); });
  if (!send_ || !source_.HasSender()) return;
  std::vector<uint8_t> r = BuildReport(false);
  send_(r.data(), r.size());
}

std::vector<uint8_t> RTCPInstance::BuildReport(bool withBye) {
  std::vector<uint8_t> v;
  int64_t now = BasicTaskScheduler::NowUs();
  std::vector<ReceptionStats>& stats = source_.MutableStats();
  size_t blocks = stats.size() > 31 ? 31 : stats.size();
  size_t start = v.size();
  v.push_back(static_cast<uint8_t>(0x80 | blocks));
  v.push_back(201);
  v.push_back(0);
  v.push_back(0);
  Put32(v, ssrc_);
  for (size_t i = 0; i < blocks; ++i) {
    ReceptionStats& s = stats[i];
    uint32_t expected = s.Expected();
    uint32_t expectedInterval = expected - s.expectedPrior;
    uint32_t receivedInterval = s.packetsReceived - s.receivedPrior;
    s.expectedPrior = expected;
    s.receivedPrior = s.packetsReceived;
    int64_t lostInterval = static_cast<int64_t>(expectedInterval) - receivedInterval;
    uint32_t fraction = (expectedInterval == 0 || lostInterval <= 0)
                            ? 0 : static_cast<uint32_t>((lostInterval << 8) / expectedInterval);
    if (fraction > 255) fraction = 255;
    int64_t lost = s.Lost();
    if (lost > 0x7FFFFF) lost = 0x7FFFFF;
    if (lost < -0x800000) lost = -0x800000;
    Put32(v, s.ssrc);
    Put32(v, (fraction << 24) | (static_cast<uint32_t>(lost) & 0xFFFFFF));
    Put32(v, s.highestExtSeq);
    Put32(v, static_cast<uint32_t>(s.jitter));
    uint32_t lsr = 0, dlsr = 0;
    if (s.haveSenderReport) {
      lsr = s.lastSrNtpMiddle;
      dlsr = static_cast<uint32_t>((now - s.lastSrArrivalUs) * 65536 / 1000000);
    }
    Put32(v, lsr);
    Put32(v, dlsr);
  }
  SetLength(v, start);

  start = v.size();  // SDES with the CNAME
  v.push_back(0x81);
  v.push_back(202);
  v.push_back(0);
  v.push_back(0);
  Put32(v, ssrc_);
  v.push_back(1);
  v.push_back(static_cast<uint8_t>(cname_.size()));
  v.insert(v.end(), cname_.begin(), cname_.end());
  v.push_back(0);
  while (v.size() % 4) v.push_back(0);
  SetLength(v, start);

  if (withBye) {
    start = v.size();
    v.push_back(0x81);
    v.push_back(203);
    v.push_back(0);
    v.push_back(0);
    Put32(v, ssrc_);
    SetLength(v, start);
  }
  return v;
}

bool RTCPInstance::ByeIsForStream(const RtcpInfo& info) const {
  // Until its first packet the stream's sender is unknown, and any BYE counts.
  if (!source_.HasSender()) return true;
  for (uint32_t ssrc : info.byeSsrcs)
    if (ssrc == source_.SenderSsrc()) return true;
  return false;
}

void RTCPInstance::HandlePacket(const uint8_t* data, size_t size) {
  RtcpInfo info;
  // Nothing of a malformed compound packet counts, whatever its first parts said.
  if (!ParseRtcpCompound(data, size, &info)) {
    Log(kLogDebug, "rtcp: malformed packet of %zu bytes dropped", size);
    return;
  }
  for (const RtcpSenderReport& sr : info.senderReports)
    source_.HandleSenderReport(sr.ssrc, sr.ntpSec, sr.ntpFrac, sr.rtpTimestamp);
  if (!info.bye) return;
  if (!ByeIsForStream(info)) {
    Log(kLogDebug, "rtcp: BYE for another stream ignored");
    return;
  }
  if (bye_) {
    std::function<void()> h = bye_;  // the handler may close this instance
    h();
  }
}

}  // namespace zvrtsp
