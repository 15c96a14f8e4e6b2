/*
 * Packs media into RTP and RTCP and hands it to an output. UdpOutput sends to the client's RTP and
 * RTCP ports from its own socket pair. InterleavedOutput wraps each packet in a '$' channel frame
 * on the RTSP connection through a shared ConnectionWriter. RtpTrack numbers its packets from a
 * random SSRC, sequence number and timestamp base, fragments large H.264 NAL units as FU-A and AAC
 * frames behind an AU header, and counts packets and payload octets for its sender reports. The
 * sends return false when the stream should end.
 */
#include "peers/device/rtp_sender.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "peers/device/net_util.h"

namespace {

// How long one TCP send may take before the connection counts as failed.
constexpr int kSendTimeoutMs = 2000;

// Shared by every track; the lock lets tracks be created on several threads.
uint32_t RandomU32() {
  static std::mutex m;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return gen();
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v & 0xFFFF);
}

}  // namespace

// The lock stops frames from different tracks on one connection from interleaving mid-frame.
bool ConnectionWriter::Send(const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  return SendAll(socket_, data, size, kSendTimeoutMs);
}

UdpOutput::~UdpOutput() {
  CloseSocket(&rtp_);
  CloseSocket(&rtcp_);
}

bool UdpOutput::Open(const std::string& bindAddress, const sockaddr_in& client,
                     int clientRtpPort, int clientRtcpPort, std::string* error) {
  // An even RTP port with RTCP on the next one, as receivers expect; a few tries, then any pair.
  for (int attempt = 0; attempt < 20 && rtcp_ == INVALID_SOCKET; ++attempt) {
    CloseSocket(&rtp_);
    rtp_ = OpenUdpSocket(bindAddress, 0, &rtpPort_, error);
    if (rtp_ == INVALID_SOCKET) return false;
    // An odd port, or 65535 with no room for +1, is dropped on the next try. The RTCP error is
    // ignored, so a taken neighbour port only costs another try.
    if (rtpPort_ % 2 != 0 || rtpPort_ == 65535) continue;
    std::string ignored;
    rtcp_ = OpenUdpSocket(bindAddress, rtpPort_ + 1, &rtcpPort_, &ignored);
  }
  // After 20 tries RTCP takes any port, so the pair may not be adjacent.
  if (rtcp_ == INVALID_SOCKET) rtcp_ = OpenUdpSocket(bindAddress, 0, &rtcpPort_, error);
  if (rtp_ == INVALID_SOCKET || rtcp_ == INVALID_SOCKET) return false;
  rtpDest_ = client;
  rtpDest_.sin_port = htons(static_cast<uint16_t>(clientRtpPort));
  rtcpDest_ = client;
  rtcpDest_.sin_port = htons(static_cast<uint16_t>(clientRtcpPort));
  return true;
}

bool UdpOutput::SendRtp(const uint8_t* data, size_t size) {
  ssize_t n = sendto(rtp_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&rtpDest_),
                     sizeof rtpDest_);
  // A receiver that went away (ICMP port unreachable) is the end of the stream only on TCP.
  return n == static_cast<ssize_t>(size) || n < 0;
}

