#include "rtsp/rtsp_client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rtsp/answer_headers.h"
#include "rtsp/log.h"
#include "rtsp/media_session.h"
#include "rtsp/text_util.h"

namespace zvrtsp {

namespace {
constexpr size_t kMaxInput = kMaxRtspHeadBytes + kMaxRtspBodyBytes + 4 + 65535;
// Bytes waiting to go out to a server that does not read them (each request it sends gets an
// answer queued); beyond this the connection is dropped.
constexpr size_t kMaxOutput = 1024 * 1024;

bool IsAbsolute(const std::string& url) { return StartsWithNoCase(url, "rtsp://"); }

std::string RedactAuthorization(const std::string& request) {
  size_t a = request.find("Authorization:");
  if (a == std::string::npos) return request;
  size_t e = request.find("\r\n", a);
  return request.substr(0, a) + "Authorization: (hidden)" + (e == std::string::npos ? "" : request.substr(e));
}
}  // namespace

bool ParseRtspUrl(const std::string& url, std::string* host, uint16_t* port) {
  if (!IsRequestUrl(url)) return false;
  std::string rest = url.substr(7);
  size_t slash = rest.find('/');
  std::string hostPort = rest.substr(0, slash);
  if (hostPort.find('@') != std::string::npos) return false;  // credentials go through SetCredentials
  size_t colon = hostPort.find(':');
  *host = hostPort.substr(0, colon);
  *port = 554;
  if (colon != std::string::npos) {
    uint64_t v;
    if (!ParseUnsigned(hostPort.substr(colon + 1), 65535, &v) || v == 0) return false;
    *port = static_cast<uint16_t>(v);
  }
  return !host->empty();
}

RTSPClient::RTSPClient(BasicTaskScheduler& scheduler, const std::string& url, const std::string& appName)
    : scheduler_(scheduler), url_(url), baseUrl_(url) {
  urlOk_ = ParseRtspUrl(url, &host_, &port_);
  std::string app = IsHeaderSafe(appName) ? appName : "";
  userAgent_ = app.empty() ? "zv_rtsp" : app + " (zv_rtsp)";
}

RTSPClient::~RTSPClient() {
  *alive_ = false;
  for (auto& t : laterTasks_) scheduler_.UnscheduleDelayedTask(t);
  CloseConnection();
}

void RTSPClient::Silence() {
  pending_.clear();
  channels_.clear();
  lostHandler_ = nullptr;
  for (auto& t : laterTasks_) scheduler_.UnscheduleDelayedTask(t);
  laterTasks_.clear();
}

bool RTSPClient::SetCredentials(const std::string& user, const std::string& pass) {
  if (!IsHeaderSafe(user) || !IsHeaderSafe(pass) || user.find('"') != std::string::npos ||
      user.find(':') != std::string::npos) {
    Log(kLogError, "rtsp: credentials with line breaks, quotes or a colon in the name refused");
    return false;
  }
  auth_.SetUsernameAndPassword(user, pass);
  return true;
}

std::string RTSPClient::SessionUrl(const MediaSession& session) const {
  const std::string& c = session.ControlPath();
  return IsAbsolute(c) ? c : baseUrl_;
}

std::string RTSPClient::SubsessionUrl(const MediaSubsession& sub) const {
  const std::string& c = sub.ControlPath();
  if (IsAbsolute(c)) return c;
  if (c.empty() || c == "*") return baseUrl_;
  std::string base = SessionUrl(sub.ParentSession());
  if (!base.empty() && base.back() != '/') base += '/';
  return base + c;
}

void RTSPClient::AnswerLater(ResponseHandler handler, int code, const std::string& text) {
  if (!handler) return;
  auto slot = std::make_shared<BasicTaskScheduler::TaskToken>(0);
  *slot = scheduler_.ScheduleDelayedTask(0, [this, handler, code, text, slot] {
    for (size_t i = 0; i < laterTasks_.size(); ++i)
      if (laterTasks_[i] == *slot) laterTasks_.erase(laterTasks_.begin() + i);
    handler(code, text);
  });
  laterTasks_.push_back(*slot);
}

unsigned RTSPClient::SendDescribe(ResponseHandler handler) {
  Request r;
  r.method = "DESCRIBE";
  r.url = url_;
  r.headers = "Accept: application/sdp\r\n";
  r.handler = std::move(handler);
  return Enqueue(std::move(r));
}

unsigned RTSPClient::SendSetup(MediaSubsession& sub, const std::string& body, bool overTcp,
                               ResponseHandler handler) {
  Request r;
  r.method = "SETUP";
  r.url = SubsessionUrl(sub);
  r.body = body;
  r.handler = std::move(handler);
  r.subsession = &sub;
  r.subsessionAlive = sub.AliveToken();
  r.overTcp = overTcp;
  char transport[128];
  if (overTcp) {
    snprintf(transport, sizeof transport, "Transport: RTP/AVP/TCP;unicast;interleaved=%u-%u\r\n",
             unsigned(nextChannel_), unsigned(nextChannel_ + 1));
    nextChannel_ = static_cast<uint8_t>(nextChannel_ + 2);
  } else {
    std::string err;
    if (!sub.Initiate(&err)) {
      AnswerLater(r.handler, kRtspConnectFailed, err);
      return 0;
    }
    snprintf(transport, sizeof transport, "Transport: RTP/AVP;unicast;client_port=%u-%u\r\n",
             unsigned(sub.ClientPortNum()), unsigned(sub.ClientPortNum() + 1));
  }
  r.headers = transport;
  return Enqueue(std::move(r));
}

unsigned RTSPClient::SendPlay(MediaSession& session, ResponseHandler handler, double start, double end,
                              double scale) {
  Request r;
  r.method = "PLAY";
  r.url = SessionUrl(session);
  char range[96];
  if (end > start)
    snprintf(range, sizeof range, "Range: npt=%.3f-%.3f\r\n", start < 0 ? 0.0 : start, end);
  else
    snprintf(range, sizeof range, "Range: npt=%.3f-\r\n", start < 0 ? 0.0 : start);
  r.headers = range;
  if (scale != 1.0) {
    char sc[64];
    snprintf(sc, sizeof sc, "Scale: %f\r\n", scale);
    r.headers += sc;
  }
  r.handler = std::move(handler);
  return Enqueue(std::move(r));
}

unsigned RTSPClient::SendTeardown(MediaSession& session, ResponseHandler handler) {
  Request r;
  r.method = "TEARDOWN";
  r.url = SessionUrl(session);
  r.handler = std::move(handler);
  return Enqueue(std::move(r));
}

unsigned RTSPClient::SendCustom(const std::string& method, MediaSession* session, MediaSubsession* sub,
                                const std::string& body, ResponseHandler handler) {
  Request r;
  r.method = method;
  r.url = session ? SessionUrl(*session) : sub ? SubsessionUrl(*sub) : url_;
  r.body = body;
  r.handler = std::move(handler);
  bool methodOk = !method.empty() && method.size() <= 32;
  for (char c : method)
    if (!((c >= 'A' && c <= 'Z') || c == '_' || c == '-')) methodOk = false;
  if (!methodOk) {
    AnswerLater(r.handler, kRtspBadUrl, "invalid method name");
    return 0;
  }
  return Enqueue(std::move(r));
}

unsigned RTSPClient::Enqueue(Request req) {
  if (!urlOk_ || !IsRequestUrl(req.url)) {
    AnswerLater(req.handler, kRtspBadUrl, "invalid RTSP URL");
    return 0;
  }
  if (req.body.size() > kMaxRtspBodyBytes) {
    AnswerLater(req.handler, kRtspBadUrl, "request body too large");
    return 0;
  }
  if (!EnsureConnection()) {
    AnswerLater(req.handler, kRtspConnectFailed, "cannot connect to " + host_ + ":" + std::to_string(port_));
    return 0;
  }
  req.cseq = nextCSeq_++;
  unsigned cseq = req.cseq;
  Transmit(req);
  pending_[cseq] = std::move(req);
  return cseq;
}

void RTSPClient::Transmit(Request& req) {
  std::string m = req.method + " " + req.url + " RTSP/1.0\r\nCSeq: " + std::to_string(req.cseq) + "\r\n";
  m += auth_.AuthorizationHeader(req.method, req.url);
  m += "User-Agent: " + userAgent_ + "\r\n";
  if (!sessionId_.empty() && req.method != "DESCRIBE" && req.method != "OPTIONS")
    m += "Session: " + sessionId_ + "\r\n";
  m += req.headers;
  if (!req.body.empty()) m += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  m += "\r\n";
  Log(kLogDebug, "rtsp: sending request: %s", RedactAuthorization(m).c_str());
  m += req.body;
  if (!QueueOutput(m)) {
    // Not from inside the caller's request: the failure comes from the scheduler.
    const unsigned gen = connGen_;
    auto slot = std::make_shared<BasicTaskScheduler::TaskToken>(0);
    *slot = scheduler_.ScheduleDelayedTask(0, [this, gen, slot] {
      for (size_t i = 0; i < laterTasks_.size(); ++i)
        if (laterTasks_[i] == *slot) laterTasks_.erase(laterTasks_.begin() + i);
      if (connGen_ == gen) DropOverflowingConnection();
    });
    laterTasks_.push_back(*slot);
    return;
  }
  if (connected_) FlushOutput();
}

bool RTSPClient::QueueOutput(const std::string& bytes) {
  if (out_.size() + bytes.size() > kMaxOutput) return false;
  out_ += bytes;
  return true;
}

void RTSPClient::DropOverflowingConnection() {
  Log(kLogError, "rtsp: the server does not read: more than %zu bytes wait to be sent; connection dropped",
      kMaxOutput);
  FailAll(kRtspConnectionClosed, "connection dropped: the server does not read what is sent");
}

bool RTSPClient::EnsureConnection() {
  if (sock_ != INVALID_SOCKET) return true;
  uint32_t addr = ResolveIPv4(host_);
  if (addr == INADDR_NONE) {
    Log(kLogError, "rtsp: cannot resolve \"%s\"", host_.c_str());
    return false;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s == INVALID_SOCKET) return false;
  // Requests and RTCP reports are small: a Nagle delay meeting the server's delayed
  // acknowledgement would hold each of them back.
  SetTcpNoDelay(s);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = addr;
  a.sin_port = htons(port_);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    Log(kLogError, "rtsp: cannot connect to %s:%u (errno %d)", host_.c_str(), unsigned(port_), errno);
    closesocket(s);
    return false;
  }
  sock_ = s;
  ++connGen_;
  serverAddr_ = addr;
  connected_ = false;
  in_.clear();
  out_.clear();
  scheduler_.SetSocketHandler(sock_, BasicTaskScheduler::kReadable | BasicTaskScheduler::kWritable,
                              [this](int c) { OnSocket(c); });
  return true;
}

