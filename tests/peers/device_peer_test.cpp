// The device peer seen from outside: FFmpeg's own tools play its RTSP stream, a raw RTSP
// client checks LINKTEST/USERMSG/SETUP bodies/zvcmd/Digest, and the controller, HTTP and
// discovery services are exercised over loopback sockets.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <map>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "peers/device/digest_auth.h"
#include "peers/device/h264_source.h"
#include "peers/device/picture_stamp.h"
#include "peers/device/record_log.h"
#include "peers/device/test_pattern.h"
#include "platform/net/socket.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/peers/sign_reader.h"

extern "C" {
#include <libavutil/frame.h>
}

using zvtest::DevicePeerRunner;
using zvtest::RunProgram;

namespace {

// A peer that must end cleanly when the test ends: exit code 0, so no crash and no sanitizer
// report in the peer went unnoticed.
class CheckedPeer : public DevicePeerRunner {
 public:
  ~CheckedPeer() {
    if (!process()) return;
    int code = -1;
    Stop(&code);
    EXPECT_EQ(code, 0) << "device_peer did not end cleanly";
  }
};

constexpr int kWaitMs = 20000;

SOCKET Connect(int port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

bool SendText(SOCKET s, const std::string& text) {
  return send(s, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

struct Reply {
  int code = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// A raw RTSP client on one connection; skips interleaved frames between responses.
class RtspClient {
 public:
  explicit RtspClient(int port) : s_(Connect(port)) {}
  ~RtspClient() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  bool ok() const { return s_ != INVALID_SOCKET; }

  Reply Request(const std::string& method, const std::string& url,
                std::vector<std::string> headers = {}, const std::string& body = "") {
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n";
    for (const std::string& h : headers) text += h + "\r\n";
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    Reply r;
    if (!SendText(s_, text)) return r;
    for (int guard = 0; guard < 10000; ++guard) {
      if (!buffer_.empty() && buffer_[0] == '$') {
        if (!Frame(nullptr, nullptr)) return r;
        continue;
      }
      size_t end = buffer_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (!Fill()) return r;
        continue;
      }
      std::istringstream head(buffer_.substr(0, end));
      std::string line;
      std::getline(head, line);
      r.code = std::atoi(line.c_str() + 9);
      while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        if (colon != std::string::npos)
          r.headers[line.substr(0, colon)] = line.substr(colon + 2);
      }
      size_t len = static_cast<size_t>(std::atoi(r.headers["Content-Length"].c_str()));
      while (buffer_.size() < end + 4 + len)
        if (!Fill()) return Reply();
      r.body = buffer_.substr(end + 4, len);
      buffer_.erase(0, end + 4 + len);
      EXPECT_EQ(r.headers["CSeq"], std::to_string(cseq_));
      return r;
    }
    return r;
  }

  // The next interleaved frame: channel and packet.
  bool Frame(int* channel, std::string* packet) {
    while (buffer_.size() < 4)
      if (!Fill()) return false;
    if (buffer_[0] != '$') return false;
    size_t len = static_cast<uint8_t>(buffer_[2]) << 8 | static_cast<uint8_t>(buffer_[3]);
    while (buffer_.size() < 4 + len)
      if (!Fill()) return false;
    if (channel) *channel = static_cast<uint8_t>(buffer_[1]);
    if (packet) *packet = buffer_.substr(4, len);
    buffer_.erase(0, 4 + len);
    return true;
  }

 private:
  bool Fill() {
    char chunk[65536];
    ssize_t n = recv(s_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  SOCKET s_;
  int cseq_ = 0;
  std::string buffer_;
};

// One HTTP GET; the whole answer (the server closes the connection).
std::string HttpGet(int port, const std::string& target) {
  SOCKET s = Connect(port);
  if (s == INVALID_SOCKET) return std::string();
  SendText(s, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n");
  std::string answer;
  char chunk[65536];
  ssize_t n;
  while ((n = recv(s, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, static_cast<size_t>(n));
  closesocket(s);
  return answer;
}

std::string HttpBody(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

SOCKET UdpSocket() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

bool SendDatagram(SOCKET s, int port, const std::string& bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

std::string Hex(const std::string& s) {
  return HexOf(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

// ---- RTSP with FFmpeg's tools --------------------------------------------------------------

struct PlayCase {
  const char* transport;
  std::vector<std::string> args;
  int width, height, rate, channels;
};

void PrintTo(const PlayCase& c, std::ostream* os) {
  *os << c.transport << " " << c.width << "x" << c.height << " " << c.rate << "/" << c.channels;
}

class DevicePeerPlay : public ::testing::TestWithParam<PlayCase> {};

TEST_P(DevicePeerPlay, FfprobeSeesH264AndAacOfTheConfiguredShape) {
  const PlayCase& c = GetParam();
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start(c.args, &error)) << error;
  std::string out;
  ASSERT_TRUE(RunProgram({"/usr/bin/ffprobe", "-v", "error", "-rtsp_transport", c.transport,
                          "-show_entries", "stream=codec_type,codec_name,width,height,sample_rate,channels",
                          "-of", "compact", peer.RtspUrl()},
                         60000, &out))
      << out;
  const std::string video = "stream|codec_name=h264|codec_type=video|width=" +
                            std::to_string(c.width) + "|height=" + std::to_string(c.height);
  const std::string audio = "stream|codec_name=aac|codec_type=audio|sample_rate=" +
                            std::to_string(c.rate) + "|channels=" + std::to_string(c.channels);
  EXPECT_NE(out.find(video), std::string::npos) << out;
  EXPECT_NE(out.find(audio), std::string::npos) << out;
  // The SETUPs went over the asked transport.
  bool tcp = std::string(c.transport) == "tcp";
  std::vector<Json::Value> setups;
  ASSERT_TRUE(peer.WaitForRecords("rtsp", 2, kWaitMs, &setups, [](const Json::Value& v) {
    return v["method"].asString() == "SETUP";
  }));
  for (const Json::Value& s : setups) {
    std::string transport;
    for (const Json::Value& h : s["headers"])
      if (h[0].asString() == "Transport") transport = h[1].asString();
    EXPECT_EQ(transport.find("TCP") != std::string::npos, tcp) << transport;
  }
}

TEST_P(DevicePeerPlay, FfmpegDecodesTwoSecondsWithoutErrors) {
  const PlayCase& c = GetParam();
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start(c.args, &error)) << error;
  std::string out;
  // framecrc: one line per decoded frame, "stream index, ..."; errors go to the same output.
  // Two seconds' worth of pictures, however long they take: a peer that falls behind (a busy
  // machine) skips pictures to keep to the clock, so a span of stream time holds fewer of them.
  ASSERT_TRUE(RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport",
                          c.transport, "-i", peer.RtspUrl(), "-map", "0:v", "-map", "0:a",
                          "-frames:v", "60", "-f", "framecrc", "-"},
                         60000, &out, true))
      << out;
  int videoFrames = 0, audioFrames = 0, other = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 2, "0,") == 0) {
      ++videoFrames;
    } else if (line.compare(0, 2, "1,") == 0) {
      ++audioFrames;
    } else {
      ++other;
    }
  }
  EXPECT_EQ(other, 0) << out;  // no decoder complaints
  EXPECT_EQ(videoFrames, 60);
  EXPECT_GT(audioFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, DevicePeerPlay,
    ::testing::Values(PlayCase{"udp", {}, 1280, 768, 48000, 2},
                      PlayCase{"tcp", {}, 1280, 768, 48000, 2},
                      PlayCase{"tcp",
                               {"--width", "480", "--height", "320", "--audio-rate", "44100",
                                "--audio-channels", "1", "--tone", "440"},
                               480, 320, 44100, 1}),
    [](const ::testing::TestParamInfo<PlayCase>& info) {
      return std::string(info.param.transport) + (info.param.args.empty() ? "_default" : "_custom");
    });

// ---- the picture ------------------------------------------------------------------------

TEST(DevicePeerPicture, BarsFollowTheMatrixAndTheRange) {
  const struct {
    const char* name;
    PatternStyle style;
    BarYuv white, red, green, black;
  } rows[] = {
      // Nothing signalled: the BT.601 limited-range bars the peer has always sent.
      {"unspecified", {}, {235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {16, 128, 128}},
      {"BT.601", {ColorMatrix::Bt601}, {235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {16, 128, 128}},
      {"BT.709", {ColorMatrix::Bt709}, {235, 128, 128}, {63, 102, 240}, {173, 42, 26}, {16, 128, 128}},
      {"BT.709 full range", {ColorMatrix::Bt709, true}, {255, 128, 128}, {54, 99, 255}, {182, 30, 12}, {0, 128, 128}},
  };
  auto same = [](const BarYuv& a, const BarYuv& b) { return a.y == b.y && a.u == b.u && a.v == b.v; };
  for (const auto& r : rows) {
    BarYuv bars[8];
    PatternBars(r.style, bars);
    EXPECT_TRUE(same(bars[0], r.white)) << r.name << " white";
    EXPECT_TRUE(same(bars[5], r.red)) << r.name << " red " << +bars[5].y << "," << +bars[5].u << "," << +bars[5].v;
    EXPECT_TRUE(same(bars[3], r.green)) << r.name << " green " << +bars[3].y << "," << +bars[3].u << ","
                                        << +bars[3].v;
    EXPECT_TRUE(same(bars[7], r.black)) << r.name << " black";
  }
}

// The sign in the middle says which way is up: upright on a landscape screen, and a portrait
// screen lies in the stream turned a quarter counter-clockwise, pixel for pixel the upright
// screen turned (so the player's quarter turn clockwise shows it upright).
TEST(DevicePeerPicture, TheSignPointsToTheScreensTopAndAPortraitScreenLiesTurned) {
  const struct {
    int width, height;  // the stream's pictures
    ScreenOrientation screen;
    zvtest::Pointing inStream;
  } rows[] = {
      {1280, 768, ScreenOrientation::Landscape, zvtest::Pointing::Up},
      {1280, 768, ScreenOrientation::Portrait, zvtest::Pointing::Left},
      {64, 48, ScreenOrientation::Landscape, zvtest::Pointing::Up},
      {64, 48, ScreenOrientation::Portrait, zvtest::Pointing::Left},
  };
  auto picture = [](int width, int height) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    return av_frame_get_buffer(f, 0) == 0 ? f : nullptr;
  };
  for (const auto& r : rows) {
    const std::string name = std::to_string(r.width) + "x" + std::to_string(r.height) +
                             (r.screen == ScreenOrientation::Portrait ? " portrait" : " landscape");
    AVFrame* stream = picture(r.width, r.height);
    AVFrame* upright = picture(r.height, r.width);
    ASSERT_TRUE(stream && upright) << name;
    DrawTestPattern(stream, 5, {}, r.screen);
    const zvtest::SignReading sign = zvtest::ReadSign(
        [&](long x, long y) { return stream->data[0][y * stream->linesize[0] + x] < 80; }, r.width, r.height);
    EXPECT_EQ(sign.pointing, r.inStream) << name << ": " << zvtest::PointingName(sign.pointing);
    EXPECT_TRUE(sign.Square(0.05)) << name << ": " << sign.width << "x" << sign.height;
    if (r.screen == ScreenOrientation::Portrait) {
      DrawTestPattern(upright, 5);
      int differ = 0;
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? r.width / 2 : r.width, h = plane ? r.height / 2 : r.height;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            differ += stream->data[plane][y * stream->linesize[plane] + x] !=
                      upright->data[plane][x * upright->linesize[plane] + h - 1 - y];
      }
      EXPECT_EQ(differ, 0) << name;
    }
    av_frame_free(&stream);
    av_frame_free(&upright);
  }
}

TEST(DevicePeerPicture, TheStreamSignalsTheMatrixAndTheRange) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--color-matrix", "bt709", "--full-range"}, &error)) << error;
  std::string out;
  ASSERT_TRUE(RunProgram({"/usr/bin/ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
                          "-show_entries", "stream=color_range,color_space", "-of", "compact", peer.RtspUrl()},
                         60000, &out))
      << out;
  EXPECT_NE(out.find("color_range=pc|color_space=bt709"), std::string::npos) << out;
}

TEST(DevicePeerRtsp, FfprobeAuthenticatesWithDigest) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--user", "alice", "--password", "s3cret"}, &error)) << error;
  const std::string good = "rtsp://alice:s3cret@127.0.0.1:" + std::to_string(peer.Ports().rtsp) + "/desktop";
  const std::string bad = "rtsp://alice:wrong@127.0.0.1:" + std::to_string(peer.Ports().rtsp) + "/desktop";
  std::string out;
  EXPECT_TRUE(RunProgram({"/usr/bin/ffprobe", "-v", "error", "-rtsp_transport", "tcp",
                          "-show_entries", "stream=codec_name", "-of", "compact", good},
                         60000, &out, true))
      << out;
  EXPECT_NE(out.find("codec_name=h264"), std::string::npos) << out;
  out.clear();
  EXPECT_FALSE(RunProgram({"/usr/bin/ffprobe", "-v", "error", "-rtsp_transport", "tcp", bad},
                          60000, &out, true));
  // The record keeps who asked, never the digest answer.
  int authorizations = 0;
  for (const Json::Value& v : peer.Records("rtsp")) {
    for (const Json::Value& h : v["headers"]) {
      if (h[0].asString() != "Authorization") continue;
      ++authorizations;
      EXPECT_EQ(h[1].asString(), "Digest username=\"alice\"");
    }
  }
  EXPECT_GT(authorizations, 0);
}

// ---- RTSP with a raw client ----------------------------------------------------------------

TEST(DevicePeerRtsp, DescribeOffersVideoAudioAndCommandSubsessions) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({}, &error)) << error;
  RtspClient c(peer.Ports().rtsp);
  ASSERT_TRUE(c.ok());
  Reply r = c.Request("DESCRIBE", peer.RtspUrl(), {"Accept: application/sdp"});
  ASSERT_EQ(r.code, 200);
  EXPECT_EQ(r.headers["Content-Type"], "application/sdp");
  EXPECT_EQ(r.headers["Content-Base"], peer.RtspUrl() + "/");
  for (const char* want :
       {"m=video 0 RTP/AVP 96\r\n", "a=rtpmap:96 H264/90000\r\n", "packetization-mode=1",
        "sprop-parameter-sets=Z", "a=control:trackID=1\r\n", "m=audio 0 RTP/AVP 97\r\n",
        "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n",
        "mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1190",
        "a=control:trackID=2\r\n", "m=zvcmd 0 RTP/AVP 98\r\n", "a=control:trackID=3\r\n"})
    EXPECT_NE(r.body.find(want), std::string::npos) << want << "\n" << r.body;
  EXPECT_EQ(c.Request("DESCRIBE", "rtsp://127.0.0.1/other").code, 404);
}

struct CodeCase {
  const char* method;
  const char* option;
  int code;
  const char* body;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.method << " " << c.code; }

class DevicePeerCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(DevicePeerCodes, AnswersTheConfiguredCodeAndRecordsTheRequest) {
  const CodeCase& c = GetParam();
  CheckedPeer peer;
  std::string error;
  std::vector<std::string> args;
  if (c.option) args = {c.option, std::to_string(c.code)};
  ASSERT_TRUE(peer.Start(args, &error)) << error;
  RtspClient client(peer.Ports().rtsp);
  ASSERT_TRUE(client.ok());
  Reply setup = client.Request("SETUP", peer.RtspUrl() + "/trackID=3",
                               {"Transport: RTP/AVP/TCP;unicast;interleaved=4-5"});
  ASSERT_EQ(setup.code, 200);
  const std::string session = setup.headers["Session"].substr(0, setup.headers["Session"].find(';'));
  Reply r = client.Request(c.method, peer.RtspUrl(), {"Session: " + session}, c.body);
  EXPECT_EQ(r.code, c.code);
  std::vector<Json::Value> rec;
  ASSERT_TRUE(peer.WaitForRecords("rtsp", 1, kWaitMs, &rec, [&](const Json::Value& v) {
    return v["method"].asString() == c.method;
  }));
  EXPECT_EQ(rec[0]["body"].asString(), c.body);
  // A session id that is not this connection's is refused.
  EXPECT_EQ(client.Request(c.method, peer.RtspUrl(), {"Session: 0000"}).code, 454);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, DevicePeerCodes,
    ::testing::Values(CodeCase{"LINKTEST", nullptr, 200, ""},
                      CodeCase{"LINKTEST", "--linktest-code", 404, ""},
                      CodeCase{"LINKTEST", "--linktest-code", 503, ""},
                      CodeCase{"USERMSG", nullptr, 200, "setclarity: 3\r\n"},
                      CodeCase{"USERMSG", "--usermsg-code", 400, "setclarity: 1\r\n"}),
    [](const ::testing::TestParamInfo<CodeCase>& info) {
      return std::string(info.param.method) + "_" + std::to_string(info.param.code);
    });

TEST(DevicePeerRtsp, SetupBodyIsRecordedAndZvcmdPayloadsArrive) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--zvcmd", "0010000043 4D440102"}, &error)) << error;
  RtspClient c(peer.Ports().rtsp);
  ASSERT_TRUE(c.ok());
  const std::string body = "imagelevel#3#platform#1#heartbeat#5";
  Reply setup = c.Request("SETUP", peer.RtspUrl() + "/trackID=3",
                          {"Transport: RTP/AVP/TCP;unicast;interleaved=4-5"}, body);
  ASSERT_EQ(setup.code, 200);
  EXPECT_EQ(setup.headers["Transport"], "RTP/AVP/TCP;unicast;interleaved=4-5");
  const std::string session = setup.headers["Session"].substr(0, setup.headers["Session"].find(';'));
  EXPECT_EQ(c.Request("PLAY", peer.RtspUrl(), {"Session: wrong"}).code, 454);
  Reply play = c.Request("PLAY", peer.RtspUrl(), {"Session: " + session});
  ASSERT_EQ(play.code, 200);
  EXPECT_NE(play.headers["RTP-Info"].find("trackID=3;seq="), std::string::npos);

  std::vector<Json::Value> rec;
  ASSERT_TRUE(peer.WaitForRecords("rtsp", 1, kWaitMs, &rec, [](const Json::Value& v) {
    return v["method"].asString() == "SETUP";
  }));
  EXPECT_EQ(rec[0]["body"].asString(), body);

  // The payload of --zvcmd comes first, then the one asked for on stdin.
  ASSERT_TRUE(peer.WaitForRecords("zvcmd_sent", 1, kWaitMs));
  ASSERT_TRUE(peer.SendZvcmd("00 10 00 00 43 4D 44 01 05"));
  std::vector<std::string> payloads;
  for (int guard = 0; guard < 1000 && payloads.size() < 2; ++guard) {
    int channel = -1;
    std::string packet;
    ASSERT_TRUE(c.Frame(&channel, &packet));
    if (channel != 4) continue;  // RTCP on 5
    ASSERT_GT(packet.size(), 12u);
    EXPECT_EQ(static_cast<uint8_t>(packet[1]) & 0x7F, 98);
    payloads.push_back(Hex(packet.substr(12)));
  }
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0], "00100000434d440102");
  EXPECT_EQ(payloads[1], "00100000434d440105");
  EXPECT_EQ(c.Request("TEARDOWN", peer.RtspUrl(), {"Session: " + session}).code, 200);
}

