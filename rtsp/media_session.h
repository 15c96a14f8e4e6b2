// A media session built from a description: one subsession per m= line, each with its RTP
// reception (UDP sockets or the RTSP connection), RTCP and frame hand-over.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtsp/rtcp.h"
#include "rtsp/rtp_source.h"
#include "rtsp/sdp.h"
#include "rtsp/task_scheduler.h"

namespace zvrtsp {

class MediaSession;

class MediaSubsession {
 public:
  MediaSubsession(BasicTaskScheduler& scheduler, MediaSession& parent, const SdpMedia& media);
  ~MediaSubsession();
  MediaSubsession(const MediaSubsession&) = delete;
  MediaSubsession& operator=(const MediaSubsession&) = delete;

  MediaSession& ParentSession() { return parent_; }
  const MediaSession& ParentSession() const { return parent_; }
  const SdpMedia& Sdp() const { return media_; }
  const std::string& MediumName() const { return media_.medium; }
  const std::string& CodecName() const { return media_.codecName; }
  int RtpPayloadFormat() const { return media_.payloadFormat; }
  uint32_t RtpTimestampFrequency() const { return media_.clockRate; }
  uint32_t NumChannels() const { return media_.channels; }
  const std::string& ControlPath() const { return media_.control; }
  const std::string& SavedSdpLines() const { return media_.savedLines; }
  // A format parameter (e.g. "sprop-parameter-sets", "config", "sizelength", "mode") or else an
  // a= attribute of that name; NULL when absent.
  const std::string* Attribute(const std::string& name) const { return media_.Attribute(name); }

  // Opens an even/odd pair of UDP ports for RTP and RTCP and prepares reception. Fails when
  // no port pair could be bound.
  bool Initiate(std::string* error);
  bool Initiated() const { return rtpSource_ != nullptr; }
  uint16_t ClientPortNum() const { return clientPort_; }  // RTP port; RTCP is the next one

  RTPSource* RtpSource() { return rtpSource_.get(); }
  RTCPInstance* RtcpInstance() { return rtcp_.get(); }
  // Raises the RTP socket's receive buffer; returns the size obtained (0 without a socket).
  int IncreaseReceiveBufferTo(int bytes);

  // Frame hand-over (see RTPSource::SetFrameSink). `onClosure` runs once when the stream can
  // deliver nothing more (its RTSP connection was lost while streaming over it).
  void StartReceiving(uint8_t* buffer, size_t capacity, RTPSource::FrameHandler handler,
                      std::function<void()> onClosure = nullptr);
  void StopReceiving();

  // Set by the RTSP client from the SETUP answer.
  void UseUdpPeer(uint32_t serverAddrNetworkOrder, uint16_t serverRtpPort, uint16_t serverRtcpPort);
  void UseInterleaved(uint8_t rtpChannel, uint8_t rtcpChannel, RTCPInstance::SendFunction sendRtcp);
  bool StreamingOverTcp() const { return overTcp_; }
  uint8_t RtpChannel() const { return rtpChannel_; }
  uint8_t RtcpChannel() const { return rtcpChannel_; }
  uint16_t ServerPortNum() const { return serverRtpPort_; }
  // A packet that arrived on the RTSP connection for this subsession.
  void HandleInterleaved(uint8_t channel, const uint8_t* data, size_t size);
  // The RTSP connection that carried the stream is gone.
  void HandleTransportClosed();

  // Expires when the subsession is destroyed (for holders of a plain pointer).
  std::weak_ptr<bool> AliveToken() const { return alive_; }

  // For the application's own bookkeeping; the library does not touch these.
  void* sink = nullptr;
  void* misc = nullptr;

 private:
  void CloseSockets();
  // Whether a datagram on the RTP (or the RTCP) socket speaks for the stream: only from the
  // server's address, and there from the port that the SETUP answer named. Where it named none,
  // the first port there that sends the track's media (a packet of its payload type with a
  // payload; for RTCP a well-formed packet) becomes that port: a sender elsewhere cannot take the
  // stream over later. The stream's first datagram dropped for coming from another sender is
  // logged, so that a stream sent from elsewhere (a NAT that changes ports) shows why it plays
  // nothing.
  bool FromServer(const sockaddr_in& from, const uint8_t* data, size_t size, bool rtcp);
  void ReadRtp();
  void ReadRtcp();
  void SendRtcpUdp(const uint8_t* data, size_t size);

  BasicTaskScheduler& scheduler_;
  MediaSession& parent_;
  SdpMedia media_;
  SOCKET rtpSock_ = INVALID_SOCKET, rtcpSock_ = INVALID_SOCKET;
  uint16_t clientPort_ = 0;
  uint32_t serverAddr_ = 0;  // network order; 0 until set up over UDP
  uint16_t serverRtpPort_ = 0, serverRtcpPort_ = 0;  // 0 until named or learnt (FromServer)
  bool strangerLogged_ = false;  // a datagram of another sender has been logged (FromServer)
  bool overTcp_ = false;
  uint8_t rtpChannel_ = 0, rtcpChannel_ = 1;
  RTCPInstance::SendFunction tcpRtcp_;
  std::function<void()> onClosure_;
  std::unique_ptr<RTPSource> rtpSource_;
  std::unique_ptr<RTCPInstance> rtcp_;
  std::vector<uint8_t> readBuf_;
  // Cleared by the destructor: a handler called from a read may close the whole session.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class MediaSession {
 public:
  // NULL with `*error` set when the description cannot be parsed.
  static std::unique_ptr<MediaSession> CreateNew(BasicTaskScheduler& scheduler, const std::string& sdp,
                                                 std::string* error);
  const SdpDescription& Sdp() const { return sdp_; }
  double PlayStartTime() const { return sdp_.rangeStart; }
  double PlayEndTime() const { return sdp_.rangeEnd; }
  const std::string& ControlPath() const { return sdp_.control; }
  size_t SubsessionCount() const { return subsessions_.size(); }
  MediaSubsession& Subsession(size_t i) { return *subsessions_[i]; }
  const std::vector<std::unique_ptr<MediaSubsession>>& Subsessions() const { return subsessions_; }

 private:
  MediaSession() = default;
  SdpDescription sdp_;
  std::vector<std::unique_ptr<MediaSubsession>> subsessions_;
};

}  // namespace zvrtsp
