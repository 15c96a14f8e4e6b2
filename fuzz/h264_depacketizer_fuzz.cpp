// H.264 payloads (RFC 6184): the input is a series of packets.
#include "packet_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvrtsp::H264Depacketizer dep;
  FeedPackets(dep, data, size);
  return 0;
}