TEST(DevicePeerRtsp, DigestChallengeAndAnswer) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--user", "bob", "--password", "pw", "--realm", "dev"}, &error)) << error;
  RtspClient c(peer.Ports().rtsp);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.Request("OPTIONS", peer.RtspUrl()).code, 200);  // no credentials needed
  Reply r = c.Request("DESCRIBE", peer.RtspUrl());
  ASSERT_EQ(r.code, 401);
  std::map<std::string, std::string> challenge = ParseAuthParams(r.headers["WWW-Authenticate"]);
  EXPECT_EQ(r.headers["WWW-Authenticate"].compare(0, 7, "Digest "), 0);
  EXPECT_EQ(challenge["realm"], "dev");
  ASSERT_FALSE(challenge["nonce"].empty());
  auto answer = [&](const std::string& password) {
    const std::string ha1 = Md5Hex("bob:dev:" + password);
    const std::string ha2 = Md5Hex("DESCRIBE:" + peer.RtspUrl());
    return "Authorization: Digest username=\"bob\", realm=\"dev\", nonce=\"" + challenge["nonce"] +
           "\", uri=\"" + peer.RtspUrl() + "\", response=\"" +
           Md5Hex(ha1 + ":" + challenge["nonce"] + ":" + ha2) + "\"";
  };
  EXPECT_EQ(c.Request("DESCRIBE", peer.RtspUrl(), {answer("nope")}).code, 401);
  EXPECT_EQ(c.Request("DESCRIBE", peer.RtspUrl(), {answer("pw")}).code, 200);
}

