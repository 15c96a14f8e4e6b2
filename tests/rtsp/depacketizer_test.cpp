/*
 * Tests for the RTP payload depacketizers. Each test builds payloads by hand: single NAL units,
 * FU-A fragments, STAP-A aggregates and RFC 3640 AAC packets. Depack pushes them one packet at a
 * time, with marker and after-loss flags, and collects every frame that comes out. The checks
 * cover reassembly, loss handling through Dropped, the frame limit through Pending, malformed
 * input, and CreateDepacketizer choosing a depacketizer by the SDP codec.
 */
#include "rtsp/depacketizer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rtsp/sdp.h"

using namespace zvrtsp;
using Bytes = std::vector<uint8_t>;

namespace {

// One RTP payload as Push receives it: marker is the RTP marker bit, and afterLoss says a sequence
// gap came just before this packet.
struct Pkt {
  Bytes payload;
  bool marker;
  bool afterLoss;
};

std::vector<Bytes> Depack(Depacketizer& d, const std::vector<Pkt>& pkts) {
  std::vector<Bytes> frames;
  for (const Pkt& p : pkts) {
    Depacketizer::FrameOut out;
    d.Push(p.payload.data(), p.payload.size(), p.marker, p.afterLoss, &out);
    // Each emitted frame is copied into its own vector, so the result never depends on how long
    // the pointers in out stay valid.
    for (auto& f : out) frames.emplace_back(f.data, f.data + f.size);
  }
  return frames;
}

// An IDR slice NAL (type 5, nri 3) of n bytes.
Bytes Nal(size_t n, uint8_t header = 0x65) {
  Bytes b(n);
  b[0] = header;
  // Position-dependent filler (i * 7, wrapping at 256) makes misplaced or missing bytes show up in
  // the comparison.
  for (size_t i = 1; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

// FU-A pieces of a NAL: start/middle.../end, each carrying `chunk` bytes of the body.
std::vector<Bytes> FuA(const Bytes& nal, size_t chunk) {
  std::vector<Bytes> out;
  // The indicator keeps the F and NRI bits of the NAL header and sets type 28 (FU-A); for header
  // 0x65 that gives 0x60 | 28 = 0x7C.
  uint8_t indicator = (nal[0] & 0xE0) | 28;
  // The NAL header byte itself is not carried, so the body starts at index 1; for 3001 bytes in
  // chunks of 1000 the pieces start at 1, 1001 and 2001, which makes three pieces.
  for (size_t pos = 1; pos < nal.size(); pos += chunk) {
    size_t n = std::min(chunk, nal.size() - pos);
    // The FU header carries the original NAL type in its low five bits, 0x80 marks the first piece
    // and 0x40 the last.
    uint8_t fu = nal[0] & 0x1F;
    if (pos == 1) fu |= 0x80;
    if (pos + n == nal.size()) fu |= 0x40;
    Bytes p{indicator, fu};
    p.insert(p.end(), nal.begin() + pos, nal.begin() + pos + n);
    out.push_back(p);
  }
  return out;
}

}  // namespace

TEST(RtspH264Depacketizer, SingleNalUnitIsPassedOn) {
  H264Depacketizer d;
  Bytes sps = Nal(12, 0x67);
  auto frames = Depack(d, {{sps, false, false}});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], sps);
}

TEST(RtspH264Depacketizer, FuAReassemblesTheWholeNal) {
  H264Depacketizer d;
  Bytes nal = Nal(3001);
  auto pieces = FuA(nal, 1000);
  ASSERT_EQ(pieces.size(), 3u);
  // Only the last piece carries the marker, as at the end of an access unit.
  auto frames = Depack(d, {{pieces[0], false, false}, {pieces[1], false, false}, {pieces[2], true, false}});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], nal);
  EXPECT_EQ(d.Dropped(), 0u);
}

TEST(RtspH264Depacketizer, MissingMiddleFragmentDropsTheNal) {
  H264Depacketizer d;
  Bytes nal = Nal(3001), next = Nal(50, 0x41);
  auto pieces = FuA(nal, 1000);
  // The middle piece never arrives: the end follows a loss.
  auto frames = Depack(d, {{pieces[0], false, false}, {pieces[2], true, true}, {next, true, false}});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], next);
  // The unfinished NAL counts as one drop, and the packet after it is still delivered.
  EXPECT_EQ(d.Dropped(), 1u);
}

