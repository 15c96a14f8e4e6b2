// RTP reception without a network: reordering, loss, statistics, truncation, receiver reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "rtsp/rtcp.h"
#include "rtsp/rtp_source.h"
#include "rtsp/sdp.h"

using namespace zvrtsp;

namespace {

// Builds a minimal RTP packet: the version byte 0x80, the marker bit with payload type 96, then
// big-endian sequence number, timestamp and SSRC, then the payload. The default SSRC 0x55 is the
// sender the later tests expect.
std::vector<uint8_t> Rtp(uint16_t seq, uint32_t ts, const std::string& payload, bool marker = true,
                         uint32_t ssrc = 0x55) {
  const uint8_t header[12] = {0x80, uint8_t((marker ? 0x80 : 0) | 96), uint8_t(seq >> 8), uint8_t(seq),
                              uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                              uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
  std::vector<uint8_t> p(sizeof header + payload.size());
  std::copy(header, header + sizeof header, p.begin());
  std::copy(payload.begin(), payload.end(), p.begin() + sizeof header);
  return p;
}

// The source delivers each frame into the 64-byte buf. The sink copies f.size bytes out of it, so
// frames records contents in delivery order. The buffer size also bounds how large a frame may be.
struct Fixture {
  BasicTaskScheduler sched;
  SdpMedia media;
  std::unique_ptr<RTPSource> src;
  uint8_t buf[64];
  std::vector<std::string> frames;
  explicit Fixture(const char* codec = "ZVCMD") {
    media.codecName = codec;
    media.clockRate = 1000;
    src.reset(new RTPSource(sched, media));
    // The sink must copy from buf at once, because the next frame is written into the same buffer.
    src->SetFrameSink(buf, sizeof buf, [this](const FrameInfo& f) {
      frames.emplace_back(reinterpret_cast<char*>(buf), f.size);
    });
  }
  void Feed(const std::vector<uint8_t>& p) { src->HandlePacket(p.data(), p.size()); }
};

}  // namespace

TEST(RtspRtpSource, ReordersAndDropsDuplicatesAcrossTheSequenceWrap) {
  Fixture f;
  // Sequence 0 arrives before 65535 and is held until 65535 shows up. The second 0 is a duplicate
  // and is dropped.
  for (uint16_t seq : {65534, 0, 65535, 1, 0, 2}) f.Feed(Rtp(seq, seq, "p" + std::to_string(seq)));
  EXPECT_EQ(f.frames, (std::vector<std::string>{"p65534", "p65535", "p0", "p1", "p2"}));
  const ReceptionStats* s = f.src->FirstStats();
  ASSERT_NE(s, nullptr);
  // In extended numbers, 65534..65538 are five packets, so Expected() is 5 and highest minus base
  // is 4.
  EXPECT_EQ(s->Expected(), 5u);
  EXPECT_EQ(s->packetsReceived, 6u);  // the duplicate was received too
  EXPECT_EQ(s->highestExtSeq - s->baseExtSeq, 4u);
}

TEST(RtspRtpSource, GivesUpOnALostPacketAfterAWhileOrWhenTheBufferFills) {
  Fixture f;
  f.Feed(Rtp(10, 0, "a"));
  f.Feed(Rtp(12, 0, "c"));  // 11 is lost
  EXPECT_EQ(f.frames.size(), 1u);
  // Time alone releases it: the flush task runs after the wait.
  for (int i = 0; i < 100 && f.frames.size() < 2; ++i) f.sched.SingleStep(50000);
  EXPECT_EQ(f.frames, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(f.src->FirstStats()->Lost(), 1);

  // A full buffer releases at once.
  Fixture g;
  g.Feed(Rtp(100, 0, "first"));
  // 101 is missing, so every packet from 102 through 102+kReorderPackets (kReorderPackets+1 of
  // them) is held. One more than the buffer can keep forces the release, so all of them come out
  // after "first".
  for (uint16_t s = 102; s <= 102 + kReorderPackets; ++s) g.Feed(Rtp(s, 0, "x"));
  EXPECT_EQ(g.frames.size(), 2 + kReorderPackets);
  // 101 is now behind what has been delivered, so it is discarded instead of being delivered out
  // of order.
  g.Feed(Rtp(101, 0, "late"));  // too late now
  EXPECT_EQ(g.frames.size(), 2 + kReorderPackets);
}

TEST(RtspRtpSource, OversizedFrameIsDroppedAndReported) {
  Fixture f;
  // 65 bytes do not fit the 64-byte buffer, so the frame is dropped and counted. The next frame,
  // 64 bytes, fits exactly.
  f.Feed(Rtp(1, 0, std::string(65, 'x')));
  f.Feed(Rtp(2, 0, std::string(64, 'y')));
  ASSERT_EQ(f.frames.size(), 1u);
  EXPECT_EQ(f.frames[0], std::string(64, 'y'));
  EXPECT_EQ(f.src->TruncatedFrames(), 1u);

  // An H.264 unit in fragments is dropped as soon as it outgrows the buffer, before any end.
  Fixture h("H264");
  h.Feed(Rtp(1, 0, std::string("\x7C\x85") + std::string(40, 'a'), false));
  EXPECT_EQ(h.src->DroppedFrames(), 0u);
  // The first fragment's 40 bytes fit. The second's push the unit past 64, so it is dropped at
  // once rather than waiting for its end fragment.
  h.Feed(Rtp(2, 0, std::string("\x7C\x05") + std::string(40, 'b'), false));
  EXPECT_EQ(h.src->DroppedFrames(), 1u);
  EXPECT_TRUE(h.frames.empty());
}

TEST(RtspRtpSource, MalformedPacketsAreIgnored) {
  Fixture f;
  std::vector<std::vector<uint8_t>> bad = {
      {},
      {0x80, 96, 0, 1},                                       // short
      {0x40, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},               // version 1
      {0x8F, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},               // CSRCs past the end
      {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9},   // extension past the end
      {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 0x09},    // padding past the end
  };
  // None of these may produce a frame, and none may even register a sender: FirstStats stays null.
  for (auto& p : bad) f.Feed(p);
  EXPECT_TRUE(f.frames.empty());
  EXPECT_EQ(f.src->FirstStats(), nullptr);
}

TEST(RtspRtcp, ReceiverReportCarriesLossJitterAndTheLastSenderReport) {
  Fixture f;
  std::vector<std::vector<uint8_t>> sent;
  {
    // The callback collects whatever the instance sends. "zvrtsp" is the CNAME placed in reports.
    RTCPInstance rtcp(f.sched, *f.src, "zvrtsp", [&](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); });
    // 20 packets expected, 2 lost.
    for (uint16_t s = 0; s < 20; ++s)
      if (s != 5 && s != 6) f.Feed(Rtp(s, s * 10, "z"));
    // 18 frames arrive only after the flush gives up on 5 and 6, so the loss is settled before the
    // report is built.
    for (int i = 0; i < 100 && f.frames.size() < 18; ++i) f.sched.SingleStep(50000);
    const uint8_t sr[] = {0x80, 200, 0, 6, 0, 0, 0, 0x55, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A sender report from SSRC 0x55 is handled first, so the report block carries its LSR and not
    // zero.
    rtcp.HandlePacket(sr, sizeof sr);
    std::vector<uint8_t> r = rtcp.BuildReport(false);
    ASSERT_GE(r.size(), 8u + 24u);
    EXPECT_EQ(r[0], 0x81);  // one report block
    EXPECT_EQ(r[1], 201);
    const uint8_t* b = r.data() + 8;
    EXPECT_EQ((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3], 0x55);
    // Fraction lost is the interval's loss scaled to 256: 2*256/20 = 25 after integer division.
    EXPECT_EQ(b[4], (2 << 8) / 20);  // fraction lost
    EXPECT_EQ((b[5] << 16) | (b[6] << 8) | b[7], 2);  // cumulative lost
    EXPECT_EQ((b[10] << 8) | b[11], 19);  // highest sequence number
    // LSR is the middle 32 bits of the sender report's 64-bit NTP timestamp.
    EXPECT_EQ((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19], 0x56789ABC);  // LSR
    // The SDES with the CNAME follows.
    size_t rrLen = ((r[2] << 8) | r[3]) * 4 + 4;
    ASSERT_GT(r.size(), rrLen + 10);
    EXPECT_EQ(r[rrLen + 1], 202);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[rrLen + 10]), 6), "zvrtsp");
    // The next interval lost nothing.
    r = rtcp.BuildReport(false);
    // Byte 12 is the block's fraction lost (8 header bytes plus 4 SSRC bytes). It is 0 because
    // nothing was lost since the last report.
    EXPECT_EQ(r[12], 0);
  }
  // BuildReport only returns bytes without calling the callback, so the single sent packet is the
  // BYE sent as rtcp is destroyed at the end of the block.
  ASSERT_EQ(sent.size(), 1u);  // the BYE at the end
  RtcpInfo info;
  ASSERT_TRUE(ParseRtcpCompound(sent[0].data(), sent[0].size(), &info));
  EXPECT_TRUE(info.bye);
}