// ---- Controller recorder --------------------------------------------------------------------

TEST(DevicePeerController, RecordsUdpDatagramsByteExact) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({}, &error)) << error;
  const std::vector<std::string> messages = {
      Bytes({0x00, 0x14, 0x02, 0x00, 0x01, 0x01, 0, 0, 0x01, 0x68, 0x02, 0x80, 0, 0, 0, 0, 0x02,
             0xD0, 0x05, 0x00}),
      Bytes({0x00, 0x0C, 0x06, 0x00, 0, 0, 0x01, 0x01, 0, 0, 0, 0x06}),
      std::string(1, '\0'),
  };
  SOCKET u = UdpSocket();
  for (const std::string& m : messages) ASSERT_TRUE(SendDatagram(u, peer.Ports().ctrl, m));
  closesocket(u);
  std::vector<Json::Value> rec;
  ASSERT_TRUE(peer.WaitForRecords("ctrl_udp", messages.size(), kWaitMs, &rec));
  for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(rec[i]["hex"].asString(), Hex(messages[i]));
}

TEST(DevicePeerController, RecordsTcpHandshakeAndMessagesAcrossSegments) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({}, &error)) << error;
  const std::string handshake = Bytes({0x0B, 'Z', 'V', 'C', 't', 'r', 'l', 'V', '0', '1', 0x00});
  const std::string m1 = Bytes({0x00, 0x0C, 0x06, 0x00, 0, 0, 0x01, 0x01, 0, 0, 0, 0x05});
  std::string m2 = Bytes({0x00, 0x42, 0x05, 0x00, 0x00, 0x03, 'a', 'b', 'c'});
  m2.resize(66, '\0');
  const std::string all = handshake + m1 + m2;
  SOCKET s = Connect(peer.Ports().ctrl);
  ASSERT_NE(s, INVALID_SOCKET);
  // Cut the stream inside the handshake and inside each message.
  for (size_t pos : {0, 5, 15, 30}) {
    size_t end = pos == 30 ? all.size() : (pos == 0 ? 5 : pos == 5 ? 15 : 30);
    ASSERT_TRUE(SendText(s, all.substr(pos, end - pos)));
    Sleep(50);
  }
  std::vector<Json::Value> hs, msgs;
  ASSERT_TRUE(peer.WaitForRecords("ctrl_tcp_handshake", 1, kWaitMs, &hs));
  EXPECT_TRUE(hs[0]["valid"].asBool());
  EXPECT_EQ(hs[0]["hex"].asString(), Hex(handshake));
  ASSERT_TRUE(peer.WaitForRecords("ctrl_tcp", 2, kWaitMs, &msgs));
  EXPECT_EQ(msgs[0]["hex"].asString(), Hex(m1));
  EXPECT_EQ(msgs[1]["hex"].asString(), Hex(m2));
  closesocket(s);

  // A wrong handshake is recorded as such and the connection is dropped.
  SOCKET bad = Connect(peer.Ports().ctrl);
  ASSERT_TRUE(SendText(bad, "GET / HTTP/1.1\r\n"));
  std::vector<Json::Value> all_hs;
  ASSERT_TRUE(peer.WaitForRecords("ctrl_tcp_handshake", 2, kWaitMs, &all_hs));
  EXPECT_FALSE(all_hs[1]["valid"].asBool());
  char byte;
  EXPECT_EQ(recv(bad, &byte, 1, 0), 0);
  closesocket(bad);
}

