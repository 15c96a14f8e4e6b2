// AAC payloads (RFC 3640): [sizelength] [indexlength] [indexdeltalength], then packets.
#include "packet_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  zvrtsp::AacDepacketizer dep(data[0] % 33, data[1] % 33, data[2] % 33);
  FeedPackets(dep, data + 3, size - 3, zvrtsp::kMaxAacFrame);
  return 0;
}
