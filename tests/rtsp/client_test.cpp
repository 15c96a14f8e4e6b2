// The RTSP client against a scripted server on loopback.
#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "rtsp/log.h"
#include "rtsp/rtcp.h"
#include "rtsp/media_session.h"
#include "rtsp/rtsp_client.h"
#include "tests/rtsp/fake_rtsp_server.h"

using namespace zvrtsp;

namespace {

bool RunUntil(BasicTaskScheduler& s, const std::function<bool()>& done, int seconds = 15) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    s.SingleStep(20000);
  }
  return true;
}

const char* kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=desktop\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAH9oBQBbsBEAAAAMAQAAADyPGDKg=,aM4NiA==\r\n"
    "a=control:track1\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "a=fmtp:97 streamtype=5;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1190\r\n"
    "a=control:track2\r\n";

std::string Rtp(uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc, bool marker, const std::string& payload) {
  std::string p(12, '\0');
  p[0] = char(0x80);
  p[1] = char((marker ? 0x80 : 0) | pt);
  p[2] = char(seq >> 8);
  p[3] = char(seq);
  for (int i = 0; i < 4; ++i) {
    p[4 + i] = char(ts >> (24 - 8 * i));
    p[8 + i] = char(ssrc >> (24 - 8 * i));
  }
  return p + payload;
}

std::string SenderReport(uint32_t ssrc, uint32_t ntpSec, uint32_t rtpTs) {
  std::string p(28, '\0');
  p[0] = char(0x80);
  p[1] = char(200);
  p[3] = 6;
  for (int i = 0; i < 4; ++i) {
    p[4 + i] = char(ssrc >> (24 - 8 * i));
    p[8 + i] = char(ntpSec >> (24 - 8 * i));
    p[16 + i] = char(rtpTs >> (24 - 8 * i));
  }
  return p;
}

// A BYE as a sender ends its stream: behind a receiver report without blocks.
std::string Bye(uint32_t ssrc) {
  std::string p = {char(0x80), char(201), 0, 1, 0, 0, 0, 0x66, char(0x81), char(203), 0, 1};
  for (int i = 0; i < 4; ++i) p += char(ssrc >> (24 - 8 * i));
  return p;
}

std::string Interleave(uint8_t channel, const std::string& packet) {
  return std::string{'$', char(channel), char(packet.size() >> 8), char(packet.size())} + packet;
}

