// The parsers of what a server sends: RTSP answers with interleaved packets, SDP, RTCP.
#include <gtest/gtest.h>

#include "rtsp/answer_headers.h"
#include "rtsp/auth.h"
#include "rtsp/rtcp.h"
#include "rtsp/rtsp_message.h"
#include "rtsp/sdp.h"

using namespace zvrtsp;

namespace {
// Wraps ParseRtspInput over a string's bytes. Each call parses one item from the front of the
// input and reports its byte length through used, so the caller advances by that amount before the
// next call.
RtspParse ParseText(const std::string& s, RtspMessage* m, InterleavedFrame* f, size_t* used, std::string* err) {
  return ParseRtspInput(reinterpret_cast<const uint8_t*>(s.data()), s.size(), m, f, used, err);
}
}  // namespace

// Three items arrive back to back: an interleaved frame, a response with a body, and another
// interleaved frame. The second parse starts at the CRLF left after the first frame, so the parser
// has to skip it as part of reading the message.
TEST(RtspMessage, ResponseWithBodyAndInterleavedFramesAround) {
  std::string body = "v=0\r\n";
  // The explicit lengths (7 and 5) are needed because these literals hold a NUL byte. Without
  // them, the std::string would stop at that byte.
  std::string stream = std::string("$\x01\x00\x03" "abc", 7) + "\r\nRTSP/1.0 200 OK\r\nCSeq: 7\r\nContent-Length: 5\r\n"
                       "Session: 1234;timeout=60\r\n\r\n" + body + std::string("$\x00\x00\x01Z", 5);
  RtspMessage m;
  InterleavedFrame f;
  size_t used = 0, pos = 0;
  std::string err;
  ASSERT_EQ(ParseText(stream, &m, &f, &used, &err), RtspParse::kInterleaved);
  EXPECT_EQ(f.channel, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data), f.size), "abc");
  // pos adds up the used counts of all three calls. The final check, pos + used == stream.size(),
  // proves that nothing was skipped and nothing was left over.
  pos += used;
  ASSERT_EQ(ParseText(stream.substr(pos), &m, &f, &used, &err), RtspParse::kMessage);
  EXPECT_TRUE(m.isResponse);
  EXPECT_EQ(m.statusCode, 200);
  EXPECT_EQ(m.reason, "OK");
  ASSERT_NE(m.Header("cseq"), nullptr);
  // Header lookup ignores case, so both "cseq" and "CSEQ" find the "CSeq" line.
  EXPECT_EQ(*m.Header("CSEQ"), "7");
  EXPECT_EQ(m.body, body);
  pos += used;
  ASSERT_EQ(ParseText(stream.substr(pos), &m, &f, &used, &err), RtspParse::kInterleaved);
  EXPECT_EQ(f.channel, 0);
  EXPECT_EQ(f.size, 1u);
  EXPECT_EQ(pos + used, stream.size());
}

// Every prefix of a complete response must give kNeedMore, never kError. The prefixes run from the
// empty input (cut 0) up to one byte short of the 4-byte body.
TEST(RtspMessage, IncompleteInputAsksForMore) {
  std::string full = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 4\r\n\r\nbody";
  for (size_t cut : {size_t(0), size_t(5), size_t(20), full.size() - 1}) {
    RtspMessage m;
    InterleavedFrame f;
    size_t used;
    std::string err;
    EXPECT_EQ(ParseText(full.substr(0, cut), &m, &f, &used, &err), RtspParse::kNeedMore) << cut;
  }
  RtspMessage m;
  InterleavedFrame f;
  size_t used;
  std::string err;
  // An interleaved header alone, announcing a payload that has not arrived, also waits for more
  // input.
  EXPECT_EQ(ParseText(std::string("$\x00\x10\x00", 4), &m, &f, &used, &err), RtspParse::kNeedMore);
}

TEST(RtspMessage, MalformedInputIsAClearError) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"garbage start line", "HELLO\r\n\r\n"},
      {"bad status code", "RTSP/1.0 2x0 OK\r\n\r\n"},
      {"huge content length", "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n"},
      {"negative content length", "RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n"},
      {"header without colon", "RTSP/1.0 200 OK\r\nCSeq 1\r\n\r\n"},
      {"endless head", "RTSP/1.0 200 OK\r\nX: " + std::string(kMaxRtspHeadBytes, 'a')},
  };
  // Each malformed case must be refused with kError and must also leave a non-empty message in
  // err.
  for (const Case& c : cases) {
    RtspMessage m;
    InterleavedFrame f;
    size_t used;
    std::string err;
    EXPECT_EQ(ParseText(c.text, &m, &f, &used, &err), RtspParse::kError) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
  }
  std::string many = "RTSP/1.0 200 OK\r\n";
  // The loop runs from 0 through kMaxRtspHeaders inclusive, so it adds one header too many. With a
  // limit of N, the head carries N+1 headers.
  for (size_t i = 0; i <= kMaxRtspHeaders; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
  RtspMessage m;
  InterleavedFrame f;
  size_t used;
  std::string err;
  EXPECT_EQ(ParseText(many + "\r\n", &m, &f, &used, &err), RtspParse::kError);
}