// What a received RTCP packet may do: a malformed compound packet counts for nothing, and a BYE
// ends the stream only when it names the stream's sender (any BYE before the first RTP packet).
TEST(RtspRtcp, OnlyAWholePacketsByeForTheStreamsSenderEndsIt) {
  using Bytes = std::vector<uint8_t>;
  auto bye = [](std::vector<uint32_t> ssrcs) {
    // The low five bits of the first byte hold the SSRC count. The length field equals the SSRC
    // count, since the header word is left out.
    Bytes p = {uint8_t(0x80 | ssrcs.size()), 203, 0, uint8_t(ssrcs.size())};
    for (uint32_t s : ssrcs) p.insert(p.end(), {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)});
    return p;
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Bytes sr = {0x80, 200, 0, 6, 0, 0, 0, 0x55, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0, 0,
                    0,    0,   0, 0, 0, 0, 0, 0,    0,    0,    0,    0};
  const Bytes rr = {0x80, 201, 0, 1, 0, 0, 0, 0x66};  // a report without blocks
  const Bytes sdes = {0x81, 202, 0, 2, 0, 0, 0, 0x66, 1, 1, 'x', 0};  // the reporter's CNAME "x"
  // Overwrites the report count without adding any blocks, so the count claims more blocks than
  // the packet holds.
  auto counting = [](Bytes report, uint8_t blocks) {
    report[0] = uint8_t(0x80 | blocks);
    return report;
  };
  // senderKnown feeds one RTP packet from 0x55 first. ends expects exactly one BYE handler call.
  // takesReport expects the sender report to be recorded. A fault anywhere in a compound (bad
  // padding, counts past the data, trailing bytes, no leading report) voids every part of it.
  const struct {
    const char* name;
    bool senderKnown;
    Bytes packet;
    bool ends, takesReport;
  } rows[] = {
      {"the sender's BYE", true, join(rr, bye({0x55})), true, false},
      {"a BYE naming the sender among others", true, join(rr, bye({0xDEADBEEF, 0x55})), true, false},
      {"a sender report and the sender's BYE", true, join(sr, bye({0x55})), true, true},
      {"another sender's BYE", true, join(rr, bye({0xDEADBEEF})), false, false},
      {"a BYE naming nobody", true, join(rr, bye({})), false, false},
      {"a BYE before the first packet", false, join(rr, bye({0xDEADBEEF})), true, false},
      {"the sender's BYE, padded", true, join(rr, {0xA1, 203, 0, 2, 0, 0, 0, 0x55, 0, 0, 0, 4}), true, false},
      {"7 bytes: a BYE naming nobody, then garbage", true, join(rr, {0x80, 203, 0, 0, 0xDE, 0xAD, 0xBE}), false,
       false},
      {"a BYE counting more senders than it holds", true, join(rr, {0x82, 203, 0, 1, 0, 0, 0, 0x55}), false, false},
      {"a sender report and the sender's BYE, then garbage", true, join(join(sr, bye({0x55})), {1, 2, 3}), false,
       false},
      {"a cut sender report and the sender's BYE", true, join({0x80, 200, 0, 1, 0, 0, 0, 0x55}, bye({0x55})), false,
       false},
      {"the sender's BYE without a report before it", true, bye({0x55}), false, false},
      {"a receiver report counting 31 blocks with none, and the sender's BYE", true,
       join(counting(rr, 31), bye({0x55})), false, false},
      {"a sender report counting 31 blocks with none, and the sender's BYE", true,
       join(counting(sr, 31), bye({0x55})), false, false},
      {"the sender's BYE with padding longer than the BYE", true,
       join(rr, {0xA1, 203, 0, 2, 0, 0, 0, 0x55, 0, 0, 0, 0x40}), false, false},
      {"a padded report before the sender's BYE", true, join({0xA0, 201, 0, 2, 0, 0, 0, 0x66, 0, 0, 0, 4}, bye({0x55})),
       false, false},
      {"a report, a description and the sender's BYE", true, join(join(rr, sdes), bye({0x55})), true, false},
      {"a report, a padded description and the sender's BYE", true,
       join(join(rr, {0xA1, 202, 0, 3, 0, 0, 0, 0x66, 1, 1, 'x', 0, 0, 0, 0, 4}), bye({0x55})), false, false},
      {"the sender's BYE, padded with a count of 0", true, join(rr, {0xA1, 203, 0, 2, 0, 0, 0, 0x55, 0, 0, 0, 0}),
       false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    if (row.senderKnown) f.Feed(Rtp(1, 0, "z"));
    // A null send callback is enough here, because only received packets are tested.
    RTCPInstance rtcp(f.sched, *f.src, "zvrtsp", nullptr);
    int ends = 0;
    rtcp.SetByeHandler([&] { ++ends; });
    rtcp.HandlePacket(row.packet.data(), row.packet.size());
    EXPECT_EQ(ends, row.ends ? 1 : 0);
    if (row.senderKnown) {
      EXPECT_EQ(f.src->FirstStats()->haveSenderReport, row.takesReport);
    }
  }
}

TEST(RtspTaskScheduler, DelayedTasksRunInOrderAndCanBeCancelled) {
  BasicTaskScheduler s;
  std::vector<int> order;
  s.ScheduleDelayedTask(30000, [&] { order.push_back(3); });
  auto t = s.ScheduleDelayedTask(10000, [&] { order.push_back(99); });
  s.ScheduleDelayedTask(20000, [&] { order.push_back(2); });
  // A negative delay runs first, ahead of every positive one.
  s.ScheduleDelayedTask(-5, [&] { order.push_back(1); });
  s.UnscheduleDelayedTask(t);
  // UnscheduleDelayedTask clears the caller's handle to 0, and the cancelled task never runs.
  EXPECT_EQ(t, 0u);
  for (int i = 0; i < 200 && order.size() < 3; ++i) s.SingleStep(100000);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RtspTaskScheduler, TriggerFromAnotherThreadRunsOnTheSchedulerThread) {
  BasicTaskScheduler s;
  ASSERT_TRUE(s.Ok());
  std::atomic<int> runs{0};
  std::thread::id ranOn;
  auto id = s.CreateEventTrigger([&] {
    ranOn = std::this_thread::get_id();
    ++runs;
  });
  ASSERT_NE(id, 0u);
  std::thread other([&] {
    // Five triggers made before the scheduler wakes run the handler only once.
    for (int i = 0; i < 5; ++i) s.TriggerEvent(id);  // folded into one run
  });
  other.join();
  s.SingleStep(5000000);  // a wake-up ends the wait long before this
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  s.DeleteEventTrigger(id);
  // Once the trigger is deleted, triggering its old id runs nothing.
  s.TriggerEvent(id);
  s.SingleStep(0);
  EXPECT_EQ(runs.load(), 1);
}

// A packet that aggregates every slice of a picture carries one marker, and it belongs to the
// picture's last unit; so does the marker of a fragmented unit's last fragment.
TEST(RtspRtpSource, MarkerGoesToTheLastUnitOfAPacketOnly) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, bool>> packets;  // payload, marker
    std::vector<std::pair<std::string, bool>> units;    // unit, marker
  };
  // One type byte, then four units each behind a two-byte length. Those units are exactly the ones
  // the rows expect to come out.
  const std::string stapA = std::string("\x18", 1) + std::string("\x00\x02\x67\x01", 4) +
                            std::string("\x00\x02\x68\x02", 4) + std::string("\x00\x03\x65\x03\x04", 5) +
                            std::string("\x00\x02\x65\x05", 4);
  const std::vector<Row> rows = {
      {"aggregated picture with marker",
       {{stapA, true}},
       {{"\x67\x01", false}, {"\x68\x02", false}, {"\x65\x03\x04", false}, {"\x65\x05", true}}},
      {"aggregated units without marker", {{stapA, false}},
       {{"\x67\x01", false}, {"\x68\x02", false}, {"\x65\x03\x04", false}, {"\x65\x05", false}}},
      {"single units",
       {{"\x41\x0a", false}, {"\x41\x0b", true}},
       {{"\x41\x0a", false}, {"\x41\x0b", true}}},
      {"fragments: the unit takes the last fragment's marker",
       {{"\x7c\x85\x01", false}, {"\x7c\x05\x02", false}, {"\x7c\x45\x03", true}},
       {{"\x65\x01\x02\x03", true}}},
      {"a fragmented unit that does not end the picture",
       {{"\x7c\x85\x01", false}, {"\x7c\x45\x02", false}, {"\x41\x09", true}},
       {{"\x65\x01\x02", false}, {"\x41\x09", true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BasicTaskScheduler sched;
    SdpMedia media;
    media.codecName = "H264";
    media.clockRate = 90000;
    RTPSource src(sched, media);
    uint8_t buf[64];
    std::vector<std::pair<std::string, bool>> got;
    src.SetFrameSink(buf, sizeof buf, [&](const FrameInfo& f) {
      got.emplace_back(std::string(reinterpret_cast<char*>(buf), f.size), f.marker);
    });
    // Each packet takes the next sequence number starting at 7, and all of them share timestamp
    // 3000, so they form one picture.
    uint16_t seq = 7;
    for (const auto& p : row.packets) {
      std::vector<uint8_t> pkt = Rtp(seq++, 3000, p.first, p.second);
      src.HandlePacket(pkt.data(), pkt.size());
    }
    EXPECT_EQ(got, row.units);
  }
}

// Packets without payload carry nothing to depacketise. Whether a server sends one ahead of each
// real packet under the same number, after it, or as a keep-alive with a number of its own, the
// real packets all come out at once, in order, and a unit fragmented across them is whole (no
// loss is signalled in its middle).
TEST(RtspRtpSource, EmptyPayloadsTakeNoNumberAndLoseNothing) {
  struct Row {
    const char* name;
    std::vector<std::pair<uint16_t, std::string>> packets;  // sequence number, payload
  };
  const std::string start("\x7c\x85\x01", 3), middle("\x7c\x05\x02", 3), end("\x7c\x45\x03", 3);
  const std::vector<Row> rows = {
      {"ahead of each real packet, same number", {{7, ""}, {7, start}, {8, ""}, {8, middle}, {9, ""}, {9, end}}},
      {"after each real packet, same number", {{7, start}, {7, ""}, {8, middle}, {8, ""}, {9, end}, {9, ""}}},
      {"keep-alives with numbers of their own", {{7, start}, {8, ""}, {9, middle}, {10, ""}, {11, ""}, {12, end}}},
      {"the number a reordered packet waits for", {{7, start}, {9, middle}, {8, ""}, {10, end}}},
      {"a number far off", {{7, start}, {20000, ""}, {8, middle}, {9, end}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f("H264");
    // Only the end fragment carries the marker.
    for (const auto& p : row.packets) f.Feed(Rtp(p.first, 3000, p.second, p.second == end));
    // SSRC 0x66 reuses number 9. That packet must neither disturb the 0x55 stream nor take its
    // place as the sender.
    f.Feed(Rtp(9, 3000, "", false, 0x66));  // another sender's empty packet
    // A single unit with the next number and a new timestamp follows. Both frames have to come
    // out, with no drop counted.
    f.Feed(Rtp(static_cast<uint16_t>(row.packets.back().first + 1), 6000, "\x41\x09", true));
    EXPECT_EQ(f.frames, (std::vector<std::string>{"\x65\x01\x02\x03", "\x41\x09"}));
    EXPECT_EQ(f.src->DroppedFrames(), 0u);
    EXPECT_EQ(f.src->SenderSsrc(), 0x55u);
  }
}
