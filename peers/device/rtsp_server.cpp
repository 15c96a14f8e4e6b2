#include "peers/device/rtsp_server.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "peers/device/media_streamer.h"
#include "peers/device/net_util.h"
#include "peers/device/request.h"
#include "platform/sys/tick.h"

namespace {

constexpr int kVideoPayloadType = 96;
constexpr int kAudioPayloadType = 97;
constexpr int kCommandPayloadType = 98;
constexpr uint64_t kIdleLimitMs = 120000;  // a connection that neither talks nor plays
const char* const kPath = "/desktop";
const char* const kPublic = "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, LINKTEST, USERMSG";

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int code = 200;
  Headers headers;
  std::string body;
};

// "/desktop" of "rtsp://host:port/desktop/trackID=1" (the path up to the track part).
std::string PathOf(const std::string& url) {
  std::string path = url;
  if (path.compare(0, 7, "rtsp://") == 0) {
    size_t slash = path.find('/', 7);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  size_t track = path.find("/trackID=");
  if (track != std::string::npos) path = path.substr(0, track);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The track number of a SETUP URL ("trackID=N", N from 1), or -1.
int TrackOf(const std::string& url) {
  size_t p = url.find("trackID=");
  if (p == std::string::npos) return -1;
  char* end = nullptr;
  long n = std::strtol(url.c_str() + p + 8, &end, 10);
  if (end == url.c_str() + p + 8 || *end != '\0' || n < 1 || n > kTrackCount) return -1;
  return static_cast<int>(n - 1);
}

// Two numbers "a-b" (or "a", then b = a + 1).
bool ParseRange(const std::string& text, int* a, int* b) {
  char* end = nullptr;
  long x = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || x < 0 || x > 65535) return false;
  long y = x + 1;
  if (*end == '-') {
    const char* second = end + 1;
    y = std::strtol(second, &end, 10);
    if (end == second || y < 0 || y > 65535) return false;
  }
  if (*end != '\0') return false;
  *a = static_cast<int>(x);
  *b = static_cast<int>(y);
  return true;
}

std::string NewSessionId() {
  std::random_device rd;
  char text[17];
  std::snprintf(text, sizeof text, "%08X%08X", rd(), rd());
  return text;
}

}  // namespace

class RtspConnection {
 public:
  RtspConnection(RtspServer* server, SOCKET s, const sockaddr_in& peer, int id)
      : server_(server), s_(s), peer_(peer), id_(id),
        writer_(std::make_shared<ConnectionWriter>(s)) {}
  ~RtspConnection() { StopStreaming(); }
  void Run(const std::atomic<bool>& stop);

 private:
  Response Handle(const TextRequest& r, bool* startPlaying);
  Response Describe(const TextRequest& r);
  Response Setup(const TextRequest& r);
  Response Play(const TextRequest& r, bool* startPlaying);
  bool SessionMatches(const TextRequest& r, bool required) const;
  void StartStreaming();
  void StopStreaming();
  bool Send(const TextRequest& r, const Response& response);

  RtspServer* server_;
  SOCKET s_;
  sockaddr_in peer_;
  int id_;
  std::shared_ptr<ConnectionWriter> writer_;
  std::string session_;
  std::string nonce_;
  std::unique_ptr<RtpTrack> tracks_[kTrackCount];
  std::unique_ptr<MediaStreamer> streamer_;
};