// A request sent by the server is recognised by its start line: isResponse is false and the method
// is kept.
TEST(RtspMessage, ServerRequestIsRecognised) {
  RtspMessage m;
  InterleavedFrame f;
  size_t used;
  std::string err;
  ASSERT_EQ(ParseText("GET_PARAMETER rtsp://h/x RTSP/1.0\r\nCSeq: 3\r\n\r\n", &m, &f, &used, &err),
            RtspParse::kMessage);
  EXPECT_FALSE(m.isResponse);
  EXPECT_EQ(m.method, "GET_PARAMETER");
}

namespace {
// A session-level control of "*" comes before the three media sections. The third section uses a
// non-standard medium and codec, an unknown attribute, and an absolute control URL.
const char* kDeviceSdp =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=desktop\r\n"
    "t=0 0\r\n"
    "a=control:*\r\n"
    "a=range:npt=0-\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42C01F;sprop-parameter-sets=Z0LAH9oBQBbsBEAAAAMAQAAADyPGDKg=,aM4NiA==\r\n"
    "a=control:track1\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1190\r\n"
    "a=control:track2\r\n"
    "m=zvcmd 0 RTP/AVP 98\r\n"
    "a=rtpmap:98 ZVCMD/1000\r\n"
    "a=x-custom:hello\r\n"
    "a=control:rtsp://127.0.0.1:8554/desktop/track3\r\n";
}  // namespace

// Each fmtp parameter becomes an attribute of its media section, looked up without regard to case.
// savedLines keeps only the section's own lines, so the audio section holds no m=video.
TEST(RtspSdp, DeviceDescriptionGivesItsSubsessions) {
  SdpDescription d;
  std::string err;
  ASSERT_TRUE(ParseSdp(kDeviceSdp, &d, &err)) << err;
  EXPECT_EQ(d.control, "*");
  EXPECT_EQ(d.sessionName, "desktop");
  ASSERT_EQ(d.media.size(), 3u);

  const SdpMedia& v = d.media[0];
  EXPECT_EQ(v.medium, "video");
  EXPECT_EQ(v.codecName, "H264");
  EXPECT_EQ(v.payloadFormat, 96);
  EXPECT_EQ(v.clockRate, 90000u);
  // With no channel part in the rtpmap (H264/90000), channels stays at its default of 1.
  EXPECT_EQ(v.channels, 1u);
  EXPECT_EQ(v.control, "track1");
  ASSERT_NE(v.Attribute("sprop-parameter-sets"), nullptr);
  EXPECT_EQ(*v.Attribute("SPROP-PARAMETER-SETS"), "Z0LAH9oBQBbsBEAAAAMAQAAADyPGDKg=,aM4NiA==");

  const SdpMedia& a = d.media[1];
  EXPECT_EQ(a.codecName, "MPEG4-GENERIC");
  EXPECT_EQ(a.clockRate, 48000u);
  EXPECT_EQ(a.channels, 2u);
  // FmtpNumber reads an fmtp parameter as an unsigned number.
  EXPECT_EQ(a.FmtpNumber("sizelength"), 13u);
  EXPECT_EQ(a.FmtpNumber("indexlength"), 3u);
  EXPECT_EQ(a.FmtpNumber("indexdeltalength"), 3u);
  EXPECT_EQ(*a.Attribute("mode"), "AAC-hbr");
  EXPECT_EQ(*a.Attribute("config"), "1190");
  EXPECT_NE(a.savedLines.find("a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"), std::string::npos);
  EXPECT_EQ(a.savedLines.find("m=video"), std::string::npos);

  const SdpMedia& c = d.media[2];
  EXPECT_EQ(c.medium, "zvcmd");
  EXPECT_EQ(c.clockRate, 1000u);
  EXPECT_EQ(c.channels, 1u);
  ASSERT_NE(c.Attribute("x-custom"), nullptr);
  EXPECT_EQ(*c.Attribute("x-custom"), "hello");
  // An attribute belonging to another section is not visible here: the lookup returns null.
  EXPECT_EQ(c.Attribute("sprop-parameter-sets"), nullptr);
}