struct UdpPeer {
  SOCKET s;
  uint16_t port = 0;
  explicit UdpPeer(uint32_t address = INADDR_LOOPBACK) {
    s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~UdpPeer() { closesocket(s); }
  void SendTo(uint16_t to, const std::string& data) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(s, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
};

struct Answer {
  bool got = false;
  int code = 999;
  std::string text;
  RTSPClient::ResponseHandler Handler() {
    return [this](int c, const std::string& t) {
      got = true;
      code = c;
      text = t;
    };
  }
};

// Log lines of the library, for checks that secrets stay out.
std::vector<std::string> g_logLines;
void CollectLog(void*, int, const char* line) { g_logLines.push_back(line); }

std::string FuA(uint8_t nalHeader, const std::string& body, bool start, bool end) {
  std::string p{char((nalHeader & 0xE0) | 28), char((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nalHeader & 0x1F))};
  return p + body;
}

// The server ports of a SETUP answer over UDP.
std::string ServerPorts(uint16_t rtp, uint16_t rtcp) {
  return ";server_port=" + std::to_string(rtp) + "-" + std::to_string(rtcp);
}

// Answers DESCRIBE/SETUP/PLAY/TEARDOWN like a device; SETUP over UDP adds `serverPorts` to the
// client's transport.
FakeRtspServer::Handler DeviceScript(std::vector<int>* clientPorts, const std::string& serverPorts = "") {
  return [serverPorts, clientPorts](FakeRtspServer& srv, const FakeRequest& r) {
    if (r.method == "DESCRIBE") {
      srv.Reply(r, "200 OK", "Content-Base: " + srv.Url() + "/\r\nContent-Type: application/sdp\r\n", kSdp);
    } else if (r.method == "SETUP") {
      std::string t = r.Header("Transport");
      std::string answer;
      if (t.find("interleaved=") != std::string::npos) {
        answer = t;
      } else {
        int cp = atoi(t.c_str() + t.find("client_port=") + 12);
        clientPorts->push_back(cp);
        answer = t + serverPorts;
      }
      srv.Reply(r, "200 OK", "Session: ABC123;timeout=60\r\nTransport: " + answer + "\r\n");
    } else {
      srv.Reply(r, "200 OK", "Session: ABC123\r\n");
    }
  };
}

struct Received {
  std::string data;
  FrameInfo info;
};

}  // namespace

TEST(RtspClient, PlaysOverUdpWithReorderingSenderReportAndBye) {
  g_logLines.clear();
  SetLogSink(CollectLog, nullptr);
  UdpPeer media, mediaRtcp;
  std::vector<int> clientPorts;
  FakeRtspServer server(DeviceScript(&clientPorts, ServerPorts(media.port, mediaRtcp.port)));
  BasicTaskScheduler sched;
  auto client = std::make_unique<RTSPClient>(sched, server.Url(), "desktop");

  Answer describe;
  client->SendDescribe(describe.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return describe.got; }));
  ASSERT_EQ(describe.code, 0) << describe.text;
  std::string err;
  auto session = MediaSession::CreateNew(sched, describe.text, &err);
  ASSERT_TRUE(session) << err;
  ASSERT_EQ(session->SubsessionCount(), 2u);
  EXPECT_EQ(client->SubsessionUrl(session->Subsession(0)), server.Url() + "/track1");

  Answer setup[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(session->Subsession(i).Initiate(&err)) << err;
    EXPECT_EQ(session->Subsession(i).ClientPortNum() % 2, 0);
    client->SendSetup(session->Subsession(i), i == 0 ? "imagelevel#2#platform#1#heartbeat#5" : "", false,
                      setup[i].Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return setup[i].got; }));
    ASSERT_EQ(setup[i].code, 0) << setup[i].text;
  }
  EXPECT_EQ(client->SessionId(), "ABC123");
  MediaSubsession& video = session->Subsession(0);
  MediaSubsession& audio = session->Subsession(1);
  EXPECT_GT(video.IncreaseReceiveBufferTo(2097152), 0);

  std::vector<Received> videoFrames, audioFrames;
  static uint8_t vbuf[1 << 20], abuf[1 << 16];
  video.StartReceiving(vbuf, sizeof vbuf, [&](const FrameInfo& f) {
    videoFrames.push_back({std::string(reinterpret_cast<char*>(vbuf), f.size), f});
  });
  audio.StartReceiving(abuf, sizeof abuf, [&](const FrameInfo& f) {
    audioFrames.push_back({std::string(reinterpret_cast<char*>(abuf), f.size), f});
  });
  bool bye = false;
  video.RtcpInstance()->SetByeHandler([&] { bye = true; });

  Answer play;
  client->SendPlay(*session, play.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return play.got; }));
  ASSERT_EQ(play.code, 0);

  // Another host (127.0.0.2) cannot feed the stream.
  const uint32_t ssrc = 0x1234;
  UdpPeer stranger(0x7F000002);
  stranger.SendTo(video.ClientPortNum(), Rtp(96, 100, 9000, ssrc, true, std::string("\x41\x66", 2)));
  for (int i = 0; i < 10; ++i) sched.SingleStep(10000);
  EXPECT_EQ(video.RtpSource()->FirstStats(), nullptr);

  // Video: SPS, then an IDR slice in three FU-A pieces sent out of order, then a P slice.
  std::string sps("\x67\x42\xC0\x1F\xDA", 5), mid(1000, 'm'), end(500, 'e'), first(1200, 'f');
  media.SendTo(video.ClientPortNum(), Rtp(96, 100, 9000, ssrc, false, sps));
  media.SendTo(video.ClientPortNum(), Rtp(96, 101, 9000, ssrc, false, FuA(0x65, first, true, false)));
  media.SendTo(video.ClientPortNum(), Rtp(96, 103, 9000, ssrc, true, FuA(0x65, end, false, true)));
  media.SendTo(video.ClientPortNum(), Rtp(96, 102, 9000, ssrc, false, FuA(0x65, mid, false, false)));
  media.SendTo(video.ClientPortNum(), Rtp(96, 104, 12000, ssrc, true, std::string("\x41\x9A\x01", 3)));
  // Audio: two access units in one packet.
  std::string aac = std::string("\x00\x20", 2) + std::string("\x02\x00\x01\x80", 4) + std::string(64, 'a') +
                    std::string(48, 'b');
  media.SendTo(audio.ClientPortNum(), Rtp(97, 7, 1024, 0x99, true, aac));
  ASSERT_TRUE(RunUntil(sched, [&] { return videoFrames.size() >= 3 && audioFrames.size() >= 2; }));
  ASSERT_EQ(videoFrames.size(), 3u);
  EXPECT_EQ(videoFrames[0].data, sps);
  EXPECT_EQ(videoFrames[1].data, std::string("\x65", 1) + first + mid + end);
  EXPECT_TRUE(videoFrames[1].info.marker);
  EXPECT_EQ(videoFrames[2].data, std::string("\x41\x9A\x01", 3));
  // 3000 ticks of 90 kHz between the two pictures.
  int64_t dt = (videoFrames[2].info.presentationTime.sec - videoFrames[1].info.presentationTime.sec) * 1000000 +
               (videoFrames[2].info.presentationTime.usec - videoFrames[1].info.presentationTime.usec);
  EXPECT_EQ(dt, 33333);
  EXPECT_FALSE(videoFrames[2].info.synchronizedByRtcp);
  ASSERT_EQ(audioFrames.size(), 2u);
  EXPECT_EQ(audioFrames[0].data, std::string(64, 'a'));
  EXPECT_EQ(audioFrames[1].data, std::string(48, 'b'));
  // The second access unit is 1024 samples (at 48 kHz) after the first.
  EXPECT_EQ(audioFrames[1].info.rtpTimestamp, 1024u + 1024u);
  int64_t adt = (audioFrames[1].info.presentationTime.sec - audioFrames[0].info.presentationTime.sec) * 1000000 +
                (audioFrames[1].info.presentationTime.usec - audioFrames[0].info.presentationTime.usec);
  EXPECT_EQ(adt, 21333);

  // A sender report from the server's RTCP port maps RTP time 12000 to NTP second 3900000000
  // (Unix 1691011200).
  mediaRtcp.SendTo(video.ClientPortNum() + 1, SenderReport(ssrc, 3900000000u, 12000));
  ASSERT_TRUE(RunUntil(sched, [&] { return video.RtpSource()->FirstStats()->haveSenderReport; }));
  media.SendTo(video.ClientPortNum(), Rtp(96, 105, 12000 + 90000, ssrc, true, std::string("\x41\x9A\x02", 3)));
  ASSERT_TRUE(RunUntil(sched, [&] { return videoFrames.size() >= 4; }));
  EXPECT_TRUE(videoFrames[3].info.synchronizedByRtcp);
  EXPECT_EQ(videoFrames[3].info.presentationTime.sec, 3900000000LL - 2208988800LL + 1);
  EXPECT_EQ(videoFrames[3].info.presentationTime.usec, 0);

  const ReceptionStats* st = video.RtpSource()->FirstStats();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->ssrc, ssrc);
  EXPECT_EQ(st->packetsReceived, 6u);
  EXPECT_EQ(st->Expected(), 6u);
  EXPECT_EQ(st->Lost(), 0);
  EXPECT_EQ(video.RtpSource()->TimestampFrequency(), 90000u);

  // RTCP that may not end the stream, each followed by a sender report of the server's whose
  // arrival shows that it was read: from another port of the server's host, naming another
  // sender, malformed. The BYE of the server's RTCP port for its stream then ends it.
  UdpPeer spoofer;
  const struct {
    const char* name;
    UdpPeer* from;
    std::string packet;
  } refused[] = {
      {"the server's RTP port", &media, Bye(ssrc)},
      {"another port of the server's host", &spoofer, SenderReport(ssrc, 3800000000u, 0) + Bye(ssrc)},
      {"another sender", &mediaRtcp, Bye(0xDEADBEEF)},
      {"7 bytes: a BYE naming nobody, then garbage", &mediaRtcp, std::string("\x80\xCB\x00\x00\xDE\xAD\xBE", 7)},
      {"a BYE with garbage after it", &mediaRtcp, Bye(ssrc) + std::string("\x01\x02\x03", 3)},
  };
  uint32_t fence = 3900000100u;
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    r.from->SendTo(video.ClientPortNum() + 1, r.packet);
    mediaRtcp.SendTo(video.ClientPortNum() + 1, SenderReport(ssrc, ++fence, 0));
    ASSERT_TRUE(RunUntil(sched, [&] { return video.RtpSource()->FirstStats()->lastSrNtpMiddle == (fence << 16); }));
    EXPECT_FALSE(bye);
  }
  mediaRtcp.SendTo(video.ClientPortNum() + 1, Bye(ssrc));
  ASSERT_TRUE(RunUntil(sched, [&] { return bye; }));

  Answer teardown;
  client->SendTeardown(*session, teardown.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return teardown.got; }));
  EXPECT_EQ(teardown.code, 0);

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[1].method, "SETUP");
  EXPECT_EQ(reqs[1].url, server.Url() + "/track1");
  EXPECT_EQ(reqs[1].Header("Content-Length"), "35");
  EXPECT_EQ(reqs[1].body, "imagelevel#2#platform#1#heartbeat#5");
  EXPECT_EQ(reqs[1].Header("Session"), "");
  EXPECT_EQ(reqs[2].Header("Content-Length"), "");
  EXPECT_EQ(reqs[2].Header("Session"), "ABC123");
  EXPECT_EQ(reqs[3].method, "PLAY");
  EXPECT_EQ(reqs[3].url, server.Url() + "/");
  EXPECT_EQ(reqs[3].Header("Session"), "ABC123");
  EXPECT_EQ(reqs[4].method, "TEARDOWN");
  EXPECT_EQ(reqs[4].Header("Session"), "ABC123");
  EXPECT_EQ(reqs[0].Header("User-Agent").find("desktop"), 0u);
  uint16_t videoRtcpPort = static_cast<uint16_t>(video.ClientPortNum() + 1);
  session.reset();
  client.reset();
  SetLogSink(nullptr, nullptr);

  // Closing the session sent a receiver report with a BYE to the server's RTCP port.
  pollfd p{mediaRtcp.s, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  uint8_t rtcp[1500];
  sockaddr_in from{};
  socklen_t fl = sizeof from;
  ssize_t n = recvfrom(mediaRtcp.s, rtcp, sizeof rtcp, 0, reinterpret_cast<sockaddr*>(&from), &fl);
  ASSERT_GT(n, 8);
  EXPECT_EQ(ntohs(from.sin_port) % 2, 1);
  EXPECT_TRUE(ntohs(from.sin_port) == videoRtcpPort || ntohs(from.sin_port) == clientPorts.at(1) + 1);
  EXPECT_EQ(rtcp[1], 201);
  RtcpInfo info;
  ASSERT_TRUE(ParseRtcpCompound(rtcp, static_cast<size_t>(n), &info));
  EXPECT_TRUE(info.bye);
}

