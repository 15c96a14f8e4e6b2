/*
 * Handles reception for each track of a media session. Initiate binds an RTP/RTCP UDP pair and
 * creates the RTPSource and the RTCPInstance, whose outgoing reports go through SendRtcpUdp. The
 * SETUP answer then selects either UDP (UseUdpPeer) or interleaving over the RTSP connection
 * (UseInterleaved, which closes the sockets). UDP datagrams reach the source or RTCP from
 * scheduler read handlers after FromServer has filtered the senders; interleaved packets come in
 * through HandleInterleaved. alive_ lets a read loop notice that a handler has destroyed the
 * subsession.
 */
#include "rtsp/media_session.h"

#include <cerrno>
#include <cstring>

#include "rtsp/log.h"

namespace zvrtsp {

namespace {
constexpr int kMaxReadsPerStep = 64;  // so that one busy socket can't starve the others

// Only the track's own media teaches the RTP port: a packet of the payload type that the
// description gives it, with a payload. A stray header-only packet cannot take the stream.
bool IsTrackRtp(const SdpMedia& media, const uint8_t* data, size_t size) {
  // Requires a parseable RTP header, the track's payload type and a nonzero payload.
  RtpPacket packet;
  return ParseRtpPacket(data, size, &packet) && packet.payloadType == media.payloadFormat &&
         packet.payloadSize > 0;
}
bool IsRtcp(const uint8_t* data, size_t size) {
  RtcpInfo info;
  return ParseRtcpCompound(data, size, &info);
}

// "a.b.c.d:port", or "a.b.c.d" where the port is not known.
std::string AddressText(uint32_t addrNetworkOrder, uint16_t port) {
  return IPv4ToText(addrNetworkOrder) + (port != 0 ? ":" + std::to_string(port) : std::string());
}

// Binds a nonblocking UDP socket on all interfaces; port 0 lets the kernel choose, and the bound
// port is read back into *bound. On any failure the socket is closed and INVALID_SOCKET is
// returned.
SOCKET BindUdp(uint16_t port, uint16_t* bound) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  *bound = ntohs(a.sin_port);
  return s;
}
}  // namespace

MediaSubsession::MediaSubsession(BasicTaskScheduler& scheduler, MediaSession& parent, const SdpMedia& media)
    : scheduler_(scheduler), parent_(parent), media_(media) {}

// alive_ is cleared first, so a read loop further up the stack stops touching this object once a
// handler has destroyed it.
MediaSubsession::~MediaSubsession() {
  *alive_ = false;
  rtcp_.reset();  // its BYE goes out while the sockets still exist
  rtpSource_.reset();
  CloseSockets();
}

void MediaSubsession::CloseSockets() {
  for (SOCKET* s : {&rtpSock_, &rtcpSock_}) {
    if (*s != INVALID_SOCKET) {
      // The handler is removed before the close, so the scheduler is not left watching a closed
      // descriptor.
      scheduler_.RemoveSocketHandler(*s);
      closesocket(*s);
      *s = INVALID_SOCKET;
    }
  }
}