// Bare LF line endings are accepted. Payload type 0 has no rtpmap line, yet it gets codec PCMU at
// 8000 Hz from the static RTP/AVP payload table. The range end is taken from "npt=0-12.5".
TEST(RtspSdp, RangeAndStaticPayloadTypes) {
  SdpDescription d;
  std::string err;
  ASSERT_TRUE(ParseSdp("v=0\na=range:npt=0-12.5\nm=audio 5000 RTP/AVP 0\n", &d, &err)) << err;
  EXPECT_DOUBLE_EQ(d.rangeEnd, 12.5);
  ASSERT_EQ(d.media.size(), 1u);
  EXPECT_EQ(d.media[0].codecName, "PCMU");
  EXPECT_EQ(d.media[0].clockRate, 8000u);
}

TEST(RtspSdp, BadDescriptionsAreRefused) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no version", "m=video 0 RTP/AVP 96\r\n"},
      {"short m= line", "v=0\r\nm=video 0\r\n"},
      {"port out of range", "v=0\r\nm=video 70000 RTP/AVP 96\r\n"},
      // Control paths go into request lines as they are.
      {"control path with a blank", "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:track 1\r\n"},
      {"control path with a quote", "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:track\"1\r\n"},
      {"control path with a control character", "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:track\x01\r\n"},
      {"session control path with a tab", "v=0\r\na=control:rtsp://h/a\tb\r\nm=video 0 RTP/AVP 96\r\n"},
  };
  // Each case is refused. Port 70000 is above 65535, and every broken control path is refused
  // whether it sits at session or media level.
  for (const Case& c : cases) {
    SdpDescription d;
    std::string err;
    EXPECT_FALSE(ParseSdp(c.text, &d, &err)) << c.name;
  }
  std::string many = "v=0\r\n";
  // The loop adds kMaxSdpMedia+1 media sections, one over the limit, and the whole description
  // must be refused.
  for (size_t i = 0; i <= kMaxSdpMedia; ++i) many += "m=video 0 RTP/AVP 96\r\n";
  SdpDescription d;
  std::string err;
  EXPECT_FALSE(ParseSdp(many, &d, &err));
  // A rate or channel count that is not a number leaves the defaults.
  ASSERT_TRUE(ParseSdp("v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 X/abc/-1\r\n", &d, &err));
  // With "abc" as the rate, clockRate keeps 0. The "-1" channel count leaves channels at its
  // default of 1.
  EXPECT_EQ(d.media[0].clockRate, 0u);
  EXPECT_EQ(d.media[0].channels, 1u);
}

