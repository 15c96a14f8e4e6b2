// The RTSP session against a scripted device on loopback: frames go by the subsession they
// arrived on (even when payload types coincide), two video subsessions and one audio subsession
// are played at most, the audio format comes from its rtpmap line, an overlong sprop text is not
// handed on, and a LINKTEST answered "454 Session Not Found" ends the session without ending the
// module.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "platform/net/socket.h"
#include "player/core/audio_module.h"
#include "player/core/zv_api.h"
#include "rtsp_test_support.h"

namespace {
using Clock = std::chrono::steady_clock;

// Answers one connection at a time; after PLAY it sends `packets` (track number, RTP payload,
// payload type) interleaved on each track's RTP channel.
class ScriptedDevice {
 public:
  // track selects the SDP subsession by its trackID. payloadType goes into the RTP header, and
  // payload follows that header.
  struct Packet {
    int track;
    uint8_t payloadType;
    std::vector<uint8_t> payload;
  };
  ScriptedDevice(std::string sdp, int linktestCode, std::vector<Packet> packets)
      : sdp_(std::move(sdp)), linktestCode_(linktestCode), packets_(std::move(packets)) {
    // The socket is bound to port 0 on loopback so the system picks a free port, which getsockname
    // reads back. If any step fails, port_ stays 0 and no thread starts, which tests check through
    // Port().
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 4) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
      thread_ = std::thread([this] { Run(); });
    }
  }
  // Run and Serve poll in 100 ms steps and check stop_ each time, so the join waits at most about
  // one poll once stop_ is set.
  ~ScriptedDevice() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    closesocket(listen_);
  }
  int Port() const { return port_; }
  // "METHOD url" of every request, in order.
  std::vector<std::string> Requests() {
    // requests_ is appended from the serving thread, so a copy is returned under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  bool WaitReadable(SOCKET s) {
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, 100) > 0;
  }
  // Connections are served one after another. A second connection is accepted only after Serve
  // returns, when the peer closes or fails the first.
  void Run() {
    while (!stop_) {
      if (!WaitReadable(listen_)) continue;
      SOCKET c = accept(listen_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      Serve(c);
      closesocket(c);
    }
  }
  void Send(SOCKET c, const std::string& text) { (void)send(c, text.data(), text.size(), MSG_NOSIGNAL); }
  void Serve(SOCKET c) {
    std::string in;
    std::map<int, int> channelOfTrack;
    uint16_t seq = 1;
    // Each pass either reads more bytes or handles one complete request. Consumed bytes are
    // erased, so pipelined requests remain in `in` for later passes.
    while (!stop_) {
      size_t end = in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (!WaitReadable(c)) continue;
        char chunk[4096];
        ssize_t n = recv(c, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        in.append(chunk, static_cast<size_t>(n));
        continue;
      }
      const std::string head = in.substr(0, end + 4);
      size_t bodyLength = 0;
      // The value is taken after "Content-Length: " (16 characters). The request is handled only
      // once that many body bytes have followed the blank line.
      size_t cl = head.find("Content-Length: ");
      if (cl != std::string::npos) bodyLength = std::stoul(head.substr(cl + 16));
      if (in.size() < head.size() + bodyLength) {
        if (!WaitReadable(c)) continue;
        char chunk[4096];
        ssize_t n = recv(c, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        in.append(chunk, static_cast<size_t>(n));
        continue;
      }
      in.erase(0, head.size() + bodyLength);
      const std::string method = head.substr(0, head.find(' '));
      // The URL lies between the first and second spaces of the request line. The CSeq value is
      // echoed, so requests must carry a "CSeq: " header.
      const std::string url = head.substr(method.size() + 1, head.find(' ', method.size() + 1) - method.size() - 1);
      size_t cseqAt = head.find("CSeq: ");
      const std::string cseq = head.substr(cseqAt + 6, head.find("\r\n", cseqAt) - cseqAt - 6);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(method + " " + url);
      }
      std::string answer = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
      std::string body;
      if (method == "DESCRIBE") {
        // The Content-Base ends in "/", so the client resolves each a=control as ".../trackID=N"
        // for the SETUP parsing below.
        answer += "Content-Base: " + url + "/\r\nContent-Type: application/sdp\r\n";
        body = sdp_;
      } else if (method == "SETUP") {
        // Only interleaved TCP transports are handled: the channel comes from "interleaved=" and
        // the answer confirms it and the next channel for RTCP. Tests therefore set rtsp_over_tcp
        // to 1.
        const int track = std::stoi(url.substr(url.find("trackID=") + 8));
        size_t il = head.find("interleaved=");
        const int channel = std::stoi(head.substr(il + 12));
        channelOfTrack[track] = channel;
        answer += "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" +
                  std::to_string(channel + 1) + "\r\nSession: 5EC7\r\n";
      } else if (method == "LINKTEST" && linktestCode_ != 200) {
        answer = "RTSP/1.0 " + std::to_string(linktestCode_) + " Session Not Found\r\nCSeq: " + cseq + "\r\n";
      }
      if (!body.empty()) answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      Send(c, answer + "\r\n" + body);
      // After PLAY every scripted packet is sent once, in order, over the same connection.
      if (method != "PLAY") continue;
      for (const Packet& p : packets_) {
        auto it = channelOfTrack.find(p.track);
        // Packets of tracks the client never set up are skipped. This is how the packet for
        // trackID=4 disappears.
        if (it == channelOfTrack.end()) continue;
        // The RTP header is version 2 with the marker bit set on every packet, followed by a
        // big-endian sequence number that counts across tracks within the connection. The SSRC's
        // last byte carries the track number.
        std::vector<uint8_t> rtp = {0x80, static_cast<uint8_t>(0x80 | p.payloadType), static_cast<uint8_t>(seq >> 8),
                                    static_cast<uint8_t>(seq), 0, 0, 0x10, 0, 0, 0, 0, static_cast<uint8_t>(p.track)};
        ++seq;
        rtp.insert(rtp.end(), p.payload.begin(), p.payload.end());
        // Interleaved framing is '$', the channel byte and a 16-bit big-endian length of the RTP
        // packet.
        std::string frame = {'$', static_cast<char>(it->second), static_cast<char>(rtp.size() >> 8),
                             static_cast<char>(rtp.size() & 0xFF)};
        frame.append(rtp.begin(), rtp.end());
        Send(c, frame);
      }
    }
  }

  std::string sdp_;
  int linktestCode_;
  std::vector<Packet> packets_;
  SOCKET listen_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// There are six subsessions. Tracks 1, 3 and 4 are H.264 video, and track 2 is a command stream
// that reuses payload type 96. Track 5 is AAC with no channel count in its rtpmap, and track 6 is
// a second audio subsession. longSprop becomes track 3's sprop-parameter-sets.
std::string Sdp(const std::string& longSprop) {
  return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=scripted\r\nt=0 0\r\na=control:*\r\n"
         "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
         "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtkA,aM4yyA==\r\na=control:trackID=1\r\n"
         "m=zvcmd 0 RTP/AVP 96\r\na=rtpmap:96 ZVCMD/1000\r\na=control:trackID=2\r\n"
         "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
         "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" + longSprop + "\r\na=control:trackID=3\r\n"
         "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=4\r\n"
         "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100\r\n"
         "a=fmtp:97 streamtype=5;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1208\r\n"
         "a=control:trackID=5\r\n"
         "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 MPEG4-GENERIC/16000/2\r\na=control:trackID=6\r\n";
}

class CoreRtspSessionDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    zv_stop();
    EventRecorder::Instance().Reset();
    VideoRecorder::Instance().Reset();
    VideoRecorder::Instance().Install();
    AudioOpenSeen::Answer() = 0;
    context_ = zv_init(TestCallback);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    zv_stop();
    zv_deinit(context_);
    rtsp_set_video_module(nullptr);
  }
  zv_context* context_ = nullptr;
};

