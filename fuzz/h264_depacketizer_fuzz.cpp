// H.264 payloads (RFC 6184): the input is a series of packets.
#include "packet_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small frame limit, so that units which outgrow it are common.
  constexpr size_t kMaxFrame = 4096;
  zvrtsp::H264Depacketizer dep;
  dep.SetMaxFrame(kMaxFrame);
  FeedPackets(dep, data, size, kMaxFrame);
  return 0;
}