// Over UDP a stream's RTP and RTCP count only from the device's address and the ports that its
// SETUP answer names; where it names none (or an RTP port alone), from the first port there that
// sends the track's media (RTP of its payload type with a payload; well-formed RTCP). Other ports
// of the device's host take nothing: stray packets before the device's first one (each from a
// port of its own) do not take its place, and packets after it neither take the stream over (RTP
// of another SSRC) nor end it (a BYE for the stream). The first packet dropped for its sender is
// logged, and no other.
TEST(RtspClient, UdpPacketsCountOnlyFromTheDevicesPorts) {
  enum Logged { kFirstStray, kOthersRtp, kOthersRtcp };  // the one packet logged as dropped
  const struct {
    const char* name;
    std::string (*serverPorts)(uint16_t rtp, uint16_t rtcp);
    bool rtpFromDevice;  // whether the device's RTP port is the one named (or none is)
    Logged logged;
  } rows[] = {
      {"both ports named", ServerPorts, true, kFirstStray},
      // The strays come while no port is known: they are no media of the track, not strangers.
      {"no port named", [](uint16_t, uint16_t) { return std::string(); }, true, kOthersRtp},
      {"RTCP named as port 0", [](uint16_t rtp, uint16_t) { return ServerPorts(rtp, 0); }, true, kFirstStray},
      {"the last port, RTCP past it", [](uint16_t, uint16_t) { return std::string(";server_port=65535"); }, false,
       kOthersRtcp},
  };
  const uint32_t ssrc = 0x1234;
  std::string paddingAlone = Rtp(96, 1, 0, 0xBAD, true, std::string("\0\0\0\4", 4));
  paddingAlone[0] = char(0xA0);
  const std::string strays[] = {
      Rtp(0, 1, 0, 0xBAD, true, ""),          // header only, another payload type
      Rtp(0, 1, 0, 0xBAD, true, "\x41\x02"),  // another payload type
      Rtp(96, 1, 0, 0xBAD, true, ""),         // the track's payload type, header only
      paddingAlone,                           // the track's payload type, padding only
  };
  SetLogSink(CollectLog, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    g_logLines.clear();
    UdpPeer rtp, rtcp, other;  // the device's two ports, and another port of its host
    std::vector<std::unique_ptr<UdpPeer>> strangers;  // more ports of its host, one per stray
    std::vector<int> clientPorts;
    FakeRtspServer server(DeviceScript(&clientPorts, row.serverPorts(rtp.port, rtcp.port)));
    BasicTaskScheduler sched;
    RTSPClient client(sched, server.Url(), "desktop");
    Answer describe, setup;
    client.SendDescribe(describe.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return describe.got; }));
    std::string err;
    auto session = MediaSession::CreateNew(sched, describe.text, &err);
    ASSERT_TRUE(session) << err;
    MediaSubsession& video = session->Subsession(0);
    ASSERT_TRUE(video.Initiate(&err)) << err;
    client.SendSetup(video, "", false, setup.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return setup.got; }));
    ASSERT_EQ(setup.code, 0) << setup.text;
    bool bye = false;
    video.RtcpInstance()->SetByeHandler([&] { bye = true; });
    RTPSource& source = *video.RtpSource();
    const uint16_t to = video.ClientPortNum();

    if (row.rtpFromDevice) {
      for (const std::string& stray : strays) {
        strangers.push_back(std::make_unique<UdpPeer>());
        strangers.back()->SendTo(to, stray);
      }
      rtp.SendTo(to, Rtp(96, 1, 0, ssrc, true, "\x41\x01"));
      ASSERT_TRUE(RunUntil(sched, [&] { return source.HasSender(); }));
      other.SendTo(to, Rtp(96, 500, 0, 0xBAD, true, "\x41\x02"));
      rtp.SendTo(to, Rtp(96, 2, 0, ssrc, true, "\x41\x03"));
      ASSERT_TRUE(RunUntil(sched, [&] { return source.FirstStats()->packetsReceived == 2; }));
      EXPECT_EQ(source.SenderSsrc(), ssrc);
      EXPECT_EQ(source.Stats().size(), 1u);
    }
    // Each sender report of the device shows that what was sent before it has been read.
    uint32_t ntpSec = 3900000000u;
    auto reportRead = [&] {
      for (const ReceptionStats& s : source.Stats())
        if (s.ssrc == ssrc && s.lastSrNtpMiddle == (ntpSec << 16)) return true;
      return false;
    };
    rtcp.SendTo(to + 1, SenderReport(ssrc, ntpSec, 0));
    ASSERT_TRUE(RunUntil(sched, reportRead));
    other.SendTo(to + 1, Bye(ssrc));
    rtcp.SendTo(to + 1, SenderReport(ssrc, ++ntpSec, 0));
    ASSERT_TRUE(RunUntil(sched, reportRead));
    EXPECT_FALSE(bye);
    rtcp.SendTo(to + 1, Bye(ssrc));
    ASSERT_TRUE(RunUntil(sched, [&] { return bye; }));

    // One line, for the first packet from another sender.
    std::vector<std::string> dropped;
    for (const std::string& line : g_logLines)
      if (line.find("dropped an") != std::string::npos) dropped.push_back(line);
    const bool rtcpLogged = row.logged == kOthersRtcp;
    const std::string expected =
        std::string(rtcpLogged ? "rtcp: dropped an RTCP" : "rtp: dropped an RTP") + " packet from 127.0.0.1:" +
        std::to_string(row.logged == kFirstStray ? strangers[0]->port : other.port) +
        ": the stream is taken only from 127.0.0.1:" + std::to_string(rtcpLogged ? rtcp.port : rtp.port) + ";";
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].substr(0, expected.size()), expected);
  }
  SetLogSink(nullptr, nullptr);
}