TEST_F(CoreRtspSessionDispatch, FramesGoByTheirSubsession) {
  const std::vector<uint8_t> idr = {0x65, 0x88, 0x84, 0x00, 0x33};
  const std::vector<uint8_t> slice = {0x41, 0x9A, 0x02};
  const std::vector<uint8_t> command = {0x00, 0x10, 0x00, 0x00, 0x43, 0x4D, 0x44, 0x07, 0x02};
  // One AAC access unit of 5 bytes behind its AU header section (16 bits of headers: size 5, index 0).
  const std::vector<uint8_t> aac = {0x00, 0x10, 0x00, 0x28, 0x21, 0x10, 0x05, 0x00, 0xA0};
  // A sprop of 9000 characters is the overlong text that must not reach the video module. The
  // packet on track 4 tests that an unset-up subsession receives nothing.
  ScriptedDevice device(Sdp(std::string(9000, 'Z')), 200,
                        {{1, 96, idr}, {2, 96, command}, {3, 96, slice}, {5, 97, aac}, {4, 96, idr}});
  ASSERT_NE(device.Port(), 0);
  zv_setoptInt("rtsp_over_tcp", 1);
  ASSERT_EQ(zv_start(("rtsp://127.0.0.1:" + std::to_string(device.Port()) + "/desktop").c_str(), nullptr), 0);
  // Waiting for the command event alone does not cover the packets sent after it. The second wait
  // therefore requires four first frames.
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_COMMAND, 7, 2, std::chrono::seconds(30)));
  ASSERT_TRUE(WaitForStatusCount(2, 0, 4));  // video 0, command, video 1, audio

  // Two video channels; the overlong parameter sets are not handed on.
  auto configs = VideoRecorder::Instance().Configs();
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0].channel, 0);
  EXPECT_EQ(configs[0].sprop, "Z0LAHtkA,aM4yyA==");
  EXPECT_EQ(configs[1].channel, 1);
  // The second video channel is configured with a sprop field that is present but empty, instead
  // of the overlong text.
  EXPECT_TRUE(configs[1].hasSprop);
  EXPECT_EQ(configs[1].sprop, "");
  auto frames = VideoRecorder::Instance().Frames();
  ASSERT_EQ(frames.size(), 2u);
  std::vector<uint8_t> expected0 = {0, 0, 0, 1}, expected1 = {0, 0, 0, 1};
  expected0.insert(expected0.end(), idr.begin(), idr.end());
  expected1.insert(expected1.end(), slice.begin(), slice.end());
  EXPECT_EQ(frames[0].channel, 0);
  EXPECT_EQ(frames[0].bytes, expected0);
  // The marker is 1 because the scripted RTP header sets the marker bit on every packet.
  EXPECT_EQ(frames[0].marker, 1);
  EXPECT_EQ(frames[1].channel, 1);
  EXPECT_EQ(frames[1].bytes, expected1);

  // Audio: 44100 Hz and one channel from the rtpmap line (no channel count: 1).
  {
    std::lock_guard<std::mutex> lock(AudioOpenSeen::Mutex());
    EXPECT_EQ(AudioOpenSeen::Last().samplerate, 44100);
    EXPECT_EQ(AudioOpenSeen::Last().channels, 1);
  }
  std::vector<std::vector<uint8_t>> packets;
  for (auto deadline = Clock::now() + std::chrono::seconds(10); packets.empty() && Clock::now() < deadline;) {
    packets = DrainAudioQueue(audio_module_queue());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(packets.size(), 1u);
  // The five access-unit bytes follow a 7-byte ADTS header. The 16-bit AU header section is gone
  // and the ADTS header derives from 44100 Hz and one channel.
  EXPECT_EQ(packets[0], (std::vector<uint8_t>{0xFF, 0xF1, 0x50, 0x40, 0x01, 0x9F, 0xFC, 0x21, 0x10, 0x05, 0x00, 0xA0}));

  // The third video and the second audio subsession were not set up.
  std::vector<std::string> setups;
  for (const std::string& r : device.Requests())
    if (r.compare(0, 6, "SETUP ") == 0) setups.push_back(r.substr(r.find("trackID=")));
  // Only two video subsessions and one audio subsession are played, so trackID=4 and trackID=6 get
  // no SETUP.
  EXPECT_EQ(setups, (std::vector<std::string>{"trackID=1", "trackID=2", "trackID=3", "trackID=5"}));
  const std::vector<std::pair<int, int>> commands = {{7, 2}};
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_COMMAND), commands);
}

TEST_F(CoreRtspSessionDispatch, LinkTestWithoutSessionEndsOnlyTheSession) {
  ScriptedDevice device(Sdp("Z0LAHtkA"), 454, {});
  ASSERT_NE(device.Port(), 0);
  zv_setoptInt("rtsp_over_tcp", 1);
  // live_check_timer 1 makes the session send LINKTEST, which this device answers with 454. That
  // ends the session with (3, 0) while leaving the module able to reconnect.
  zv_setoptInt("live_check_timer", 1);
  ASSERT_EQ(zv_start(("rtsp://127.0.0.1:" + std::to_string(device.Port()) + "/desktop").c_str(), nullptr), 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 3, 0, std::chrono::seconds(30)));
  EXPECT_EQ(zv_reconnect(), 0);
  ASSERT_TRUE(WaitForStatusCount(1, 2, 2));
  int describes = 0;
  // Two DESCRIBEs show that the reconnect opened a new connection. The device accepts it only
  // after the first connection closed.
  for (const std::string& r : device.Requests()) describes += r.compare(0, 9, "DESCRIBE ") == 0;
  EXPECT_EQ(describes, 2);
}

}  // namespace