// ---- HTTP ------------------------------------------------------------------------------------

struct ClipboardCase {
  const char* port;  // "http" or "rtsp"
  const char* cmd;
  int status;
};

void PrintTo(const ClipboardCase& c, std::ostream* os) { *os << c.port << " cmd=" << c.cmd; }

class DevicePeerClipboard : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(DevicePeerClipboard, AnswersJsonWithTheText) {
  const ClipboardCase& c = GetParam();
  CheckedPeer peer;
  std::string error;
  const std::string text = u8"复制的文字 \"quoted\"";
  ASSERT_TRUE(peer.Start({"--clipboard-text", text}, &error)) << error;
  const int port = std::string(c.port) == "http" ? peer.Ports().http : peer.Ports().rtsp;
  const std::string answer = HttpGet(port, std::string("/clipboard?cmd=") + c.cmd);
  ASSERT_EQ(answer.compare(0, 12, "HTTP/1.1 " + std::to_string(c.status)), 0) << answer;
  Json::Value v;
  std::istringstream in(HttpBody(answer));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, &error)) << error;
  if (c.status == 200) {
    EXPECT_EQ(v["data"]["text"].asString(), text);
  }
  std::vector<Json::Value> rec;
  ASSERT_TRUE(peer.WaitForRecords("http", 1, kWaitMs, &rec));
  EXPECT_EQ(rec[0]["url"].asString(), std::string("/clipboard?cmd=") + c.cmd);
  EXPECT_EQ(rec[0]["port"].asString(), c.port);
}