bool UdpOutput::SendRtcp(const uint8_t* data, size_t size) {
  // Drain what the receiver reports; nothing here reads it.
  uint8_t sink[1500];
  // Reads at most 16 waiting datagrams per report and never blocks.
  for (int i = 0; i < 16 && recv(rtcp_, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  sendto(rtcp_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&rtcpDest_),
         sizeof rtcpDest_);
  // Always true: a lost report does not end the stream.
  return true;
}

bool InterleavedOutput::Frame(int channel, const uint8_t* data, size_t size) {
  // The frame's length field is 16 bits, so a larger packet cannot be framed.
  if (size > 0xFFFF) return false;
  std::vector<uint8_t> frame(4 + size);
  frame[0] = '$';
  frame[1] = static_cast<uint8_t>(channel);
  Put16(&frame[2], static_cast<uint32_t>(size));
  std::memcpy(&frame[4], data, size);
  return writer_->Send(frame.data(), frame.size());
}

RtpTrack::RtpTrack(uint8_t payloadType, uint32_t clockRate, size_t mtu,
                   std::unique_ptr<RtpOutput> out)
    : payloadType_(payloadType),
      clockRate_(clockRate),
      mtu_(mtu),
      out_(std::move(out)),
      ssrc_(RandomU32()),
      seq_(static_cast<uint16_t>(RandomU32())),
      firstSeq_(seq_),
      tsBase_(RandomU32()) {}

bool RtpTrack::SendPacket(const uint8_t* payload, size_t size, uint32_t ts, bool marker) {
  buffer_.resize(12 + size);
  buffer_[0] = 0x80;
  // Version 2, with no padding, extension or CSRC; the marker is the top bit of the second byte.
  buffer_[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | payloadType_);
  Put16(&buffer_[2], seq_++);
  // ts is relative to the stream; tsBase_ shifts the wire timestamp to a random start, wrapping
  // modulo 2^32.
  Put32(&buffer_[4], tsBase_ + ts);
  Put32(&buffer_[8], ssrc_);
  if (size) std::memcpy(&buffer_[12], payload, size);
  ++packets_;
  // octets_ counts payload bytes only, not the 12-byte header, for the sender report.
  octets_ += static_cast<uint32_t>(size);
  return out_->SendRtp(buffer_.data(), buffer_.size());
}

bool RtpTrack::SendH264AccessUnit(const std::vector<std::vector<uint8_t>>& nals, uint32_t ts) {
  // mtu_ bounds the whole RTP packet, so the payload gets what the 12-byte header leaves. The
  // marker goes only on the last packet of the last NAL unit.
  const size_t maxPayload = mtu_ - 12;
  for (size_t i = 0; i < nals.size(); ++i) {
    const std::vector<uint8_t>& nal = nals[i];
    const bool last = i + 1 == nals.size();
    if (nal.empty()) continue;
    if (nal.size() <= maxPayload) {
      if (!SendPacket(nal.data(), nal.size(), ts, last)) return false;
      continue;
    }
    // FU-A: indicator (F, NRI, type 28), header (S, E, the NAL unit's own type), then the fragment.
    const uint8_t indicator = static_cast<uint8_t>((nal[0] & 0xE0) | 28);
    const uint8_t type = nal[0] & 0x1F;
    std::vector<uint8_t> fu(maxPayload);
    // The NAL header byte is not copied: its F and NRI go into the indicator and its type into the
    // FU header. Example: mtu 1400 gives a 1388-byte payload and 1386 data bytes per fragment, so
    // a 3000-byte NAL unit (2999 after its header) goes out as 1386, 1386 and 227.
    size_t pos = 1;
    while (pos < nal.size()) {
      const size_t chunk = std::min(maxPayload - 2, nal.size() - pos);
      const bool start = pos == 1, end = pos + chunk == nal.size();
      fu[0] = indicator;
      fu[1] = static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | type);
      std::memcpy(&fu[2], &nal[pos], chunk);
      if (!SendPacket(fu.data(), chunk + 2, ts, last && end)) return false;
      pos += chunk;
    }
  }
  return true;
}

bool RtpTrack::SendEndlessFragments(const std::vector<std::vector<uint8_t>>& nals, uint32_t ts, bool first) {
  // Unlike SendH264AccessUnit, every byte of each NAL unit goes out as fragment data, header
  // included, and the end bit is never set, so the receiver never sees the unit finish.
  const size_t maxData = mtu_ - 12 - 2;
  std::vector<uint8_t> fu(2 + maxData);
  fu[0] = 0x5C;  // indicator: NRI 2, type 28 (FU-A)
  for (const std::vector<uint8_t>& nal : nals) {
    for (size_t pos = 0; pos < nal.size(); pos += maxData) {
      const size_t chunk = std::min(maxData, nal.size() - pos);
      // The start bit goes only on the very first packet, and only when the caller passes first as
      // true; it is cleared after one packet.
      fu[1] = static_cast<uint8_t>((first ? 0x80 : 0) | 1);  // a non-IDR slice, never an end bit
      first = false;
      std::memcpy(&fu[2], &nal[pos], chunk);
      if (!SendPacket(fu.data(), chunk + 2, ts, false)) return false;
    }
  }
  return true;
}