TEST(RtspH264Depacketizer, FuAWithoutStartIsIgnored) {
  H264Depacketizer d;
  auto pieces = FuA(Nal(2001), 1000);
  // With no start piece there is nothing to append to, so the continuation yields no frame.
  auto frames = Depack(d, {{pieces[1], true, true}});
  EXPECT_TRUE(frames.empty());
}

// A sender whose fragmented unit never ends (no end bit, for ever): what is held stays within the
// frame limit; the unit is dropped once, the rest of it is ignored and the next unit comes through.
TEST(RtspH264Depacketizer, AFragmentedUnitThatNeverEndsHoldsAtMostTheFrameLimit) {
  constexpr size_t kLimit = 64 * 1024;
  H264Depacketizer d;
  d.SetMaxFrame(kLimit);
  Bytes piece{0x7C, 0x85};  // FU-A start of an IDR slice
  // Each piece carries 1400 body bytes; 500 pieces total 700,000 bytes against a limit of 65,536.
  piece.resize(1402, 0x11);
  Depacketizer::FrameOut out;
  size_t mostHeld = 0;
  for (int i = 0; i < 500; ++i) {  // about ten times the limit
    d.Push(piece.data(), piece.size(), false, false, &out);
    mostHeld = std::max(mostHeld, d.Pending());
    piece[1] = 0x05;  // the following pieces: neither start nor end
  }
  EXPECT_TRUE(out.empty());
  EXPECT_LE(mostHeld, kLimit);
  // Once the unit is dropped its bytes are released, and the start-less pieces after it are not
  // buffered.
  EXPECT_EQ(d.Pending(), 0u);
  EXPECT_EQ(d.Dropped(), 1u);
  Bytes next = Nal(50, 0x41);
  EXPECT_EQ(Depack(d, {{next, true, false}}), std::vector<Bytes>{next});
}

TEST(RtspH264Depacketizer, StapAGivesItsNalUnits) {
  H264Depacketizer d;
  Bytes sps = Nal(10, 0x67), pps = Nal(4, 0x68), sei = Nal(7, 0x06);
  // 0x78 is NRI 3 with type 24 (STAP-A); each NAL that follows is preceded by its size as a 16-bit
  // big-endian number.
  Bytes stap{0x78};
  for (const Bytes* n : {&sps, &pps, &sei}) {
    stap.push_back(static_cast<uint8_t>(n->size() >> 8));
    stap.push_back(static_cast<uint8_t>(n->size()));
    stap.insert(stap.end(), n->begin(), n->end());
  }
  auto frames = Depack(d, {{stap, false, false}});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], sps);
  EXPECT_EQ(frames[1], pps);
  EXPECT_EQ(frames[2], sei);
}

TEST(RtspH264Depacketizer, MalformedPacketsGiveNothingWrong) {
  struct Case {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"empty", {}},
      {"STAP-A size past the end", {0x78, 0x00, 0x09, 0x67, 0x01}},
      {"FU-A header only", {0x7C}},
      {"unsupported type", {0x1F, 1, 2, 3}},
  };
  // A fresh depacketizer for each case keeps leftover state from one case out of the next; for
  // example, the STAP-A case announces 9 bytes where only 2 follow.
  for (const Case& c : cases) {
    H264Depacketizer d;
    auto frames = Depack(d, {{c.payload, true, false}});
    EXPECT_TRUE(frames.empty()) << c.name;
  }
}

namespace {
// RFC 3640 AAC-hbr packet with 13-bit sizes and 3-bit indexes.
Bytes AacPacket(const std::vector<Bytes>& aus) {
  Bytes p;
  // AU-headers-length is given in bits: 16 per header (13 size bits plus 3 index bits), so two
  // units give 32 = 0x0020.
  uint16_t bits = static_cast<uint16_t>(16 * aus.size());
  p.push_back(static_cast<uint8_t>(bits >> 8));
  p.push_back(static_cast<uint8_t>(bits));
  for (const Bytes& au : aus) {
    // The size sits in the top 13 bits with the index left at zero; 300 bytes become 2400 =
    // 0x0960.
    uint16_t h = static_cast<uint16_t>(au.size() << 3);
    p.push_back(static_cast<uint8_t>(h >> 8));
    p.push_back(static_cast<uint8_t>(h));
  }
  for (const Bytes& au : aus) p.insert(p.end(), au.begin(), au.end());
  return p;
}
}  // namespace