void RTSPClient::CloseConnection() {
  if (sock_ == INVALID_SOCKET) return;
  scheduler_.RemoveSocketHandler(sock_);
  closesocket(sock_);
  sock_ = INVALID_SOCKET;
  ++connGen_;
  connected_ = false;
  in_.clear();
  out_.clear();
}

void RTSPClient::FailAll(int code, const std::string& text) {
  const bool wasUp = connected_;
  CloseConnection();
  std::map<unsigned, Request> failed;
  failed.swap(pending_);
  std::map<uint8_t, Channel> streams;
  streams.swap(channels_);
  std::shared_ptr<bool> alive = alive_;
  for (auto& p : failed) {
    if (p.second.handler) p.second.handler(code, text);
    if (!*alive) return;
  }
  // Streams over the lost connection end; each subsession hears it once.
  std::vector<std::pair<MediaSubsession*, std::weak_ptr<bool>>> ended;
  for (auto& c : streams) {
    bool seen = false;
    for (auto& e : ended) seen |= e.first == c.second.subsession;
    if (!seen) ended.emplace_back(c.second.subsession, c.second.alive);
  }
  for (auto& e : ended) {
    if (!e.second.expired()) e.first->HandleTransportClosed();
    if (!*alive) return;
  }
  if (wasUp && lostHandler_) lostHandler_();
}