INSTANTIATE_TEST_SUITE_P(Ports, DevicePeerClipboard,
                         ::testing::Values(ClipboardCase{"http", "3", 200},
                                           ClipboardCase{"http", "4", 200},
                                           ClipboardCase{"rtsp", "3", 200},
                                           ClipboardCase{"rtsp", "4", 200},
                                           ClipboardCase{"http", "9", 400}),
                         [](const ::testing::TestParamInfo<ClipboardCase>& info) {
                           return std::string(info.param.port) + "_cmd" + info.param.cmd;
                         });

// The screenshot is the screen as it stands: a portrait screen upright, whichever way it lies in
// the pictures.
TEST(DevicePeerHttp, ScreenshotIsAPngOfTheScreenAsItStands) {
  const struct {
    std::vector<std::string> args;
    const char* command;  // on stdin before the screenshot, or null
    std::string size;     // IHDR width and height
  } rows[] = {
      {{"--width", "360", "--height", "640"}, nullptr, Bytes({0, 0, 0x01, 0x68, 0, 0, 0x02, 0x80})},  // 360 x 640
      {{"--orient", "portrait"}, nullptr, Bytes({0, 0, 0x03, 0x00, 0, 0, 0x05, 0x00})},              // 768 x 1280
      {{"--orient", "portrait"}, "orient landscape", Bytes({0, 0, 0x05, 0x00, 0, 0, 0x03, 0x00})},   // 1280 x 768
  };
  for (const auto& r : rows) {
    CheckedPeer peer;
    std::string error;
    ASSERT_TRUE(peer.Start(r.args, &error)) << error;
    if (r.command) {
      ASSERT_TRUE(peer.SendCommand(r.command));
      ASSERT_TRUE(peer.WaitForRecords("video_control", 1, kWaitMs));
    }
    const std::string png = HttpBody(HttpGet(peer.Ports().http, "/screenshot"));
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), r.size) << (r.command ? r.command : r.args.back());
  }
}