TEST(RtspAacDepacketizer, PacketWithTwoAccessUnitsGivesTwoFrames) {
  // The arguments 13, 3, 3 match the header layout AacPacket writes, the same values the fmtp line
  // carries in the last test.
  AacDepacketizer d(13, 3, 3);
  Bytes a(300, 0x11), b(271, 0x22);
  auto frames = Depack(d, {{AacPacket({a, b}), true, false}});
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], a);
  EXPECT_EQ(frames[1], b);
}

TEST(RtspAacDepacketizer, FragmentedAccessUnitIsReassembled) {
  AacDepacketizer d(13, 3, 3);
  Bytes au(2500);
  for (size_t i = 0; i < au.size(); ++i) au[i] = static_cast<uint8_t>(i);
  auto piece = [&](size_t from, size_t n) {
    // Every piece has one 16-bit AU header giving the full 2500 bytes (20000 = 0x4E20) while
    // carrying only part of the unit; the marker on the last piece completes it.
    Bytes p{0x00, 0x10, static_cast<uint8_t>((au.size() << 3) >> 8), static_cast<uint8_t>(au.size() << 3)};
    p.insert(p.end(), au.begin() + from, au.begin() + from + n);
    return p;
  };
  auto frames = Depack(d, {{piece(0, 1200), false, false}, {piece(1200, 1300), true, false}});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], au);
  // With the second piece lost, nothing comes out.
  AacDepacketizer d2(13, 3, 3);
  Bytes other(100, 5);
  // The second packet follows a loss, so the 1200 partial bytes are discarded and only the
  // complete 100-byte unit comes out.
  frames = Depack(d2, {{piece(0, 1200), false, false}, {AacPacket({other}), true, true}});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], other);
}

TEST(RtspAacDepacketizer, BadAndOversizedUnitsAreDropped) {
  struct Case {
    const char* name;
    Bytes payload;
    bool marker;
  } cases[] = {
      {"short", {0x00}, true},
      {"headers past the end", {0x01, 0x00, 0x00}, true},
      {"unit past the end", {0x00, 0x10, 0x00, 0x50, 1, 2, 3}, true},
      // 8185 bytes cannot be described by a 13-bit ADTS length once the header counts.
      {"too long for ADTS", AacPacket({Bytes(8185, 1)}), true},
  };
  // Every case must give no frame and count exactly one drop; "unit past the end" announces 0x0050
  // >> 3 = 10 bytes where 3 follow, and "headers past the end" announces 256 header bits with none
  // present.
  for (const Case& c : cases) {
    AacDepacketizer d(13, 3, 3);
    EXPECT_TRUE(Depack(d, {{c.payload, c.marker, false}}).empty()) << c.name;
    EXPECT_EQ(d.Dropped(), 1u) << c.name;
  }
}

TEST(RtspCreateDepacketizer, PicksByCodecAndTakesAuHeaderSizesFromFmtp) {
  SdpDescription sdp;
  std::string err;
  ASSERT_TRUE(ParseSdp("v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/48000/2\r\n"
                       "a=fmtp:97 streamtype=5;mode=AAC-hbr;SizeLength=13;indexlength=3;indexdeltalength=3\r\n",
                       &sdp, &err));
  // rtpmap mpeg4-generic with the fmtp header lengths must yield an AAC depacketizer that splits
  // the two-unit packet.
  auto d = CreateDepacketizer(sdp.media[0]);
  ASSERT_NE(dynamic_cast<AacDepacketizer*>(d.get()), nullptr);
  Bytes a(20, 1), b(30, 2);
  auto frames = Depack(*d, {{AacPacket({a, b}), true, false}});
  EXPECT_EQ(frames.size(), 2u);

  SdpMedia other;
  other.codecName = "ZVCMD";
  // For codec ZVCMD the whole payload comes out unchanged as one frame, even though its first
  // bytes would read as an AAC header.
  auto p = CreateDepacketizer(other);
  Bytes payload{0, 0x10, 0, 0, 'C', 'M', 'D', 1, 5};
  frames = Depack(*p, {{payload, true, false}});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], payload);
}