void RTSPClient::OnSocket(int conditions) {
  std::shared_ptr<bool> alive = alive_;
  if (!connected_) {
    if (!(conditions & (BasicTaskScheduler::kWritable | BasicTaskScheduler::kException))) return;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      Log(kLogError, "rtsp: cannot connect to %s:%u (errno %d)", host_.c_str(), unsigned(port_), err);
      FailAll(kRtspConnectFailed, "cannot connect to " + host_ + ":" + std::to_string(port_));
      return;
    }
    OnConnected();
    return;
  }
  if (conditions & BasicTaskScheduler::kWritable) FlushOutput();
  if (*alive && sock_ != INVALID_SOCKET && (conditions & BasicTaskScheduler::kReadable)) ReadInput();
}

void RTSPClient::OnConnected() {
  connected_ = true;
  FlushOutput();
}

void RTSPClient::FlushOutput() {
  bool sent = false;
  while (!out_.empty() && sock_ != INVALID_SOCKET) {
    ssize_t n = send(sock_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
      sent = true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    FailAll(kRtspConnectionClosed, "connection lost while sending");
    return;
  }
  // A request or report sent amid the stream would otherwise make the kernel delay its
  // acknowledgements, and a server with Nagle's algorithm on holds its next packets until the
  // acknowledgement comes: a picture stalled by the delayed-ACK time after every report.
  if (sent) SetTcpQuickAck(sock_);
  if (sock_ != INVALID_SOCKET) {
    // Ask for writability only while something waits to go out.
    int cond = BasicTaskScheduler::kReadable | (out_.empty() ? 0 : BasicTaskScheduler::kWritable);
    scheduler_.SetSocketHandler(sock_, cond, [this](int c) { OnSocket(c); });
  }
}

void RTSPClient::SendInterleaved(uint8_t channel, const uint8_t* data, size_t size) {
  // RTCP may be dropped: a report that does not fit is left out.
  if (!connected_ || size > 65535 || out_.size() + 4 + size > kMaxOutput) return;
  char hdr[4] = {'$', static_cast<char>(channel), static_cast<char>(size >> 8), static_cast<char>(size)};
  out_.append(hdr, 4);
  out_.append(reinterpret_cast<const char*>(data), size);
  FlushOutput();
}

void RTSPClient::ReadInput() {
  std::shared_ptr<bool> alive = alive_;
  const unsigned gen = connGen_;
  uint8_t buf[16384];
  for (int round = 0; round < 64; ++round) {
    ssize_t n = recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) {
      Log(kLogWarning, "rtsp: the server closed the connection");
      FailAll(kRtspConnectionClosed, "connection closed by the server");
      return;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      FailAll(kRtspConnectionClosed, "connection lost (errno " + std::to_string(errno) + ")");
      return;
    }
    in_.insert(in_.end(), buf, buf + n);
    size_t used = 0;
    while (used < in_.size()) {
      RtspMessage msg;
      InterleavedFrame frame;
      size_t consumed = 0;
      std::string error;
      RtspParse r = ParseRtspInput(in_.data() + used, in_.size() - used, &msg, &frame, &consumed, &error);
      if (r == RtspParse::kError) {
        Log(kLogError, "rtsp: malformed data from the server: %s", error.c_str());
        FailAll(kRtspMalformedAnswer, "malformed answer: " + error);
        return;
      }
      used += consumed;
      if (r == RtspParse::kNeedMore) break;
      if (r == RtspParse::kInterleaved) {
        auto it = channels_.find(frame.channel);
        if (it != channels_.end() && !it->second.alive.expired())
          it->second.subsession->HandleInterleaved(frame.channel, frame.data, frame.size);
      } else {
        HandleMessage(msg);
      }
      // A handler may have deleted the client or closed (or replaced) the connection.
      if (!*alive || connGen_ != gen) return;
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(used));
    if (in_.size() > kMaxInput) {
      FailAll(kRtspMalformedAnswer, "answer too large");
      return;
    }
  }
}