TEST(DevicePeerHttp, MenuRequestsAnswerTheStateAndAreRecorded) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--menu-state", "2"}, &error)) << error;
  EXPECT_EQ(HttpBody(HttpGet(peer.Ports().http, "/menu/get?index=2&key=wifi")), "2");
  EXPECT_EQ(HttpGet(peer.Ports().http, "/nothing").compare(0, 12, "HTTP/1.1 404"), 0);
  std::vector<Json::Value> rec;
  ASSERT_TRUE(peer.WaitForRecords("http", 2, kWaitMs, &rec));
  EXPECT_EQ(rec[0]["url"].asString(), "/menu/get?index=2&key=wifi");
  EXPECT_EQ(rec[0]["method"].asString(), "GET");
}

// ---- Discovery -------------------------------------------------------------------------------

TEST(DevicePeerDiscovery, AnswersTheProbeAndRecordsTheToken) {
  struct Case {
    std::vector<std::string> args;
    std::string reply;
  };
  const Case cases[] = {{{}, "zorvane:DEV-0001"},
                        {{"--discovery-key", "K1", "--discovery-extra", "phone 7"}, "zorvane:K1:phone 7"}};
  for (const Case& c : cases) {
    CheckedPeer peer;
    std::string error;
    ASSERT_TRUE(peer.Start(c.args, &error)) << error;
    SOCKET u = UdpSocket();
    ASSERT_TRUE(SendDatagram(u, peer.Ports().discovery, "zorvane"));
    char buf[2048];
    ssize_t n = recv(u, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.reply);
    ASSERT_TRUE(SendDatagram(u, peer.Ports().discovery, "zvtoken:tok-123"));
    ASSERT_TRUE(SendDatagram(u, peer.Ports().discovery, "zorvanex"));  // not the probe: no reply
    std::vector<Json::Value> rec;
    ASSERT_TRUE(peer.WaitForRecords("discovery_token", 1, kWaitMs, &rec));
    EXPECT_EQ(rec[0]["token"].asString(), "tok-123");
    ASSERT_TRUE(peer.WaitForRecords("discovery_other", 1, kWaitMs));
    EXPECT_EQ(peer.Records("discovery_probe").size(), 1u);
    closesocket(u);
  }
}

