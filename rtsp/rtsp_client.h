// An RTSP/1.0 client on one TCP connection: requests matched to answers by CSeq (several may
// be pending), Basic and Digest authentication, sessions, and RTP/RTCP interleaved on the same
// connection. Everything runs on the scheduler's thread; handlers may delete the client.
//
// A session, driven from one thread:
//   BasicTaskScheduler sched;
//   RTSPClient client(sched, "rtsp://host:port/desktop", "desktop");
//   client.SendDescribe(onDescribe);             // text = the SDP
//   auto session = MediaSession::CreateNew(sched, sdp, &error);
//   for each subsession s: s.Initiate(&error); client.SendSetup(s, body, overTcp, onSetup);
//   s.StartReceiving(buffer, size, onFrame, onClosure); s.RtcpInstance()->SetByeHandler(onBye);
//   client.SendPlay(*session, onPlay);
//   client.SendCustom("LINKTEST", session.get(), nullptr, "", onAnswer);
//   client.SendTeardown(*session); then delete the session and the client.
//   while (!done) sched.SingleStep(1000000);
// Work from other threads reaches the scheduler through CreateEventTrigger/TriggerEvent.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtsp/auth.h"
#include "rtsp/rtsp_message.h"
#include "rtsp/task_scheduler.h"

namespace zvrtsp {

class MediaSession;
class MediaSubsession;

// Result codes below 0: the request got no RTSP answer.
enum RtspResult {
  kRtspOk = 0,
  kRtspBadUrl = -1,
  kRtspConnectFailed = -2,
  kRtspConnectionClosed = -3,
  kRtspMalformedAnswer = -4,
};

class RTSPClient {
 public:
  // Result code 0 on success (2xx), the RTSP status code on a refusal (e.g. 401, 404), or a
  // negative RtspResult. The text is the answer's body on success (the SDP of DESCRIBE), else
  // the status code and reason or a description of the failure.
  using ResponseHandler = std::function<void(int resultCode, const std::string& resultString)>;

  RTSPClient(BasicTaskScheduler& scheduler, const std::string& url, const std::string& applicationName);
  virtual ~RTSPClient();
  RTSPClient(const RTSPClient&) = delete;
  RTSPClient& operator=(const RTSPClient&) = delete;

  const std::string& Url() const { return url_; }
  // Credentials are sent once the server asked for them (a request answered 401 is sent once
  // more with them). Texts with line breaks or quotes are refused.
  bool SetCredentials(const std::string& user, const std::string& pass);
  // Called when a connection that was up is lost (closed, reset, or dropped after a malformed
  // answer), after the pending requests and the streams over it have been failed. The handler
  // may delete the client.
  void SetConnectionLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }
  // Forgets the pending requests, the streams over the connection and the lost handler without
  // calling any of them, for an owner that is closing the client: what it still sends (TEARDOWN,
  // a BYE) may fail, and that failure must not call back into it. The connection stays.
  void Silence();

  // Each returns the request's CSeq. A request that cannot be sent is answered (negative code)
  // from the scheduler, never from inside the call.
  unsigned SendDescribe(ResponseHandler handler);
  // `body` may be empty. Over TCP the RTP and RTCP packets come interleaved on this connection.
  unsigned SendSetup(MediaSubsession& subsession, const std::string& body, bool streamOverTcp,
                     ResponseHandler handler);
  unsigned SendPlay(MediaSession& session, ResponseHandler handler, double start = 0.0, double end = -1.0,
                    double scale = 1.0);
  unsigned SendTeardown(MediaSession& session, ResponseHandler handler = nullptr);
  // Any method (e.g. "LINKTEST", "USERMSG"). With `session` it is a session request (session
  // URL and header); with `subsession` a request on the subsession's URL; with neither, on the
  // client's URL. `body` may be empty.
  unsigned SendCustom(const std::string& method, MediaSession* session, MediaSubsession* subsession,
                      const std::string& body, ResponseHandler handler);

  const std::string& SessionId() const { return sessionId_; }
  const std::string& BaseUrl() const { return baseUrl_; }
  std::string SessionUrl(const MediaSession& session) const;
  std::string SubsessionUrl(const MediaSubsession& subsession) const;
  size_t PendingRequests() const { return pending_.size(); }

 private:
  struct Request {
    unsigned cseq = 0;
    std::string method, url, headers, body;
    ResponseHandler handler;
    MediaSubsession* subsession = nullptr;  // SETUP only
    std::weak_ptr<bool> subsessionAlive;
    bool overTcp = false;
    bool authRetried = false;
  };
  struct Channel {
    MediaSubsession* subsession;
    std::weak_ptr<bool> alive;
  };

  unsigned Enqueue(Request req);
  void Transmit(Request& req);
  bool EnsureConnection();
  void OnSocket(int conditions);
  void OnConnected();
  void ReadInput();
  void FlushOutput();
  void HandleMessage(const RtspMessage& msg);
  void HandleSetupAnswer(Request& req, const RtspMessage& msg);
  void SendInterleaved(uint8_t channel, const uint8_t* data, size_t size);
  void FailAll(int code, const std::string& text);
  // Appends to the output unless that passes its bound; false then, nothing appended.
  bool QueueOutput(const std::string& bytes);
  void DropOverflowingConnection();
  void CloseConnection();
  void AnswerLater(ResponseHandler handler, int code, const std::string& text);

  BasicTaskScheduler& scheduler_;
  std::string url_, baseUrl_, userAgent_;
  std::string host_;
  uint16_t port_ = 554;
  bool urlOk_ = false;
  Authenticator auth_;
  SOCKET sock_ = INVALID_SOCKET;
  bool connected_ = false;
  unsigned connGen_ = 0;  // changes whenever the connection is opened or closed
  uint32_t serverAddr_ = 0;  // network order
  std::vector<uint8_t> in_;
  std::string out_;
  unsigned nextCSeq_ = 1;
  std::map<unsigned, Request> pending_;
  std::string sessionId_;
  uint8_t nextChannel_ = 0;
  std::map<uint8_t, Channel> channels_;
  std::vector<BasicTaskScheduler::TaskToken> laterTasks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<void()> lostHandler_;
};

// Splits "rtsp://host[:port][/path]"; false when it is not such a URL.
bool ParseRtspUrl(const std::string& url, std::string* host, uint16_t* port);

}  // namespace zvrtsp
