#include "rtsp/rtp_source.h"

#include <chrono>
#include <cstring>

#include "rtsp/log.h"
#include "rtsp/sdp.h"

namespace zvrtsp {

namespace {
int64_t WallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
constexpr int64_t kNtpToUnixSec = 2208988800LL;
}  // namespace

bool ParseRtpPacket(const uint8_t* d, size_t size, RtpPacket* out) {
  if (size < 12 || size > kMaxRtpPacket || (d[0] >> 6) != 2) return false;
  size_t pos = 12 + 4u * (d[0] & 0x0F);
  if (pos > size) return false;
  if (d[0] & 0x10) {  // header extension
    if (pos + 4 > size) return false;
    size_t words = (static_cast<size_t>(d[pos + 2]) << 8) | d[pos + 3];
    pos += 4 + 4 * words;
    if (pos > size) return false;
  }
  size_t end = size;
  if (d[0] & 0x20) {  // padding
    size_t pad = d[size - 1];
    if (pad == 0 || pad > end - pos) return false;
    end -= pad;
  }
  out->marker = (d[1] & 0x80) != 0;
  out->payloadType = d[1] & 0x7F;
  out->seq = static_cast<uint16_t>((d[2] << 8) | d[3]);
  out->timestamp = (uint32_t(d[4]) << 24) | (d[5] << 16) | (d[6] << 8) | d[7];
  out->ssrc = (uint32_t(d[8]) << 24) | (d[9] << 16) | (d[10] << 8) | d[11];
  out->payload = d + pos;
  out->payloadSize = end - pos;
  return true;
}

RTPSource::RTPSource(BasicTaskScheduler& scheduler, const SdpMedia& media)
    : scheduler_(scheduler),
      depacketizer_(CreateDepacketizer(media)),
      frequency_(media.clockRate ? media.clockRate : 90000) {}

RTPSource::~RTPSource() {
  *alive_ = false;
  scheduler_.UnscheduleDelayedTask(flushTask_);
}

void RTPSource::SetFrameSink(uint8_t* buffer, size_t capacity, FrameHandler handler) {
  sinkBuf_ = buffer;
  sinkCap_ = buffer ? capacity : 0;
  sink_ = std::move(handler);
  // A frame that the buffer cannot take is not worth assembling.
  if (buffer) depacketizer_->SetMaxFrame(capacity);
}

void RTPSource::StopFrames() { SetFrameSink(nullptr, 0, nullptr); }

ReceptionStats& RTPSource::StatsFor(uint32_t ssrc) {
  for (ReceptionStats& s : stats_)
    if (s.ssrc == ssrc) return s;
  if (stats_.size() >= kMaxSenders) stats_.pop_back();  // the newest stranger makes room
  stats_.emplace_back();
  stats_.back().ssrc = ssrc;
  return stats_.back();
}

PresentationTime RTPSource::PresentationFor(uint32_t ts, bool* synced) {
  int64_t us;
  if (haveSr_) {
    us = srWallUs_ + static_cast<int64_t>(static_cast<int32_t>(ts - srTs_)) * 1000000 / frequency_;
    *synced = true;
  } else {
    if (!haveBase_) {
      haveBase_ = true;
      baseTs_ = ts;
      baseWallUs_ = WallUs();
    }
    us = baseWallUs_ + static_cast<int64_t>(static_cast<int32_t>(ts - baseTs_)) * 1000000 / frequency_;
    *synced = false;
  }
  PresentationTime pt;
  pt.sec = us / 1000000;
  pt.usec = static_cast<int32_t>(us % 1000000);
  if (pt.usec < 0) {
    pt.usec += 1000000;
    pt.sec -= 1;
  }
  return pt;
}

void RTPSource::HandleSenderReport(uint32_t ssrc, uint32_t ntpSec, uint32_t ntpFrac, uint32_t rtpTs) {
  ReceptionStats& s = StatsFor(ssrc);
  s.haveSenderReport = true;
  s.lastSrNtpMiddle = (ntpSec << 16) | (ntpFrac >> 16);
  s.lastSrArrivalUs = BasicTaskScheduler::NowUs();
  if (haveSeq_ && ssrc != curSsrc_) return;  // only the sender we play maps our times
  haveSr_ = true;
  srTs_ = rtpTs;
  srWallUs_ = (static_cast<int64_t>(ntpSec) - kNtpToUnixSec) * 1000000 +
              static_cast<int64_t>((static_cast<uint64_t>(ntpFrac) * 1000000) >> 32);
}

void RTPSource::HandlePacket(const uint8_t* data, size_t size) {
  RtpPacket pkt;
  if (!ParseRtpPacket(data, size, &pkt)) {
    Log(kLogDebug, "rtp: ignored a malformed packet of %zu bytes", size);
    return;
  }
  // A packet without payload neither starts the numbering, nor changes the sender, nor restarts it.
  if (pkt.payloadSize == 0 && (!haveSeq_ || pkt.ssrc != curSsrc_)) return;
  int64_t now = BasicTaskScheduler::NowUs();
  if (haveSeq_ && pkt.ssrc != curSsrc_) {
    // A new sender (or a restarted one): hand over what is held and start over.
    ReleaseReady(true);
    haveSeq_ = false;
    haveSr_ = false;
    haveBase_ = false;
    haveTransit_ = false;
    emptyNumbers_.clear();
  }
  ReceptionStats& st = StatsFor(pkt.ssrc);
  uint16_t seq = static_cast<uint16_t>(pkt.seq + seqShift_);
  uint32_t ext;
  if (!haveSeq_) {
    haveSeq_ = true;
    curSsrc_ = pkt.ssrc;
    ext = st.packetsReceived ? st.highestExtSeq + 1 : seq;
    // Keep the numbering of a known sender continuous.
    seqShift_ = static_cast<uint16_t>(seqShift_ + (ext & 0xFFFF) - seq);
    if (st.packetsReceived == 0) {
      st.baseExtSeq = ext;
      st.highestExtSeq = ext - 1;
    }
    highestExt_ = ext;
    nextExt_ = ext;
  } else {
    int delta = static_cast<int16_t>(static_cast<uint16_t>(seq - (highestExt_ & 0xFFFF)));
    if (delta > 3000 || delta < -3000) {
      if (pkt.payloadSize == 0) return;  // a stray empty packet restarts nothing
      // The sender jumped (restart): continue the numbering, treat it as a loss.
      ReleaseReady(true);
      ext = highestExt_ + 1;
      seqShift_ = static_cast<uint16_t>(seqShift_ + (ext & 0xFFFF) - seq);
      nextExt_ = ext;
      lossPending_ = true;
      emptyNumbers_.clear();
    } else {
      ext = highestExt_ + delta;
    }
  }
  if (static_cast<int32_t>(ext - highestExt_) > 0) highestExt_ = ext;
  st.packetsReceived++;
  st.bytesReceived += size;
  if (static_cast<int32_t>(highestExt_ - st.highestExtSeq) > 0) st.highestExtSeq = highestExt_;

  // RFC 3550 A.8 inter-arrival jitter.
  double arrival = static_cast<double>(now) * frequency_ / 1e6;
  double transit = arrival - pkt.timestamp;
  if (haveTransit_) {
    double d = transit - lastTransit_;
    // Timestamp wrap: transit differences are reduced modulo 2^32.
    while (d > 2147483648.0) d -= 4294967296.0;
    while (d < -2147483648.0) d += 4294967296.0;
    if (d < 0) d = -d;
    st.jitter += (d - st.jitter) / 16.0;
  }
  lastTransit_ = transit;
  haveTransit_ = true;

  if (static_cast<int32_t>(ext - nextExt_) < 0 || held_.count(ext)) return;  // late or duplicate
  if (pkt.payloadSize == 0) {
    // Nothing to hand on (a keep-alive, or a server that sends one ahead of each real packet
    // under the same number): it must neither take the number from the real packet nor leave a
    // gap that counts as a loss.
    if (emptyNumbers_.size() >= kReorderPackets) emptyNumbers_.erase(emptyNumbers_.begin());
    emptyNumbers_.insert(ext);
    ReleaseReady(false);
    return;
  }
  if (held_.empty() && SkipEmptyNumbersTo(ext)) {
    // In order with nothing waiting (nearly every packet): handed over without a copy.
    nextExt_++;
    const bool loss = lossPending_;
    lossPending_ = false;
    Release(ext, data, size, loss);
    return;
  }
  held_[ext] = Held{std::vector<uint8_t>(data, data + size), now};
  ReleaseReady(false);
}

void RTPSource::ReleaseReady(bool force) {
  int64_t now = BasicTaskScheduler::NowUs();
  std::shared_ptr<bool> alive = alive_;
  while (!held_.empty()) {
    auto it = held_.begin();
    if (!SkipEmptyNumbersTo(it->first)) {
      bool waitedEnough = now - it->second.arrivalUs >= kReorderWaitUs;
      if (!force && held_.size() <= kReorderPackets && !waitedEnough) break;
      // Give up on the missing packets.
      lossPending_ = true;
      nextExt_ = it->first;
    }
    Held h = std::move(it->second);
    held_.erase(it);
    nextExt_++;
    bool loss = lossPending_;
    lossPending_ = false;
    Release(nextExt_ - 1, h.bytes.data(), h.bytes.size(), loss);
    if (!*alive) return;
  }
  if (held_.empty()) {
    scheduler_.UnscheduleDelayedTask(flushTask_);
  } else if (flushTask_ == 0) {
    ScheduleFlush();
  }
}

bool RTPSource::SkipEmptyNumbersTo(uint32_t ext) {
  while (!emptyNumbers_.empty() && static_cast<int32_t>(*emptyNumbers_.begin() - nextExt_) < 0)
    emptyNumbers_.erase(emptyNumbers_.begin());
  while (nextExt_ != ext && !emptyNumbers_.empty() && *emptyNumbers_.begin() == nextExt_) {
    emptyNumbers_.erase(emptyNumbers_.begin());
    ++nextExt_;
  }
  return nextExt_ == ext;
}

void RTPSource::ScheduleFlush() {
  int64_t wait = held_.begin()->second.arrivalUs + kReorderWaitUs - BasicTaskScheduler::NowUs();
  flushTask_ = scheduler_.ScheduleDelayedTask(wait, [this] {
    flushTask_ = 0;
    ReleaseReady(false);
  });
}

void RTPSource::Release(uint32_t extSeq, const uint8_t* bytes, size_t size, bool afterLoss) {
  RtpPacket pkt;
  if (!ParseRtpPacket(bytes, size, &pkt)) return;
  curMarker_ = pkt.marker;
  bool synced = false;
  PresentationTime pt = PresentationFor(pkt.timestamp, &synced);
  Depacketizer::FrameOut& frames = frames_;  // kept: no allocation per packet
  frames.clear();
  depacketizer_->Push(pkt.payload, pkt.payloadSize, pkt.marker, afterLoss, &frames);
  std::shared_ptr<bool> alive = alive_;
  uint32_t frameTs = pkt.timestamp;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!sink_) return;
    const Depacketizer::Frame& f = frames[i];
    if (i > 0 && depacketizer_->FrameSpacing() != 0) {
      // Later access units of one packet follow the first at their own times.
      frameTs += depacketizer_->FrameSpacing();
      pt = PresentationFor(frameTs, &synced);
    }
    if (f.size > sinkCap_) {
      ++truncated_;
      Log(kLogWarning, "rtp: dropped a frame of %zu bytes: %zu bytes more than the buffer holds", f.size,
          f.size - sinkCap_);
      continue;
    }
    memcpy(sinkBuf_, f.data, f.size);
    FrameInfo info;
    info.size = f.size;
    info.presentationTime = pt;
    info.rtpTimestamp = frameTs;
    // The marker ends the packet's last unit only: a packet that aggregates every slice of a
    // picture (STAP-A) carries one marker for the whole picture.
    info.marker = pkt.marker && i + 1 == frames.size();
    info.synchronizedByRtcp = synced;
    FrameHandler h = sink_;  // the handler may stop the sink
    h(info);
    if (!*alive) return;  // or close the session that owns this source (and its frames_)
  }
}

}  // namespace zvrtsp
