// Whole RTP and RTCP packets through reception: header checks, reordering, statistics,
// depacketising and sender reports. Input: packets as [kind: bit0 RTCP] [length: 2] [bytes].
#include <cstdint>
#include <vector>

#include "rtsp/rtcp.h"
#include "rtsp/rtp_source.h"
#include "rtsp/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The scheduler is static and shared by every input, while the source and RTCP instance are
  // built anew for each input.
  static zvrtsp::BasicTaskScheduler scheduler;
  if (size < 1) return 0;
  zvrtsp::SdpMedia media;
  // Bit 0 of the first byte picks the codec and bit 1 the clock rate: 0x03 gives H264 at 90000,
  // while 0x00 gives MPEG4-GENERIC at 48000 with the fmtp sizes below.
  media.codecName = (data[0] & 1) ? "H264" : "MPEG4-GENERIC";
  media.clockRate = (data[0] & 2) ? 90000 : 48000;
  if (!(data[0] & 1)) media.fmtp = {{"sizelength", "13"}, {"indexlength", "3"}, {"indexdeltalength", "3"}};
  zvrtsp::RTPSource source(scheduler, media);
  static uint8_t sink[4096];
  size_t frames = 0;
  // Only non-empty frames are counted.
  source.SetFrameSink(sink, sizeof sink, [&](const zvrtsp::FrameInfo& f) { frames += f.size > 0; });
  zvrtsp::RTCPInstance rtcp(scheduler, source, "fuzz", nullptr);
  size_t pos = 1;
  while (pos + 3 <= size) {
    uint8_t kind = data[pos];
    size_t len = (static_cast<size_t>(data[pos + 1]) << 8) | data[pos + 2];
    pos += 3;
    // The length is clipped to what remains: 0x0100 with 10 bytes left takes 10.
    if (len > size - pos) len = size - pos;
    // The exact-size copy makes any read past the packet show.
    std::vector<uint8_t> pkt(data + pos, data + pos + len);
    pos += len;
    if (kind & 1) rtcp.HandlePacket(pkt.data(), pkt.size());
    else source.HandlePacket(pkt.data(), pkt.size());
  }
  // The report is built after all packets, so it reads the statistics they left.
  std::vector<uint8_t> report = rtcp.BuildReport(true);
  (void)report;
  return 0;
}
