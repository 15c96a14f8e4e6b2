// Reception of one RTP stream: header checks, a small reordering buffer, reception statistics
// per sender, presentation times and hand-over of depacketised frames to the sink's buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "rtsp/depacketizer.h"
#include "rtsp/task_scheduler.h"

namespace zvrtsp {

struct SdpMedia;

struct RtpPacket {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
};
// False for anything that is not a well-formed RTP version 2 packet.
bool ParseRtpPacket(const uint8_t* data, size_t size, RtpPacket* out);

// Wall-clock time (seconds and microseconds since 1970), as a receiver presents frames.
struct PresentationTime {
  int64_t sec = 0;
  int32_t usec = 0;
};

struct ReceptionStats {
  uint32_t ssrc = 0;
  uint32_t packetsReceived = 0;
  uint64_t bytesReceived = 0;     // whole RTP packets
  uint32_t baseExtSeq = 0;        // extended sequence number of the first packet
  uint32_t highestExtSeq = 0;
  double jitter = 0;              // inter-arrival jitter, timestamp units (RFC 3550 6.4.1)
  // Of the last sender report, for the receiver reports.
  bool haveSenderReport = false;
  uint32_t lastSrNtpMiddle = 0;
  int64_t lastSrArrivalUs = 0;
  // Interval bookkeeping of the receiver reports.
  uint32_t expectedPrior = 0, receivedPrior = 0;

  uint32_t Expected() const { return highestExtSeq - baseExtSeq + 1; }
  int64_t Lost() const { return static_cast<int64_t>(Expected()) - packetsReceived; }
};

struct FrameInfo {
  size_t size = 0;                  // bytes written to the sink's buffer
  PresentationTime presentationTime;
  uint32_t rtpTimestamp = 0;
  bool marker = false;              // the packet's marker bit, on its last frame only
  bool synchronizedByRtcp = false;  // presentation time mapped through a sender report
};

constexpr size_t kMaxRtpPacket = 65536;
constexpr size_t kReorderPackets = 32;         // held at most while waiting for a missing one
constexpr int64_t kReorderWaitUs = 100 * 1000;  // longest wait for a missing packet
constexpr size_t kMaxSenders = 8;              // statistics records kept

class RTPSource {
 public:
  using FrameHandler = std::function<void(const FrameInfo&)>;

  RTPSource(BasicTaskScheduler& scheduler, const SdpMedia& media);
  ~RTPSource();
  RTPSource(const RTPSource&) = delete;
  RTPSource& operator=(const RTPSource&) = delete;

  // Frames are copied to `buffer` (at most `capacity` bytes) and announced to `handler`, on the
  // scheduler's thread; the buffer must stay valid until StopFrames or destruction. A frame
  // larger than `capacity` is dropped, counted and logged (a truncation report).
  void SetFrameSink(uint8_t* buffer, size_t capacity, FrameHandler handler);
  void StopFrames();

  // One received datagram or interleaved packet.
  void HandlePacket(const uint8_t* data, size_t size);
  // From RTCP: the sender's wall clock (NTP) at RTP timestamp `rtpTs`.
  void HandleSenderReport(uint32_t ssrc, uint32_t ntpSec, uint32_t ntpFrac, uint32_t rtpTs);

  uint32_t TimestampFrequency() const { return frequency_; }
  bool CurPacketMarkerBit() const { return curMarker_; }
  // Per sender, in order of first appearance; the first one is the main sender.
  const std::vector<ReceptionStats>& Stats() const { return stats_; }
  std::vector<ReceptionStats>& MutableStats() { return stats_; }
  const ReceptionStats* FirstStats() const { return stats_.empty() ? nullptr : &stats_[0]; }
  uint64_t TruncatedFrames() const { return truncated_; }
  uint64_t DroppedFrames() const { return depacketizer_->Dropped(); }
  bool HasSender() const { return haveSeq_; }
  uint32_t SenderSsrc() const { return curSsrc_; }

 private:
  struct Held {
    std::vector<uint8_t> bytes;
    int64_t arrivalUs;
  };
  ReceptionStats& StatsFor(uint32_t ssrc);
  void Release(uint32_t extSeq, const uint8_t* bytes, size_t size, bool afterLoss);
  void ReleaseReady(bool force);
  void ScheduleFlush();
  // Steps nextExt_ over numbers that only packets without payload carried, up to `ext`; true
  // when it got there.
  bool SkipEmptyNumbersTo(uint32_t ext);
  PresentationTime PresentationFor(uint32_t ts, bool* synced);

  BasicTaskScheduler& scheduler_;
  std::unique_ptr<Depacketizer> depacketizer_;
  uint32_t frequency_;
  uint8_t* sinkBuf_ = nullptr;
  size_t sinkCap_ = 0;
  FrameHandler sink_;
  uint64_t truncated_ = 0;
  bool curMarker_ = false;

  std::vector<ReceptionStats> stats_;
  // Sequence state of the current sender.
  bool haveSeq_ = false;
  uint32_t curSsrc_ = 0;
  uint32_t highestExt_ = 0;
  uint32_t nextExt_ = 0;     // next to hand to the depacketiser
  uint16_t seqShift_ = 0;    // added to wire numbers after a sender's restart
  bool lossPending_ = false;
  std::map<uint32_t, Held> held_;
  // Numbers seen on packets without payload (at most kReorderPackets, none below nextExt_). They
  // take no place in the order: the real packet of the same number is still awaited, and when
  // none comes the number is no loss.
  std::set<uint32_t> emptyNumbers_;
  Depacketizer::FrameOut frames_;
  BasicTaskScheduler::TaskToken flushTask_ = 0;
  double lastTransit_ = 0;
  bool haveTransit_ = false;

  // Presentation-time mapping.
  bool haveBase_ = false;
  uint32_t baseTs_ = 0;
  int64_t baseWallUs_ = 0;
  bool haveSr_ = false;
  uint32_t srTs_ = 0;
  int64_t srWallUs_ = 0;
  // Cleared by the destructor: a frame handler may close the session that owns this source.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zvrtsp