bool RtpTrack::SendAacFrame(const std::vector<uint8_t>& frame, uint32_t ts) {
  // AU-headers-length 16 bits, then one AU header: 13-bit size, 3-bit index 0. An AU larger
  // than a packet is fragmented with the same header in each fragment, marker on the last.
  const size_t maxData = mtu_ - 12 - 4;
  // The AU header's size field is 13 bits, so frames of 8192 bytes or more are refused.
  if (frame.size() >= (1u << 13)) return false;
  // Sized for the largest packet; the last chunk sends only 4 + chunk bytes of it.
  std::vector<uint8_t> p(4 + std::min(frame.size(), maxData));
  size_t pos = 0;
  // do-while, so an empty frame still sends one packet with size 0 and the marker set.
  do {
    const size_t chunk = std::min(maxData, frame.size() - pos);
    Put16(&p[0], 16);
    // The size is shifted over the 3-bit index 0; e.g. 300 bytes gives 2400 (0x0960).
    Put16(&p[2], static_cast<uint32_t>(frame.size() << 3));
    std::memcpy(&p[4], frame.data() + pos, chunk);
    pos += chunk;
    if (!SendPacket(p.data(), 4 + chunk, ts, pos == frame.size())) return false;
  } while (pos < frame.size());
  return true;
}

bool RtpTrack::SendSenderReport(uint32_t tsNow) { return SendRtcpReport(tsNow, false); }

bool RtpTrack::SendBye(uint32_t tsNow) { return SendRtcpReport(tsNow, true); }

bool RtpTrack::SendRtcpReport(uint32_t tsNow, bool bye) {
  using namespace std::chrono;
  const auto sinceEpoch = system_clock::now().time_since_epoch();
  const uint64_t us = static_cast<uint64_t>(duration_cast<microseconds>(sinceEpoch).count());
  // NTP counts seconds from 1900, which is 2208988800 seconds before the Unix epoch; the fraction
  // scales microseconds to 2^32 per second.
  const uint32_t ntpSec = static_cast<uint32_t>(us / 1000000 + 2208988800ULL);
  const uint32_t ntpFrac = static_cast<uint32_t>(((us % 1000000) << 32) / 1000000);
  static const char cname[] = "device_peer";
  const size_t cnameLen = sizeof cname - 1;
  // SDES chunk: SSRC, CNAME item (type, length, text), end item, padded to 32 bits.
  const size_t sdesChunk = (4 + 2 + cnameLen + 1 + 3) / 4 * 4;
  // A 28-byte SR with no report blocks, then the SDES header and chunk; the zero fill supplies the
  // end item and the padding.
  std::vector<uint8_t> p(28 + 4 + sdesChunk, 0);
  p[0] = 0x80;
  p[1] = 200;
  // Length in 32-bit words minus one: 28 bytes gives 6.
  Put16(&p[2], 6);
  Put32(&p[4], ssrc_);
  Put32(&p[8], ntpSec);
  Put32(&p[12], ntpFrac);
  Put32(&p[16], tsBase_ + tsNow);
  Put32(&p[20], packets_);
  Put32(&p[24], octets_);
  uint8_t* s = &p[28];
  // Version 2 with a source count of one.
  s[0] = 0x81;
  s[1] = 202;
  // The 4-byte header adds one word, so sdesChunk / 4 is the SDES packet's words minus one: 20
  // bytes gives 5.
  Put16(&s[2], static_cast<uint32_t>(sdesChunk / 4));
  Put32(&s[4], ssrc_);
  s[8] = 1;
  s[9] = static_cast<uint8_t>(cnameLen);
  std::memcpy(&s[10], cname, cnameLen);
  if (bye) {
    // A BYE for one SSRC, length one word after the header; the SSRC is written into the last four
    // bytes after appending.
    const uint8_t byePacket[8] = {0x81, 203, 0, 1, 0, 0, 0, 0};
    p.insert(p.end(), byePacket, byePacket + sizeof byePacket);
    Put32(&p[p.size() - 4], ssrc_);
  }
  return out_->SendRtcp(p.data(), p.size());
}