TEST(RtspClient, PendingRequestsAreMatchedByCSeqWhenAnsweredOutOfOrder) {
  std::vector<FakeRequest> held;
  FakeRtspServer server([&](FakeRtspServer& srv, const FakeRequest& r) {
    held.push_back(r);
    if (held.size() < 3) return;
    // All three at once, last first, in one write.
    srv.Send(FakeRtspServer::Answer(held[2], "200 OK", "", "third") +
             FakeRtspServer::Answer(held[0], "404 Not Found") +
             FakeRtspServer::Answer(held[1], "200 OK", "", "clarity ok"));
  });
  BasicTaskScheduler sched;
  RTSPClient client(sched, server.Url(), "desktop");
  Answer a, b, c;
  unsigned c1 = client.SendCustom("LINKTEST", nullptr, nullptr, "", a.Handler());
  unsigned c2 = client.SendCustom("USERMSG", nullptr, nullptr, "setclarity: 3\r\n", b.Handler());
  unsigned c3 = client.SendCustom("USERMSG", nullptr, nullptr, "x", c.Handler());
  EXPECT_TRUE(c1 && c2 && c3 && c1 != c2 && c2 != c3);
  EXPECT_EQ(client.PendingRequests(), 3u);
  ASSERT_TRUE(RunUntil(sched, [&] { return a.got && b.got && c.got; }));
  EXPECT_EQ(a.code, 404);
  EXPECT_EQ(a.text, "404 Not Found");
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(b.text, "clarity ok");
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.text, "third");
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "LINKTEST");
  EXPECT_EQ(reqs[0].Header("Content-Length"), "");
  EXPECT_EQ(reqs[1].body, "setclarity: 3\r\n");
  EXPECT_EQ(reqs[1].Header("Content-Length"), "15");
}