bool MediaSubsession::Initiate(std::string* error) {
  if (Initiated()) return true;
  // An ephemeral even port whose odd neighbour is free too.
  for (int attempt = 0; attempt < 32 && rtpSock_ == INVALID_SOCKET; ++attempt) {
    uint16_t port = 0;
    // Up to 32 attempts; if even an ephemeral bind fails, the search ends at once.
    SOCKET s = BindUdp(0, &port);
    if (s == INVALID_SOCKET) break;
    // E.g. the kernel gives 50001: it is closed, 50002 is bound for RTP and 50003 for RTCP. An odd
    // 65535 would wrap to 0, so that attempt is skipped.
    if (port % 2 != 0) {
      uint16_t even = static_cast<uint16_t>(port + 1);
      closesocket(s);
      if (even == 0 || (s = BindUdp(even, &port)) == INVALID_SOCKET) continue;
    }
    uint16_t rtcpPort = 0;
    SOCKET r = BindUdp(static_cast<uint16_t>(port + 1), &rtcpPort);
    if (r == INVALID_SOCKET) {
      closesocket(s);
      continue;
    }
    rtpSock_ = s;
    rtcpSock_ = r;
    clientPort_ = port;
  }
  if (rtpSock_ == INVALID_SOCKET) {
    *error = "cannot bind an RTP/RTCP port pair (errno " + std::to_string(errno) + ")";
    return false;
  }
  // Sized for the largest RTP packet and reused by every ReadRtp.
  readBuf_.resize(kMaxRtpPacket);
  rtpSource_.reset(new RTPSource(scheduler_, media_));
  // The RTCP sender callback is SendRtcpUdp, which also handles the interleaved case.
  rtcp_.reset(new RTCPInstance(scheduler_, *rtpSource_, "zvrtsp",
                               [this](const uint8_t* d, size_t n) { SendRtcpUdp(d, n); }));
  scheduler_.SetSocketHandler(rtpSock_, BasicTaskScheduler::kReadable, [this](int) { ReadRtp(); });
  scheduler_.SetSocketHandler(rtcpSock_, BasicTaskScheduler::kReadable, [this](int) { ReadRtcp(); });
  return true;
}

int MediaSubsession::IncreaseReceiveBufferTo(int bytes) {
  if (rtpSock_ == INVALID_SOCKET) return 0;
  int cur = 0;
  socklen_t len = sizeof cur;
  // The current size is read first, so a request no larger than it sets nothing. The loop ends
  // after the first accepted request or once halving reaches the current size.
  getsockopt(rtpSock_, SOL_SOCKET, SO_RCVBUF, &cur, &len);
  // The kernel may grant less; halve the request until it takes one.
  for (int want = bytes; want > cur; want /= 2) {
    if (setsockopt(rtpSock_, SOL_SOCKET, SO_RCVBUF, &want, sizeof want) == 0) break;
  }
  len = sizeof cur;
  getsockopt(rtpSock_, SOL_SOCKET, SO_RCVBUF, &cur, &len);
  return cur;
}

void MediaSubsession::StartReceiving(uint8_t* buffer, size_t capacity, RTPSource::FrameHandler handler,
                                     std::function<void()> onClosure) {
  // Before Initiate there is no source, and the call does nothing.
  if (!rtpSource_) return;
  rtpSource_->SetFrameSink(buffer, capacity, std::move(handler));
  onClosure_ = std::move(onClosure);
}

void MediaSubsession::StopReceiving() {
  if (rtpSource_) rtpSource_->StopFrames();
  onClosure_ = nullptr;
}

void MediaSubsession::HandleTransportClosed() {
  tcpRtcp_ = nullptr;
  std::function<void()> h;
  // The handler is moved out before it runs, so it runs only once, and onClosure_ is not touched
  // after the handler may have deleted this.
  h.swap(onClosure_);
  if (h) h();  // may delete this subsession
}

void MediaSubsession::UseUdpPeer(uint32_t serverAddr, uint16_t serverRtpPort, uint16_t serverRtcpPort) {
  overTcp_ = false;
  serverAddr_ = serverAddr;
  serverRtpPort_ = serverRtpPort;
  serverRtcpPort_ = serverRtcpPort;
}

void MediaSubsession::UseInterleaved(uint8_t rtpChannel, uint8_t rtcpChannel,
                                     RTCPInstance::SendFunction sendRtcp) {
  // From here on, SendRtcpUdp uses tcpRtcp_ and HandleInterleaved accepts packets.
  overTcp_ = true;
  rtpChannel_ = rtpChannel;
  rtcpChannel_ = rtcpChannel;
  tcpRtcp_ = std::move(sendRtcp);
  CloseSockets();  // everything comes over the RTSP connection now
}

void MediaSubsession::HandleInterleaved(uint8_t channel, const uint8_t* data, size_t size) {
  if (!overTcp_ || !rtpSource_) return;
  // Packets on other channels are ignored.
  if (channel == rtpChannel_) rtpSource_->HandlePacket(data, size);
  else if (channel == rtcpChannel_) rtcp_->HandlePacket(data, size);
}