// ---- Life cycle ------------------------------------------------------------------------------

TEST(DevicePeerLife, EndsCleanlyOnSigtermAndOnStdinEnd) {
  {
    CheckedPeer peer;
    std::string error;
    ASSERT_TRUE(peer.Start({}, &error)) << error;
    RtspClient c(peer.Ports().rtsp);  // a playing session must not hold the peer up
    ASSERT_EQ(c.Request("SETUP", peer.RtspUrl() + "/trackID=1",
                        {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1"}).code, 200);
    ASSERT_EQ(kill(peer.process()->Pid(), SIGTERM), 0);
    EXPECT_EQ(peer.process()->Wait(20000), WaitResult::Signaled);
    int code = -1;
    peer.Stop(&code);
    EXPECT_EQ(code, 0);
  }
  {
    CheckedPeer peer;
    std::string error;
    ASSERT_TRUE(peer.Start({}, &error)) << error;
    int code = -1;
    peer.Stop(&code);
    EXPECT_EQ(code, 0);
  }
}

TEST(DevicePeerLife, RefusesAddressesOutsideLoopback) {
  std::string out;
  int code = 0;
  EXPECT_FALSE(RunProgram({DevicePeerRunner::PeerPath(), "--bind", "0.0.0.0"}, 30000, &out, true, &code));
  EXPECT_EQ(code, 2);
  EXPECT_NE(out.find("127.0.0.0/8"), std::string::npos) << out;
}

// ---- RTP on the wire -------------------------------------------------------------------------

namespace {
uint32_t Be32(const std::string& p, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[at + 2])) << 8 | static_cast<uint8_t>(p[at + 3]);
}
uint16_t Be16(const std::string& p, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[at]) << 8 | static_cast<uint8_t>(p[at + 1]));
}
}  // namespace