namespace {
// A server that wants credentials: Digest (or Basic) with user "admin" and password "s3cret".
FakeRtspServer::Handler AuthScript(bool digest) {
  return [digest](FakeRtspServer& srv, const FakeRequest& r) {
    std::string auth = r.Header("Authorization");
    bool ok;
    if (digest) {
      std::string ha1 = Md5Hex("admin:zvrealm:s3cret"), ha2 = Md5Hex(r.method + ":" + r.url);
      ok = auth.find("response=\"" + Md5Hex(ha1 + ":n0nce:" + ha2) + "\"") != std::string::npos &&
           auth.find("username=\"admin\"") != std::string::npos;
    } else {
      ok = auth == "Basic " + Base64Encode("admin:s3cret");
    }
    if (ok) {
      srv.Reply(r, "200 OK", "Content-Type: application/sdp\r\n", kSdp);
    } else {
      srv.Reply(r, "401 Unauthorized",
                digest ? "WWW-Authenticate: Basic realm=\"zvrealm\"\r\n"
                         "WWW-Authenticate: Digest realm=\"zvrealm\", nonce=\"n0nce\"\r\n"
                       : "WWW-Authenticate: Basic realm=\"zvrealm\"\r\n");
    }
  };
}
}  // namespace

TEST(RtspClient, AuthenticationRetriesOnceWithCredentials) {
  struct Case {
    bool digest;
    std::string pass;
    int code;
    size_t requests;
  } cases[] = {
      {true, "s3cret", 0, 2}, {true, "wrong", 401, 2}, {false, "s3cret", 0, 2}, {false, "", 401, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digest ? "digest " : "basic ") + c.pass);
    g_logLines.clear();
    SetLogSink(CollectLog, nullptr);
    FakeRtspServer server(AuthScript(c.digest));
    BasicTaskScheduler sched;
    RTSPClient client(sched, server.Url(), "desktop");
    if (!c.pass.empty()) {
      ASSERT_TRUE(client.SetCredentials("admin", c.pass));
    }
    Answer d;
    client.SendDescribe(d.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return d.got; }));
    EXPECT_EQ(d.code, c.code) << d.text;
    // A second request goes out with credentials at once.
    if (c.code == 0) {
      Answer again;
      client.SendDescribe(again.Handler());
      ASSERT_TRUE(RunUntil(sched, [&] { return again.got; }));
      EXPECT_EQ(again.code, 0);
      EXPECT_EQ(server.Requests().size(), c.requests + 1);
    } else {
      EXPECT_EQ(server.Requests().size(), c.requests);
    }
    SetLogSink(nullptr, nullptr);
    bool sawRequestLog = false;
    for (const std::string& l : g_logLines) {
      sawRequestLog |= l.find("DESCRIBE") != std::string::npos;
      EXPECT_EQ(l.find("response=\""), std::string::npos) << l;
      EXPECT_EQ(l.find(Base64Encode("admin:s3cret")), std::string::npos) << l;
      EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
    }
    EXPECT_TRUE(sawRequestLog);
  }
}