void RtspConnection::Run(const std::atomic<bool>& stop) {
  std::string buffer;
  uint64_t lastActivity = MonotonicMs();
  // Once an answer cannot be sent (the client has gone, perhaps resetting the connection while
  // an answer was on its way), what the client sent before it went is still read and recorded:
  // a TEARDOWN that followed the unanswered request is not lost.
  bool answering = true;
  const int drops = server_->drops_;
  while (!stop && server_->drops_ == drops) {
    // Take every complete item: interleaved frames from the client (its RTCP), or requests.
    for (int guard = 0; guard < 1000 && !buffer.empty(); ++guard) {
      if (buffer[0] == '$') {
        if (buffer.size() < 4) break;
        const size_t len = static_cast<uint8_t>(buffer[2]) << 8 | static_cast<uint8_t>(buffer[3]);
        if (buffer.size() < 4 + len) break;
        buffer.erase(0, 4 + len);
        continue;
      }
      TextRequest request;
      long used = ParseRequest(buffer, &request);
      if (used == 0) break;
      if (used < 0) {
        const std::string bad = "RTSP/1.0 400 Bad Request\r\n\r\n";
        writer_->Send(bad.data(), bad.size());
        return;
      }
      buffer.erase(0, static_cast<size_t>(used));
      lastActivity = MonotonicMs();
      if (request.protocol.compare(0, 5, "HTTP/") == 0) {
        const std::string answer = FormatHttpResponse(server_->http_->Answer(request, "rtsp"));
        writer_->Send(answer.data(), answer.size());
        return;
      }
      bool startPlaying = false;
      const Response response = Handle(request, &startPlaying);
      if (!answering) continue;
      if (!Send(request, response)) {
        answering = false;
        StopStreaming();
        continue;
      }
      if (startPlaying) StartStreaming();
    }
    if (streamer_ && streamer_->Failed()) StopStreaming();
    if (!streamer_ && MonotonicMs() - lastActivity > kIdleLimitMs) return;
    if (WaitReadable(s_, 200) <= 0) continue;
    char chunk[8192];
    ssize_t n = recv(s_, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

bool RtspConnection::Send(const TextRequest& r, const Response& response) {
  std::string text = "RTSP/1.0 " + std::to_string(response.code) + " " +
                     ReasonPhrase(response.code) + "\r\n";
  text += "CSeq: " + r.Header("CSeq") + "\r\n";
  text += "Server: device_peer\r\n";
  for (const auto& h : response.headers) text += h.first + ": " + h.second + "\r\n";
  if (!response.body.empty())
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  text += "\r\n" + response.body;
  return writer_->Send(text.data(), text.size());
}

bool RtspConnection::SessionMatches(const TextRequest& r, bool required) const {
  std::string s = r.Header("Session");
  s = s.substr(0, s.find(';'));
  if (s.empty()) return !required;
  return !session_.empty() && s == session_;
}

Response RtspConnection::Handle(const TextRequest& r, bool* startPlaying) {
  Headers recorded = r.headers;
  std::string authState = "none";
  Response denied;
  bool allowed = true;
  for (auto& h : recorded)
    if (EqualsNoCase(h.first, "Authorization")) h.second = DigestAuth::Redacted(h.second);
  if (server_->auth_.Enabled() && r.method != "OPTIONS") {
    if (nonce_.empty()) nonce_ = DigestAuth::NewNonce();
    const std::string given = r.Header("Authorization");
    allowed = server_->auth_.Check(given, r.method, nonce_);
    authState = allowed ? "ok" : given.empty() ? "missing" : "failed";
    if (!allowed) {
      denied.code = 401;
      denied.headers.emplace_back("WWW-Authenticate", server_->auth_.Challenge(nonce_));
    }
  }
  server_->record_->Write(JsonLine()
                              .Str("kind", "rtsp")
                              .Int("conn", id_)
                              .Str("method", r.method)
                              .Str("url", r.url)
                              .Pairs("headers", recorded)
                              .Str("body", r.body)
                              .Str("auth", authState));
  if (!allowed) return denied;

  Response out;
  const bool hasSession = !session_.empty();
  if (r.method == "OPTIONS") {
    out.headers.emplace_back("Public", kPublic);
    return out;
  }
  if (PathOf(r.url) != kPath) {
    out.code = 404;
    return out;
  }
  if (r.method == "DESCRIBE") return Describe(r);
  if (r.method == "SETUP") return Setup(r);
  if (r.method == "PLAY") return Play(r, startPlaying);
  const bool sessionOk = SessionMatches(r, false);
  if (r.method == "TEARDOWN") {
    if (!sessionOk) {
      out.code = 454;
      return out;
    }
    StopStreaming();
    for (auto& t : tracks_) t.reset();
    session_.clear();
    return out;
  }
  if (r.method == "LINKTEST" || r.method == "USERMSG") {
    out.code = !sessionOk ? 454
               : r.method == "LINKTEST" ? server_->options_.linktestCode
                                        : server_->options_.usermsgCode;
  } else {
    out.code = 501;
    out.headers.emplace_back("Public", kPublic);
  }
  if (hasSession) out.headers.emplace_back("Session", session_);
  return out;
}

Response RtspConnection::Describe(const TextRequest& r) {
  Response out;
  std::string base = r.url;
  if (base.empty() || base.back() != '/') base += '/';
  out.headers.emplace_back("Content-Base", base);
  out.headers.emplace_back("Content-Type", "application/sdp");
  out.body = server_->Sdp();
  return out;
}

Response RtspConnection::Setup(const TextRequest& r) {
  Response out;
  const int track = TrackOf(r.url);
  if (track < 0) {
    out.code = 404;
    return out;
  }
  if (!SessionMatches(r, false)) {
    out.code = 454;
    return out;
  }
  if (streamer_) {
    out.code = 455;
    return out;
  }
  const PeerOptions& o = server_->options_;
  const int payloadTypes[kTrackCount] = {kVideoPayloadType, kAudioPayloadType, kCommandPayloadType};
  const uint32_t clocks[kTrackCount] = {90000, static_cast<uint32_t>(o.audioRate), 1000};
  // The first transport of the client's list that this server offers.
  std::string transport = r.Header("Transport");
  std::string answer;
  std::unique_ptr<RtpOutput> output;
  size_t pos = 0;
  for (int guard = 0; guard < 16 && !output && pos <= transport.size(); ++guard) {
    size_t comma = transport.find(',', pos);
    if (comma == std::string::npos) comma = transport.size();
    std::string spec = transport.substr(pos, comma - pos);
    spec.erase(0, spec.find_first_not_of(' '));
    spec.erase(spec.find_last_not_of(' ') + 1);
    pos = comma + 1;
    std::vector<std::string> parts;
    for (size_t p = 0; p <= spec.size();) {
      size_t semi = spec.find(';', p);
      if (semi == std::string::npos) semi = spec.size();
      parts.push_back(spec.substr(p, semi - p));
      p = semi + 1;
    }
    const bool tcp = parts[0] == "RTP/AVP/TCP";
    if (!tcp && parts[0] != "RTP/AVP" && parts[0] != "RTP/AVP/UDP") continue;
    bool multicast = false;
    int a = -1, b = -1;
    for (const std::string& p : parts) {
      multicast |= p == "multicast";
      if (tcp && p.compare(0, 12, "interleaved=") == 0 && !ParseRange(p.substr(12), &a, &b)) a = -2;
      if (!tcp && p.compare(0, 12, "client_port=") == 0 && !ParseRange(p.substr(12), &a, &b)) a = -2;
    }
    if (multicast || a == -2 || (!tcp && a < 0)) continue;
    if (tcp) {
      if (a < 0) {
        a = track * 2;
        b = a + 1;
      }
      if (a > 255 || b > 255) continue;
      output = std::make_unique<InterleavedOutput>(writer_, a, b);
      answer = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(a) + "-" + std::to_string(b);
    } else {
      auto udp = std::make_unique<UdpOutput>();
      std::string error;
      if (!udp->Open(o.bindAddress, peer_, a, b, &error)) {
        std::fprintf(stderr, "device_peer: %s\n", error.c_str());
        out.code = 500;
        return out;
      }
      answer = "RTP/AVP;unicast;client_port=" + std::to_string(a) + "-" + std::to_string(b) +
               ";server_port=" + std::to_string(udp->ServerRtpPort()) + "-" +
               std::to_string(udp->ServerRtcpPort());
      output = std::move(udp);
    }
  }
  if (!output) {
    out.code = 461;
    return out;
  }
  tracks_[track] = std::make_unique<RtpTrack>(payloadTypes[track], clocks[track],
                                              static_cast<size_t>(o.mtu), std::move(output));
  if (session_.empty()) session_ = NewSessionId();
  out.headers.emplace_back("Transport", answer);
  out.headers.emplace_back("Session", session_ + ";timeout=60");
  return out;
}

Response RtspConnection::Play(const TextRequest& r, bool* startPlaying) {
  Response out;
  if (session_.empty() || !SessionMatches(r, true)) {
    out.code = 454;
    return out;
  }
  out.headers.emplace_back("Session", session_);
  if (streamer_) return out;  // already playing
  std::string base = r.url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string info;
  for (int i = 0; i < kTrackCount; ++i) {
    if (!tracks_[i]) continue;
    if (!info.empty()) info += ",";
    info += "url=" + base + "/trackID=" + std::to_string(i + 1) +
            ";seq=" + std::to_string(tracks_[i]->FirstSequence()) +
            ";rtptime=" + std::to_string(tracks_[i]->FirstTimestamp());
  }
  if (info.empty()) {
    out.code = 455;
    return out;
  }
  out.headers.emplace_back("Range", "npt=0.000-");
  out.headers.emplace_back("RTP-Info", info);
  *startPlaying = true;
  return out;
}

void RtspConnection::StartStreaming() {
  streamer_ = std::make_unique<MediaStreamer>(server_->options_, server_->record_, id_, tracks_);
  streamer_->Start();
  for (const std::vector<uint8_t>& payload : server_->options_.zvcmdOnPlay)
    streamer_->QueueCommand(payload);
  server_->AddPlaying(streamer_.get());
}

void RtspConnection::StopStreaming() {
  if (!streamer_) return;
  server_->RemovePlaying(streamer_.get());
  streamer_->Stop();
  streamer_.reset();
}

bool RtspServer::Start(const std::string& addr, int port, std::string* error) {
  return server_.Start(
      addr, port,
      [this](SOCKET s, const sockaddr_in& peer, const std::atomic<bool>& stop) {
        Serve(s, peer, stop);
      },
      error);
}

void RtspServer::Serve(SOCKET s, const sockaddr_in& peer, const std::atomic<bool>& stop) {
  const int id = nextConnection_++;
  // Answers and interleaved packets go out at once; with Nagle on, a small write waits for the
  // acknowledgement of the last one, which a client may delay by 40 ms.
  if (!options_.nagle) SetTcpNoDelay(s);
  record_->Write(JsonLine().Str("kind", "rtsp_open").Int("conn", id).Str("from", AddressText(peer)));
  {
    RtspConnection connection(this, s, peer, id);
    connection.Run(stop);
  }
  record_->Write(JsonLine().Str("kind", "rtsp_close").Int("conn", id));
}

void RtspServer::AddPlaying(MediaStreamer* m) {
  std::lock_guard<std::mutex> lock(playingMutex_);
  playing_.insert(m);
}

void RtspServer::RemovePlaying(MediaStreamer* m) {
  std::lock_guard<std::mutex> lock(playingMutex_);
  playing_.erase(m);
}

int RtspServer::BroadcastCommand(const std::vector<uint8_t>& payload) {
  std::lock_guard<std::mutex> lock(playingMutex_);
  for (MediaStreamer* m : playing_) m->QueueCommand(payload);
  return static_cast<int>(playing_.size());
}

std::string RtspServer::Sdp() const {
  const PeerOptions& o = options_;
  const std::string ch = std::to_string(o.audioChannels);
  std::string sdp;
  sdp += "v=0\r\n";
  sdp += "o=- " + std::to_string(MonotonicMs()) + " 1 IN IP4 " + o.bindAddress + "\r\n";
  sdp += "s=desktop\r\n";
  sdp += "t=0 0\r\n";
  sdp += "a=control:*\r\n";
  sdp += "a=range:npt=0-\r\n";
  sdp += "m=video 0 RTP/AVP 96\r\n";
  sdp += "c=IN IP4 0.0.0.0\r\n";
  sdp += "b=AS:" + std::to_string(o.videoBitrate / 1000) + "\r\n";
  sdp += "a=rtpmap:96 H264/90000\r\n";
  sdp += "a=fmtp:96 packetization-mode=1;profile-level-id=" + media_.profileLevelId +
         ";sprop-parameter-sets=" + media_.spropParameterSets + "\r\n";
  sdp += "a=framerate:" + std::to_string(o.fps) + "\r\n";
  sdp += "a=control:" + o.videoControl + "\r\n";
  sdp += "m=audio 0 RTP/AVP 97\r\n";
  sdp += "c=IN IP4 0.0.0.0\r\n";
  sdp += "a=rtpmap:97 MPEG4-GENERIC/" + std::to_string(o.audioRate) + "/" + ch + "\r\n";
  sdp += "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;"
         "indexdeltalength=3;config=" + media_.aacConfigHex + "\r\n";
  sdp += "a=control:trackID=2\r\n";
  sdp += "m=zvcmd 0 RTP/AVP 98\r\n";
  sdp += "c=IN IP4 0.0.0.0\r\n";
  sdp += "a=rtpmap:98 ZVCMD/1000\r\n";
  sdp += "a=control:trackID=3\r\n";
  return sdp;
}
