// Feeds a depacketiser a series of packets, each written in the input as
// [flags: bit0 marker, bit1 after loss] [length: 2 bytes] [payload], and touches every frame out.
// What the depacketiser holds of an unfinished frame never exceeds `heldLimit`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtsp/depacketizer.h"

inline void FeedPackets(zvrtsp::Depacketizer& dep, const uint8_t* data, size_t size, size_t heldLimit) {
  size_t pos = 0;
  while (pos + 3 <= size) {
    uint8_t flags = data[pos];
    size_t len = (static_cast<size_t>(data[pos + 1]) << 8) | data[pos + 2];
    pos += 3;
    if (len > size - pos) len = size - pos;
    // A copy of exactly the payload, so that any read past it is caught.
    std::vector<uint8_t> payload(data + pos, data + pos + len);
    pos += len;
    zvrtsp::Depacketizer::FrameOut out;
    dep.Push(payload.data(), payload.size(), flags & 1, flags & 2, &out);
    for (const auto& f : out)
      if (f.size > 0) (void)f.data[f.size - 1];
    if (dep.Pending() > heldLimit) abort();
  }
}
