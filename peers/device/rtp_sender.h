// RTP packetising and sending of one track: H.264 (single NAL unit and FU-A packets),
// AAC (AAC-hbr with one AU header), plain payloads, and RTCP sender reports.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/socket.h"

// The RTSP connection's socket; responses and interleaved packets share it, whole frames at a time.
class ConnectionWriter {
 public:
  explicit ConnectionWriter(SOCKET s) : socket_(s) {}
  bool Send(const void* data, size_t size);

 private:
  std::mutex mutex_;
  SOCKET socket_;
};

class RtpOutput {
 public:
  virtual ~RtpOutput() = default;
  virtual bool SendRtp(const uint8_t* data, size_t size) = 0;
  virtual bool SendRtcp(const uint8_t* data, size_t size) = 0;
};

// RTP and RTCP from a socket pair of the server to the client's ports.
class UdpOutput : public RtpOutput {
 public:
  ~UdpOutput() override;
  // Binds a socket pair on bindAddress (RTCP on the RTP port + 1 when it can).
  bool Open(const std::string& bindAddress, const sockaddr_in& client, int clientRtpPort,
            int clientRtcpPort, std::string* error);
  int ServerRtpPort() const { return rtpPort_; }
  int ServerRtcpPort() const { return rtcpPort_; }
  bool SendRtp(const uint8_t* data, size_t size) override;
  bool SendRtcp(const uint8_t* data, size_t size) override;

 private:
  SOCKET rtp_ = INVALID_SOCKET, rtcp_ = INVALID_SOCKET;
  int rtpPort_ = 0, rtcpPort_ = 0;
  sockaddr_in rtpDest_{}, rtcpDest_{};
};

// "$", channel, 16-bit length, packet: on the RTSP connection.
class InterleavedOutput : public RtpOutput {
 public:
  InterleavedOutput(std::shared_ptr<ConnectionWriter> w, int rtpChannel, int rtcpChannel)
      : writer_(std::move(w)), rtpChannel_(rtpChannel), rtcpChannel_(rtcpChannel) {}
  bool SendRtp(const uint8_t* data, size_t size) override { return Frame(rtpChannel_, data, size); }
  bool SendRtcp(const uint8_t* data, size_t size) override {
    return Frame(rtcpChannel_, data, size);
  }

 private:
  bool Frame(int channel, const uint8_t* data, size_t size);
  std::shared_ptr<ConnectionWriter> writer_;
  int rtpChannel_, rtcpChannel_;
};

class RtpTrack {
 public:
  RtpTrack(uint8_t payloadType, uint32_t clockRate, size_t mtu, std::unique_ptr<RtpOutput> out);
  uint16_t FirstSequence() const { return firstSeq_; }
  uint32_t FirstTimestamp() const { return tsBase_; }
  uint32_t ClockRate() const { return clockRate_; }

  // ts is in clock units from the start of the stream.
  bool SendPacket(const uint8_t* payload, size_t size, uint32_t ts, bool marker);
  bool SendH264AccessUnit(const std::vector<std::vector<uint8_t>>& nals, uint32_t ts);
  // The bytes of `nals` as FU-A fragments of one NAL unit that never ends (no end bit, no
  // marker), all at time ts; `first` opens the unit with the start bit. A hostile device.
  bool SendEndlessFragments(const std::vector<std::vector<uint8_t>>& nals, uint32_t ts, bool first);
  bool SendAacFrame(const std::vector<uint8_t>& frame, uint32_t ts);
  // An RTCP compound packet (SR + SDES CNAME) for the stream time tsNow.
  bool SendSenderReport(uint32_t tsNow);
  // An RTCP compound packet (SR + SDES CNAME + BYE): the stream ends.
  bool SendBye(uint32_t tsNow);

 private:
  uint8_t payloadType_;
  uint32_t clockRate_;
  size_t mtu_;
  std::unique_ptr<RtpOutput> out_;
  uint32_t ssrc_;
  uint16_t seq_, firstSeq_;
  uint32_t tsBase_;
  uint32_t packets_ = 0, octets_ = 0;
  std::vector<uint8_t> buffer_;

  bool SendRtcpReport(uint32_t tsNow, bool bye);
};