// What the client takes from answer headers: values that would go back into a request broken,
// or name channels and ports that do not exist, are not taken.
TEST(RtspAnswerHeaders, OnlyUsableValuesAreTaken) {
  // An empty id in a row means the header must be refused and the output left untouched.
  struct SessionRow {
    std::string header, id;  // id "" : refused
  } sessions[] = {
      {"ABC123;timeout=60", "ABC123"}, {" 42 ", "42"}, {";timeout=60", ""},
      {std::string(kMaxSessionId, 'a'), std::string(kMaxSessionId, 'a')}, {std::string(kMaxSessionId + 1, 'a'), ""},
      {"a\rInjected: 1", ""}, {std::string("a\0b", 3), ""},
  };
  // "before" detects any write on refusal. Examples: " 42 " is trimmed to "42"; ";timeout=60"
  // gives an empty id and is refused; exactly kMaxSessionId characters pass but one more is
  // refused; a CR or a NUL is refused.
  for (const SessionRow& r : sessions) {
    SCOPED_TRACE(r.header);
    std::string id = "before";
    EXPECT_EQ(SessionIdOf(r.header, &id), !r.id.empty());
    EXPECT_EQ(id, r.id.empty() ? "before" : r.id);
  }
  struct BaseRow {
    std::string header;
    bool taken;
  } bases[] = {
      {"rtsp://127.0.0.1:8554/desktop/", true}, {"RTSP://h/x", true}, {"http://h/x", false},
      {"rtsp://h/a b", false}, {"rtsp://h/a\"b", false}, {"rtsp://h/a\rInjected: 1", false}, {"track1", false},
  };
  // Only an rtsp: URL passes, in either case, and only without a blank, a quote or a CR. The
  // relative "track1" is refused. An accepted value is stored exactly as given.
  for (const BaseRow& r : bases) {
    SCOPED_TRACE(r.header);
    std::string base = "before";
    EXPECT_EQ(ContentBaseOf(r.header, &base), r.taken);
    EXPECT_EQ(base, r.taken ? r.header : "before");
  }
  struct ChannelRow {
    std::string transport;
    bool taken;
    int rtp, rtcp;
  } channels[] = {
      {"RTP/AVP/TCP;unicast;interleaved=2-3", true, 2, 3}, {"RTP/AVP/TCP;interleaved=6", true, 6, 7},
      {"RTP/AVP/TCP;interleaved=255", false, 0, 0},        {"RTP/AVP/TCP;interleaved=256-257", false, 0, 0},
      {"RTP/AVP/TCP;interleaved=-1", false, 0, 0},         {"RTP/AVP/TCP;unicast", false, 0, 0},
  };
  // A lone channel takes the next one for RTCP, so 6 gives 7. 255 is refused because its RTCP
  // channel would be 256, which does not fit a uint8_t. Values of 256 and above, negatives, and a
  // missing parameter are refused too.
  for (const ChannelRow& r : channels) {
    SCOPED_TRACE(r.transport);
    uint8_t rtp = 0, rtcp = 0;
    EXPECT_EQ(InterleavedChannelsOf(r.transport, &rtp, &rtcp), r.taken);
    EXPECT_EQ(rtp, r.rtp);
    EXPECT_EQ(rtcp, r.rtcp);
  }
  struct PortRow {
    std::string transport;
    int rtp, rtcp;
  } ports[] = {
      {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971", 6970, 6971},
      {"RTP/AVP;server_port=7000", 7000, 7001}, {"RTP/AVP;server_port=70000-70001", 0, 0},
      {"RTP/AVP;server_port=7000-70001", 7000, 7001}, {"RTP/AVP;server_port=70000-7001", 0, 0},
      {"RTP/AVP;unicast", 0, 0},
  };
  // Outputs start at 1, so a row expecting 0 shows that a refused value resets both ports to 0. A
  // lone port, or an out-of-range second port, falls back to rtp+1: 7000 gives 7001.
  for (const PortRow& r : ports) {
    SCOPED_TRACE(r.transport);
    uint16_t rtp = 1, rtcp = 1;
    ServerPortsOf(r.transport, &rtp, &rtcp);
    EXPECT_EQ(rtp, r.rtp);
    EXPECT_EQ(rtcp, r.rtcp);
  }
}

TEST(RtspAuth, Md5AndDigestResponse) {
  // These are known digests, including the empty input and a 64-byte input that fills exactly one
  // block, which forces a whole padding block.
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
  EXPECT_EQ(Base64Encode("user:pass"), "dXNlcjpwYXNz");
  // "ab" is two bytes, so its Base64 form ends with one "=" pad.
  EXPECT_EQ(Base64Encode("ab"), "YWI=");

  Authenticator a;
  a.SetUsernameAndPassword("user", "secret");
  // No header is produced before a challenge has been taken.
  EXPECT_EQ(a.AuthorizationHeader("DESCRIBE", "rtsp://h/x"), "");  // not before a challenge
  ASSERT_TRUE(a.TakeChallenge("Digest realm=\"zv\", nonce=\"abc123\""));
  std::string h = a.AuthorizationHeader("DESCRIBE", "rtsp://h/x");
  // This is the digest without qop: MD5 of HA1, the nonce and HA2 joined by colons. HA1 hashes
  // user:realm:password and HA2 hashes method:uri.
  std::string expected = Md5Hex(Md5Hex("user:zv:secret") + ":abc123:" + Md5Hex("DESCRIBE:rtsp://h/x"));
  EXPECT_NE(h.find("response=\"" + expected + "\""), std::string::npos) << h;
  // A Digest challenge without a nonce is refused.
  EXPECT_FALSE(a.TakeChallenge("Digest realm=\"zv\""));  // no nonce
  ASSERT_TRUE(a.TakeChallenge("Basic realm=\"zv\""));
  // A Basic challenge switches the scheme. The header then carries the Base64 of user:password
  // with CRLF appended.
  EXPECT_EQ(a.AuthorizationHeader("PLAY", "rtsp://h/x"), "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n");
}

// A compound packet of a sender report followed by a BYE from the same SSRC. Both the report's
// fields and the BYE's SSRC list are read out.
TEST(RtspRtcp, CompoundWithSenderReportAndBye) {
  const uint8_t pkt[] = {0x80, 200, 0, 6, 0, 0, 0, 9, 0xE0, 0, 0, 1, 0x80, 0, 0, 0, 0, 0, 0x10, 0,
                         0, 0, 0, 5, 0, 0, 0, 100, 0x81, 203, 0, 1, 0, 0, 0, 9};
  RtcpInfo info;
  ASSERT_TRUE(ParseRtcpCompound(pkt, sizeof pkt, &info));
  ASSERT_EQ(info.senderReports.size(), 1u);
  EXPECT_EQ(info.senderReports[0].ssrc, 9u);
  EXPECT_EQ(info.senderReports[0].ntpSec, 0xE0000001u);
  EXPECT_EQ(info.senderReports[0].rtpTimestamp, 0x1000u);
  EXPECT_TRUE(info.bye);
  ASSERT_EQ(info.byeSsrcs.size(), 1u);
  EXPECT_EQ(info.byeSsrcs[0], 9u);
  RtcpInfo bad;
  // A 30-byte cut ends inside the second packet, so the whole compound is refused, not just its
  // tail.
  EXPECT_FALSE(ParseRtcpCompound(pkt, 30, &bad));  // length past the end
}