void MediaSubsession::SendRtcpUdp(const uint8_t* data, size_t size) {
  if (overTcp_) {
    if (tcpRtcp_) tcpRtcp_(data, size);
    return;
  }
  // Nothing is sent until the server's address and RTCP port are known, either from the SETUP
  // answer or learnt from the server's first RTCP.
  if (rtcpSock_ == INVALID_SOCKET || serverAddr_ == 0 || serverRtcpPort_ == 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = serverAddr_;
  to.sin_port = htons(serverRtcpPort_);
  // The result is not checked, so a report that cannot be sent is lost.
  sendto(rtcpSock_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

bool MediaSubsession::FromServer(const sockaddr_in& from, const uint8_t* data, size_t size, bool rtcp) {
  if (serverAddr_ == 0) return false;  // not set up over UDP (yet): there is no stream to speak for
  // A reference, so a port learnt below is kept for later datagrams.
  uint16_t& port = rtcp ? serverRtcpPort_ : serverRtpPort_;
  if (from.sin_addr.s_addr == serverAddr_) {
    if (port == 0) {
      // Until the port is known, what is not the track's media tells nothing of who sends it.
      if (!(rtcp ? IsRtcp(data, size) : IsTrackRtp(media_, data, size))) return false;
      port = ntohs(from.sin_port);
      return true;
    }
    // sin_port is in network order, hence htons on the stored port.
    if (from.sin_port == htons(port)) return true;
  }
  if (!strangerLogged_) {  // once per stream: a stranger sending without end fills no log
    strangerLogged_ = true;
    Log(kLogWarning, "%s: dropped an %s packet from %s: the stream is taken only from %s; "
        "packets from other senders are not logged again",
        rtcp ? "rtcp" : "rtp", rtcp ? "RTCP" : "RTP", AddressText(from.sin_addr.s_addr, ntohs(from.sin_port)).c_str(),
        AddressText(serverAddr_, port).c_str());
  }
  return false;
}

void MediaSubsession::ReadRtp() {
  // The local copy keeps the flag alive even if a handler inside HandlePacket destroys this
  // subsession; the loop checks it before each read.
  std::shared_ptr<bool> alive = alive_;
  for (int i = 0; i < kMaxReadsPerStep && *alive && rtpSock_ != INVALID_SOCKET; ++i) {
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = recvfrom(rtpSock_, readBuf_.data(), readBuf_.size(), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &fl);
    // Once the socket is drained (or on any error), this step ends.
    if (n < 0) return;
    if (!FromServer(from, readBuf_.data(), static_cast<size_t>(n), false)) continue;
    rtpSource_->HandlePacket(readBuf_.data(), static_cast<size_t>(n));
  }
}

void MediaSubsession::ReadRtcp() {
  std::vector<uint8_t> buf(2048);
  std::shared_ptr<bool> alive = alive_;
  for (int i = 0; i < kMaxReadsPerStep && *alive && rtcpSock_ != INVALID_SOCKET; ++i) {
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    // MSG_TRUNC makes n the datagram's full length, so a datagram larger than the buffer is
    // recognised and skipped instead of being parsed cut short.
    ssize_t n = recvfrom(rtcpSock_, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) return;
    if (static_cast<size_t>(n) > buf.size() ||
        !FromServer(from, buf.data(), static_cast<size_t>(n), true))
      continue;
    rtcp_->HandlePacket(buf.data(), static_cast<size_t>(n));
  }
}

std::unique_ptr<MediaSession> MediaSession::CreateNew(BasicTaskScheduler& scheduler, const std::string& sdp,
                                                      std::string* error) {
  // Subsessions hold a reference to the session, which lives on the heap, so the reference stays
  // valid when the unique_ptr is moved; each subsession keeps its own copy of its SdpMedia.
  std::unique_ptr<MediaSession> s(new MediaSession());
  if (!ParseSdp(sdp, &s->sdp_, error)) return nullptr;
  for (const SdpMedia& m : s->sdp_.media)
    s->subsessions_.emplace_back(new MediaSubsession(scheduler, *s, m));
  return s;
}

}  // namespace zvrtsp