void RTSPClient::HandleMessage(const RtspMessage& msg) {
  const std::string* cseqText = msg.Header("CSeq");
  uint64_t cseq = 0;
  bool haveCSeq = cseqText && ParseUnsigned(*cseqText, 0xFFFFFFFFu, &cseq);
  if (!msg.isResponse) {
    // The server's own request (e.g. a keep-alive probe): we offer nothing.
    Log(kLogInfo, "rtsp: the server sent a %s request; answered 501", msg.method.c_str());
    std::string answer = "RTSP/1.0 501 Not Implemented\r\n";
    if (haveCSeq) answer += "CSeq: " + std::to_string(cseq) + "\r\n";
    if (!QueueOutput(answer + "\r\n")) {
      DropOverflowingConnection();
      return;
    }
    FlushOutput();
    return;
  }
  auto it = haveCSeq ? pending_.find(static_cast<unsigned>(cseq)) : pending_.end();
  if (it == pending_.end()) {
    Log(kLogWarning, "rtsp: ignored a %d answer that matches no pending request", msg.statusCode);
    return;
  }
  Request req = std::move(it->second);
  pending_.erase(it);
  Log(kLogDebug, "rtsp: received a %s answer: %d %s", req.method.c_str(), msg.statusCode, msg.reason.c_str());

  if (msg.statusCode == 401 && auth_.HasCredentials() && !req.authRetried) {
    bool took = false;
    for (const auto& h : msg.headers)  // a Digest challenge beats a Basic one
      if (EqualsNoCase(h.first, "WWW-Authenticate") && StartsWithNoCase(Trim(h.second), "Digest"))
        took = auth_.TakeChallenge(h.second);
    if (!took)
      for (const auto& h : msg.headers)
        if (!took && EqualsNoCase(h.first, "WWW-Authenticate")) took = auth_.TakeChallenge(h.second);
    if (took) {
      req.authRetried = true;
      req.cseq = nextCSeq_++;
      unsigned c = req.cseq;
      Transmit(req);
      pending_[c] = std::move(req);
      return;
    }
  }

  if (const std::string* s = msg.Header("Session")) SessionIdOf(*s, &sessionId_);
  bool ok = msg.statusCode >= 200 && msg.statusCode < 300;
  if (ok && req.method == "DESCRIBE") {
    const std::string* base = msg.Header("Content-Base");
    if (!base) base = msg.Header("Content-Location");
    if (base) ContentBaseOf(*base, &baseUrl_);
  }
  if (ok && req.method == "SETUP") HandleSetupAnswer(req, msg);
  if (!req.handler) return;
  if (ok) req.handler(kRtspOk, msg.body);
  else req.handler(msg.statusCode, std::to_string(msg.statusCode) + " " + msg.reason);
}