TEST(DevicePeerRtp, PacketsFollowH264AndAacPayloadFormatsInRealTime) {
  CheckedPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--record-pictures"}, &error)) << error;
  RtspClient c(peer.Ports().rtsp);
  ASSERT_TRUE(c.ok());
  Reply v = c.Request("SETUP", peer.RtspUrl() + "/trackID=1",
                      {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1"});
  ASSERT_EQ(v.code, 200);
  const std::string session = v.headers["Session"].substr(0, v.headers["Session"].find(';'));
  ASSERT_EQ(c.Request("SETUP", peer.RtspUrl() + "/trackID=2",
                      {"Transport: RTP/AVP/TCP;unicast;interleaved=2-3", "Session: " + session})
                .code,
            200);
  ASSERT_EQ(c.Request("PLAY", peer.RtspUrl(), {"Session: " + session}).code, 200);
  const uint64_t start = MonotonicMs();

  constexpr int kPictures = 45;  // 1.5 s of video
  int pictures = 0, audioPackets = 0, videoReports = 0;
  std::vector<uint32_t> pictureTs;  // the RTP time of each picture, in the order they came
  uint32_t videoSsrc = 0, firstTs = 0, lastTs = 0, lastAudioTs = 0;
  bool sawSps = false, sawPps = false, sawIdr = false, idrBeforeSps = false, fuOpen = false;
  for (int guard = 0; guard < 200000 && pictures < kPictures; ++guard) {
    int channel = -1;
    std::string p;
    ASSERT_TRUE(c.Frame(&channel, &p));
    if (channel == 1 || channel == 3) {
      ASSERT_GE(p.size(), 28u);
      EXPECT_EQ(static_cast<uint8_t>(p[1]), 200);  // a sender report first in the compound
      if (channel == 1 && videoSsrc != 0) {
        EXPECT_EQ(Be32(p, 4), videoSsrc);
        ++videoReports;
      }
      continue;
    }
    ASSERT_GE(p.size(), 13u);
    EXPECT_EQ(static_cast<uint8_t>(p[0]), 0x80);
    const bool marker = (static_cast<uint8_t>(p[1]) & 0x80) != 0;
    const uint32_t ts = Be32(p, 4);
    if (channel == 2) {
      EXPECT_EQ(static_cast<uint8_t>(p[1]) & 0x7F, 97);
      EXPECT_EQ(Be16(p, 12), 16);                            // one AU header of 16 bits
      EXPECT_EQ(Be16(p, 14) >> 3, p.size() - 16);            // AU size; AAC frames fit a packet
      EXPECT_EQ(Be16(p, 14) & 7, 0);                         // AU index
      if (audioPackets++ > 0) {
        EXPECT_EQ(ts - lastAudioTs, 1024u);
      }
      lastAudioTs = ts;
      continue;
    }
    ASSERT_EQ(channel, 0);
    EXPECT_EQ(static_cast<uint8_t>(p[1]) & 0x7F, 96);
    EXPECT_LE(p.size(), 1400u);
    if (videoSsrc == 0) {
      videoSsrc = Be32(p, 8);
      firstTs = ts;
    }
    const uint8_t type = static_cast<uint8_t>(p[12]) & 0x1F;
    uint8_t nalType = type;
    if (type == 28) {  // FU-A: start and end flags pair up
      const uint8_t header = static_cast<uint8_t>(p[13]);
      nalType = header & 0x1F;
      if (header & 0x80) {
        EXPECT_FALSE(fuOpen);
        fuOpen = true;
      } else {
        EXPECT_TRUE(fuOpen);
      }
      if (header & 0x40) fuOpen = false;
    } else {
      EXPECT_FALSE(fuOpen);
      EXPECT_GE(type, 1);
      EXPECT_LE(type, 23);
    }
    sawSps |= nalType == 7;
    sawPps |= nalType == 8;
    if (nalType == 5 && !sawIdr) idrBeforeSps = !(sawSps && sawPps);
    sawIdr |= nalType == 5;
    if (marker) {
      EXPECT_FALSE(fuOpen);
      pictureTs.push_back(ts);
      lastTs = ts;
      ++pictures;
    }
  }
  EXPECT_TRUE(sawIdr);
  EXPECT_FALSE(idrBeforeSps);
  EXPECT_GT(audioPackets, 0);
  EXPECT_GT(videoReports, 0);
  // Paced, not sent as fast as it is made: 1.5 s of pictures take about that long to arrive.
  EXPECT_GE(MonotonicMs() - start, 1000u);
  // Each picture's send is recorded with its number and RTP time. A picture's time is its
  // number's place on the 30 fps clock (90 kHz); the numbers of pictures that a peer behind the
  // clock skipped are missing.
  std::vector<Json::Value> sent;
  ASSERT_TRUE(peer.WaitForRecords("picture_sent", kPictures, kWaitMs, &sent));
  ASSERT_EQ(pictureTs.size(), static_cast<size_t>(kPictures));
  EXPECT_EQ(sent[0]["n"].asInt(), 0);
  for (int i = 0; i < kPictures; ++i) {
    if (i > 0) {
      EXPECT_GT(sent[i]["n"].asInt(), sent[i - 1]["n"].asInt()) << i;
    }
    EXPECT_EQ(sent[i]["rtp"].asUInt(), pictureTs[i]) << i;
    EXPECT_EQ(pictureTs[i] - firstTs, static_cast<uint32_t>(sent[i]["n"].asInt()) * 3000u) << i;
  }
  EXPECT_EQ(lastTs, pictureTs.back());
}

// With --stamp-pictures each picture carries its number, and it reads back from the decoded
// picture (what the stream benchmark pairs pictures by); a picture without it reads as none.
TEST(DevicePeerPictures, NumberWrittenIntoAPictureReadsBackAfterDecoding) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  ASSERT_EQ(avcodec_open2(decoder, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  H264Source source;
  std::string error;
  ASSERT_TRUE(source.Open(480, 320, 30, 300000, &error)) << error;
  const std::vector<int64_t> stamps = {-1, 0, 1, 2, 5, 77, 1000, (1 << kStampBits) - 1, -1};
  std::vector<int64_t> read;
  for (size_t i = 0; i < stamps.size(); ++i) {
    const int64_t stamp = stamps[i];
    std::vector<NalUnit> nals;
    // At the stream's top left whichever way the screen lies in it.
    ASSERT_TRUE(source.EncodeNext(&nals, &error, stamp,
                                  i % 2 ? ScreenOrientation::Portrait : ScreenOrientation::Landscape))
        << error;
    std::vector<uint8_t> unit;
    for (const NalUnit& n : nals) {
      unit.insert(unit.end(), {0, 0, 0, 1});
      unit.insert(unit.end(), n.begin(), n.end());
    }
    packet->data = unit.data();
    packet->size = static_cast<int>(unit.size());
    ASSERT_EQ(avcodec_send_packet(decoder, packet), 0);
    ASSERT_EQ(avcodec_receive_frame(decoder, frame), 0);
    read.push_back(ReadPictureNumber(frame->data[0], frame->linesize[0], frame->width, frame->height));
  }
  EXPECT_EQ(read, stamps);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
}