// What a server puts in its Digest challenge goes back quoted in the next request: a challenge
// whose realm, nonce or opaque could end that line or its quoted text is refused, no request
// carries it, and the request fails as a refused authentication does.
TEST(RtspClient, DigestChallengeThatWouldBendTheNextRequestIsRefused) {
  const std::vector<std::pair<const char*, std::string>> challenges = {
      {"line break in the realm", "Digest realm=\"a\rInjected: 1\", nonce=\"n0nce\""},
      {"quote in an unquoted nonce", "Digest realm=\"zvrealm\", nonce=a\"b"},
      {"NUL in the opaque", std::string("Digest realm=\"zvrealm\", nonce=\"n0nce\", opaque=\"a") + '\0' + "b\""},
      {"escaped quote in the realm", "Digest realm=\"a\\\"b\", nonce=\"n0nce\""},
      {"backslash ending the nonce", "Digest realm=\"zvrealm\", nonce=n0nce\\"},
  };
  for (const auto& c : challenges) {
    SCOPED_TRACE(c.first);
    FakeRtspServer server([&](FakeRtspServer& srv, const FakeRequest& r) {
      srv.Reply(r, "401 Unauthorized", "WWW-Authenticate: " + c.second + "\r\n");
    });
    BasicTaskScheduler sched;
    RTSPClient client(sched, server.Url(), "desktop");
    ASSERT_TRUE(client.SetCredentials("admin", "s3cret"));
    Answer d;
    client.SendDescribe(d.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return d.got; }));
    EXPECT_EQ(d.code, 401) << d.text;
    Answer again;
    client.SendDescribe(again.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return again.got; }));
    for (const FakeRequest& r : server.Requests()) EXPECT_EQ(r.Header("Authorization"), "") << r.head;
  }
}

TEST(RtspClient, InterleavedPacketsMixedWithAnswers) {
  std::vector<int> unused;
  auto device = DeviceScript(&unused);
  FakeRtspServer server([&](FakeRtspServer& srv, const FakeRequest& r) {
    if (r.method != "PLAY" && r.method != "LINKTEST") return device(srv, r);
    if (r.method == "PLAY") {
      // The answer and the first packets in one write, a packet even before the answer.
      std::string sps("\x67\x42\xC0\x1F", 4), pps("\x68\xCE\x3C\x80", 4);
      std::string stap = std::string("\x78\x00\x04", 3) + sps + std::string("\x00\x04", 2) + pps;
      srv.Send(Interleave(0, Rtp(96, 1, 0, 7, false, stap)) + FakeRtspServer::Answer(r, "200 OK") +
               Interleave(0, Rtp(96, 2, 0, 7, true, std::string("\x65\x88\x84", 3))) +
               Interleave(2, Rtp(97, 1, 0, 8, true, std::string("\x00\x10\x00\x20\x11\x22\x33\x44", 8))));
      return;
    }
    // LINKTEST: a packet, the answer split over two writes, then an RTCP BYE for the video.
    std::string ans = FakeRtspServer::Answer(r, "200 OK");
    srv.Send(Interleave(0, Rtp(96, 3, 3000, 7, true, std::string("\x41\x01", 2))) + ans.substr(0, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    srv.Send(ans.substr(10) + Interleave(1, Bye(7)));
  });
  BasicTaskScheduler sched;
  RTSPClient client(sched, server.Url(), "desktop");
  Answer describe;
  client.SendDescribe(describe.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return describe.got; }));
  std::string err;
  auto session = MediaSession::CreateNew(sched, describe.text, &err);
  ASSERT_TRUE(session);
  Answer setup[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(session->Subsession(i).Initiate(&err));
    client.SendSetup(session->Subsession(i), "", true, setup[i].Handler());
  }
  ASSERT_TRUE(RunUntil(sched, [&] { return setup[0].got && setup[1].got; }));
  ASSERT_EQ(setup[0].code, 0);
  ASSERT_EQ(setup[1].code, 0);
  EXPECT_TRUE(session->Subsession(0).StreamingOverTcp());
  EXPECT_EQ(session->Subsession(1).RtpChannel(), 2);
  auto reqs = server.Requests();
  EXPECT_NE(reqs[1].Header("Transport").find("RTP/AVP/TCP;unicast;interleaved=0-1"), std::string::npos);
  EXPECT_NE(reqs[2].Header("Transport").find("interleaved=2-3"), std::string::npos);

  std::vector<std::string> video, audio;
  int closures = 0;
  static uint8_t vbuf[1 << 16], abuf[1 << 12];
  session->Subsession(0).StartReceiving(
      vbuf, sizeof vbuf, [&](const FrameInfo& f) { video.emplace_back(reinterpret_cast<char*>(vbuf), f.size); },
      [&] { ++closures; });
  session->Subsession(1).StartReceiving(
      abuf, sizeof abuf, [&](const FrameInfo& f) { audio.emplace_back(reinterpret_cast<char*>(abuf), f.size); },
      [&] { ++closures; });
  bool bye = false;
  session->Subsession(0).RtcpInstance()->SetByeHandler([&] { bye = true; });
  Answer play, link;
  client.SendPlay(*session, play.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return play.got && video.size() >= 3 && audio.size() >= 1; }));
  EXPECT_EQ(play.code, 0);
  EXPECT_EQ(video[0], std::string("\x67\x42\xC0\x1F", 4));
  EXPECT_EQ(video[1], std::string("\x68\xCE\x3C\x80", 4));
  EXPECT_EQ(video[2], std::string("\x65\x88\x84", 3));
  EXPECT_EQ(audio[0], std::string("\x11\x22\x33\x44", 4));
  client.SendCustom("LINKTEST", session.get(), nullptr, "", link.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return link.got && bye && video.size() >= 4; }));
  EXPECT_EQ(link.code, 0);
  EXPECT_EQ(video[3], std::string("\x41\x01", 2));
  EXPECT_EQ(server.Requests().back().Header("Session"), "ABC123");
  // The connection goes: both streams end, once each.
  server.CloseConnection();
  ASSERT_TRUE(RunUntil(sched, [&] { return closures >= 2; }));
  for (int i = 0; i < 10; ++i) sched.SingleStep(10000);
  EXPECT_EQ(closures, 2);
}