void RTSPClient::HandleSetupAnswer(Request& req, const RtspMessage& msg) {
  if (req.subsessionAlive.expired()) return;
  MediaSubsession& sub = *req.subsession;
  std::string transport = msg.Header("Transport") ? *msg.Header("Transport") : "";
  if (req.overTcp) {
    uint8_t rtp = 0, rtcp = 1;
    // Without usable channels in the answer, the server kept those we asked for.
    if (!InterleavedChannelsOf(transport, &rtp, &rtcp)) InterleavedChannelsOf(req.headers, &rtp, &rtcp);
    std::string err;
    if (!sub.Initiated() && !sub.Initiate(&err)) {
      Log(kLogError, "rtsp: cannot prepare reception: %s", err.c_str());
      return;
    }
    std::weak_ptr<bool> clientAlive = alive_;
    sub.UseInterleaved(rtp, rtcp, [this, clientAlive, rtcp](const uint8_t* d, size_t n) {
      if (!clientAlive.expired()) SendInterleaved(rtcp, d, n);
    });
    channels_[rtp] = Channel{&sub, sub.AliveToken()};
    channels_[rtcp] = Channel{&sub, sub.AliveToken()};
    return;
  }
  uint16_t serverRtp = 0, serverRtcp = 0;
  ServerPortsOf(transport, &serverRtp, &serverRtcp);
  sub.UseUdpPeer(serverAddr_, serverRtp, serverRtcp);
}

}  // namespace zvrtsp