TEST(RtspClient, FailuresAreReportedNotCrashed) {
  struct Case {
    const char* name;
    std::string answer;  // sent for any request; "close" closes the connection
    int code;
  } cases[] = {
      {"garbage", "HTTP/1.1 200 OK\r\n\r\n", kRtspMalformedAnswer},
      {"huge body", "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 10000000\r\n\r\n", kRtspMalformedAnswer},
      {"closed", "close", kRtspConnectionClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRtspServer server([&](FakeRtspServer& srv, const FakeRequest&) {
      if (c.answer == "close") {
        srv.CloseConnection();
      } else {
        srv.Send(c.answer);
      }
    });
    BasicTaskScheduler sched;
    RTSPClient client(sched, server.Url(), "desktop");
    int lost = 0;
    client.SetConnectionLostHandler([&lost] { ++lost; });
    Answer a;
    client.SendDescribe(a.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return a.got; }));
    EXPECT_EQ(a.code, c.code) << a.text;
    EXPECT_EQ(lost, 1);  // the connection was up, then lost
  }
  // Nobody listens: the port of a socket just closed.
  uint16_t port;
  {
    FakeRtspServer gone([](FakeRtspServer&, const FakeRequest&) {});
    port = gone.Port();
  }
  BasicTaskScheduler sched;
  Answer a, bad;
  RTSPClient client(sched, "rtsp://127.0.0.1:" + std::to_string(port) + "/desktop", "desktop");
  int lost = 0;
  client.SetConnectionLostHandler([&lost] { ++lost; });
  client.SendDescribe(a.Handler());
  RTSPClient invalid(sched, "http://127.0.0.1/x", "desktop");
  EXPECT_EQ(invalid.SendDescribe(bad.Handler()), 0u);
  EXPECT_FALSE(bad.got);  // never from inside the call
  ASSERT_TRUE(RunUntil(sched, [&] { return a.got && bad.got; }));
  EXPECT_EQ(a.code, kRtspConnectFailed);
  EXPECT_EQ(lost, 0);  // never connected, so nothing was lost
  EXPECT_EQ(bad.code, kRtspBadUrl);
}

TEST(RtspClient, ByeHandlerMayCloseSessionAndClient) {
  // The usual reaction to a BYE: close the sinks, the session and the client, from inside the
  // client's own reading of the connection.
  std::vector<int> unused;
  auto device = DeviceScript(&unused);
  FakeRtspServer server([&](FakeRtspServer& srv, const FakeRequest& r) {
    if (r.method != "PLAY") return device(srv, r);
    srv.Send(FakeRtspServer::Answer(r, "200 OK") + Interleave(0, Rtp(96, 1, 0, 7, true, "\x41\x01")) +
             Interleave(1, Bye(7)) + Interleave(0, Rtp(96, 2, 0, 7, true, "\x41\x02")) +
             Interleave(2, Rtp(97, 1, 0, 8, true, std::string("\x00\x10\x00\x08\x11", 5))));
  });
  BasicTaskScheduler sched;
  auto client = std::make_unique<RTSPClient>(sched, server.Url(), "desktop");
  Answer describe;
  client->SendDescribe(describe.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return describe.got; }));
  std::string err;
  auto session = MediaSession::CreateNew(sched, describe.text, &err);
  ASSERT_TRUE(session);
  Answer setup[2];
  for (int i = 0; i < 2; ++i) client->SendSetup(session->Subsession(i), "", true, setup[i].Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return setup[0].got && setup[1].got; }));
  int frames = 0;
  bool closed = false;
  static uint8_t buf[4096];
  for (int i = 0; i < 2; ++i)
    session->Subsession(i).StartReceiving(buf, sizeof buf, [&](const FrameInfo&) { ++frames; });
  session->Subsession(0).RtcpInstance()->SetByeHandler([&] {
    session->Subsession(0).StopReceiving();
    client->SendTeardown(*session);
    session.reset();
    client.reset();
    closed = true;
  });
  Answer play;
  client->SendPlay(*session, play.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return closed; }));
  for (int i = 0; i < 20; ++i) sched.SingleStep(10000);
  EXPECT_EQ(frames, 1);  // nothing after the BYE
  EXPECT_TRUE(play.got);
}

TEST(RtspClient, HandlerMayDeleteTheClient) {
  std::vector<int> unused;
  FakeRtspServer server(DeviceScript(&unused));
  BasicTaskScheduler sched;
  RTSPClient* client = new RTSPClient(sched, server.Url(), "desktop");
  bool done = false;
  client->SendDescribe([&](int, const std::string&) {
    delete client;
    done = true;
  });
  Answer never;
  client->SendCustom("LINKTEST", nullptr, nullptr, "", never.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return done; }));
  for (int i = 0; i < 20; ++i) sched.SingleStep(10000);
  EXPECT_FALSE(never.got);
}

namespace {
// A server that sends requests as fast as it can and never reads the answers.
class FloodingServer {
 public:
  FloodingServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;  // keep the kernel's share of the backlog small
    setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 1);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FloodingServer() {
    stop_ = true;
    thread_.join();
    closesocket(listen_);
  }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/desktop"; }
  size_t Sent() const { return sent_; }

 private:
  void Run() {
    pollfd p{listen_, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop_ && poll(&p, 1, 20) <= 0 && std::chrono::steady_clock::now() < deadline) {
    }
    if (stop_ || std::chrono::steady_clock::now() >= deadline) return;
    SOCKET c = accept(listen_, nullptr, nullptr);
    for (unsigned cseq = 1; !stop_ && sent_ < (size_t(1) << 30); ++cseq) {
      const std::string r = "OPTIONS * RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
      pollfd w{c, POLLOUT, 0};
      if (poll(&w, 1, 20) <= 0) continue;
      ssize_t n = send(c, r.data(), r.size(), MSG_NOSIGNAL);
      if (n <= 0) break;  // the client dropped the connection
      sent_ += static_cast<size_t>(n);
    }
    closesocket(c);
  }
  SOCKET listen_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};
};
}  // namespace

// Each request of the server gets an answer queued; a server that never reads them makes the
// client drop the connection once its output passes the bound, and the waiting request fails.
TEST(RtspClient, ServerThatNeverReadsLosesTheConnection) {
  FloodingServer server;
  BasicTaskScheduler sched;
  RTSPClient client(sched, server.Url(), "desktop");
  int lost = 0;
  client.SetConnectionLostHandler([&lost] { ++lost; });
  Answer a;
  client.SendDescribe(a.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return a.got; }, 120)) << server.Sent() << " bytes of requests sent";
  EXPECT_EQ(a.code, kRtspConnectionClosed) << a.text;
  EXPECT_NE(a.text.find("does not read"), std::string::npos) << a.text;
  EXPECT_EQ(lost, 1);
}

namespace {
// Our own socket whose peer is 127.0.0.1:`port`; INVALID_SOCKET when there is none.
SOCKET OwnSocketConnectedTo(uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const SOCKET fd = atoi(entry.path().filename().c_str());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port && a.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
      return fd;
  }
  return INVALID_SOCKET;
}
}  // namespace

// A request (or a report) sent amid a stream makes the kernel hold its acknowledgements back to
// carry them on a reply; a server with Nagle's algorithm on then waits for them, and a picture
// stalls for the delayed-acknowledgement time. After each of its sends the client's connection
// acknowledges at once again (what TCP_QUICKACK reads back), however often it sends.
TEST(RtspClient, SendingAmidTheStreamKeepsAcknowledgementsImmediate) {
  std::vector<int> unused;
  auto device = DeviceScript(&unused);
  std::atomic<bool> playing{false}, stop{false};
  FakeRtspServer server([&](FakeRtspServer& srv, const FakeRequest& r) {
    if (r.method == "PLAY") playing = true;
    if (r.method == "LINKTEST") return srv.Reply(r, "200 OK", "Session: ABC123\r\n");
    device(srv, r);
  });
  // Packets without pause, so that every request goes out right after something arrived.
  std::thread stream([&] {
    for (uint16_t seq = 1; !stop; ++seq) {
      if (playing) server.Send(Interleave(0, Rtp(96, seq, seq * 3000u, 7, true, "\x41\x01")));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  BasicTaskScheduler sched;
  RTSPClient client(sched, server.Url(), "desktop");
  Answer describe;
  client.SendDescribe(describe.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return describe.got; }));
  std::string err;
  auto session = MediaSession::CreateNew(sched, describe.text, &err);
  ASSERT_TRUE(session);
  Answer setup;
  client.SendSetup(session->Subsession(0), "", true, setup.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return setup.got; }));
  size_t frames = 0;
  static uint8_t buf[4096];
  session->Subsession(0).StartReceiving(buf, sizeof buf, [&](const FrameInfo&) { ++frames; });
  Answer play;
  client.SendPlay(*session, play.Handler());
  ASSERT_TRUE(RunUntil(sched, [&] { return play.got && frames > 20; }));
  const SOCKET conn = OwnSocketConnectedTo(server.Port());
  ASSERT_NE(conn, INVALID_SOCKET);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Answer link;
    client.SendCustom("LINKTEST", session.get(), nullptr, "", link.Handler());
    ASSERT_TRUE(RunUntil(sched, [&] { return link.got; }));
    int quick = 0;
    socklen_t len = sizeof quick;
    ASSERT_EQ(getsockopt(conn, IPPROTO_TCP, TCP_QUICKACK, &quick, &len), 0);
    EXPECT_EQ(quick, 1);
  }
  stop = true;
  stream.join();
}
