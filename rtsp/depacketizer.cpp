/*
 * Turns RTP payloads into frames, one class per codec. Push appends frames to out that point
 * either into the caller's payload or into done_, which holds the last reassembled unit; this is
 * why frames stay valid only until the next Push. Partial units live in fu_ or frag_. Loss, a
 * malformed packet or an oversize unit clears them and counts one drop through Drop.
 * CreateDepacketizer picks the class from the SDP codec name and its fmtp AU header sizes.
 */
#include "rtsp/depacketizer.h"

#include "rtsp/log.h"
#include "rtsp/sdp.h"
#include "rtsp/text_util.h"

namespace zvrtsp {

// Counts and logs each discarded frame; the reason text is only logged.
void Depacketizer::Drop(const char* what) {
  ++dropped_;
  Log(kLogWarning, "rtp: dropped a frame: %s", what);
}

void H264Depacketizer::Push(const uint8_t* p, size_t size, bool marker, bool afterLoss,
                            FrameOut* out) {
  // Loss in the middle of a fragmented unit leaves a gap, so the partial unit is discarded before
  // this packet is examined.
  if (afterLoss && inFu_) {
    Drop("H.264 fragment lost");
    inFu_ = false;
    fu_.clear();
  }
  if (size < 1) return;
  unsigned type = p[0] & 0x1F;
  // Types 1 to 23 are a whole NAL unit: the payload is handed out as it is, header included.
  if (type >= 1 && type <= 23) {
    if (inFu_) {  // a fragmented unit that never ended
      Drop("H.264 fragmented unit without end");
      inFu_ = false;
      fu_.clear();
    }
    out->push_back(Frame{p, size});
    return;
  }
  if (type == 24) {  // STAP-A: [hdr] { size16, NAL }*
    size_t pos = 1;
    // Each unit is a 16-bit big-endian length followed by that many bytes. A single trailing byte
    // is ignored, and a length past the end stops the packet while keeping the units already
    // emitted.
    while (pos + 2 <= size) {
      size_t n = (static_cast<size_t>(p[pos]) << 8) | p[pos + 1];
      pos += 2;
      if (n == 0) continue;
      if (n > size - pos) {
        Drop("H.264 STAP-A unit past the packet");
        return;
      }
      out->push_back(Frame{p + pos, n});
      pos += n;
    }
    return;
  }
  if (type == 28) {  // FU-A: [indicator] [S E R type] data
    if (size < 2) {
      Drop("H.264 FU-A too short");
      return;
    }
    bool start = (p[1] & 0x80) != 0, end = (p[1] & 0x40) != 0;
    if (start) {
      if (inFu_) Drop("H.264 fragmented unit without end");
      fu_.clear();
      // Rebuilds the NAL header from the indicator's top three bits and the FU header's type:
      // indicator 0x7C with FU header 0x85 gives 0x65.
      fu_.push_back(static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
      inFu_ = true;
    } else if (!inFu_) {
      return;  // the rest of a unit whose start was lost (already counted)
    }
    // Checked before the append, so fu_ never grows past maxFrame_.
    if (fu_.size() + size - 2 > maxFrame_) {
      Drop("H.264 NAL unit too large");
      inFu_ = false;
      fu_.clear();
      return;
    }
    fu_.insert(fu_.end(), p + 2, p + size);
    if (end) {
      inFu_ = false;
      // Swapping into done_ keeps the emitted frame pointing at storage that is left alone while
      // fu_ collects the next unit.
      done_.swap(fu_);
      fu_.clear();
      out->push_back(Frame{done_.data(), done_.size()});
    }
    return;
  }
  // Any other type (0, 25 to 27, 29 to 31) counts as a drop.
  Drop("unsupported H.264 packetisation");
}

namespace {
// Reads bits MSB first from a bounded buffer.
struct BitReader {
  const uint8_t* p;
  size_t bits;
  size_t pos = 0;
  bool Read(unsigned n, uint32_t* v) {
    // pos never exceeds bits, so bits - pos cannot wrap; a read of 0 bits succeeds with 0.
    if (n > 32 || bits - pos < n) return false;
    uint32_t r = 0;
    // Bit pos sits in byte pos>>3, at bit 7-(pos&7) counted from the least significant.
    for (unsigned i = 0; i < n; ++i, ++pos) r = (r << 1) | ((p[pos >> 3] >> (7 - (pos & 7))) & 1);
    *v = r;
    return true;
  }
};
}  // namespace

void AacDepacketizer::Emit(const uint8_t* data, size_t size, FrameOut* out) {
  if (size > kMaxAacFrame) {
    Drop("AAC frame longer than an ADTS header can describe");
    return;
  }
  out->push_back(Frame{data, size});
}

void AacDepacketizer::Push(const uint8_t* p, size_t size, bool marker, bool afterLoss,
                           FrameOut* out) {
  if (afterLoss && fragExpected_ != 0) {
    Drop("AAC fragment lost");
    frag_.clear();
    fragExpected_ = 0;
  }
  // Without AU headers the whole payload is one access unit.
  if (sizeLength_ == 0) {
    if (size > 0) Emit(p, size, out);
    return;
  }
  if (size < 2) {
    Drop("AAC packet too short");
    return;
  }
  // The first 16 bits give the length of the AU-headers section in bits; it is rounded up to
  // bytes, and the access unit data follows it.
  size_t headerBits = (static_cast<size_t>(p[0]) << 8) | p[1];
  size_t headerBytes = (headerBits + 7) / 8;
  if (headerBytes > size - 2) {
    Drop("AAC AU headers past the packet");
    return;
  }
  const uint8_t* data = p + 2 + headerBytes;
  size_t dataLeft = size - 2 - headerBytes;

  BitReader br{p + 2, headerBits};
  std::vector<uint32_t> sizes;
  // E.g. sizeLength 13, indexLength 3, headerBits 32: two 16-bit headers give two sizes.
  // sizeLength_ is nonzero here, so each pass consumes bits, and a remainder too short for a
  // header ends the loop. At most 513 sizes are kept.
  while (br.bits - br.pos > 0) {
    uint32_t auSize, idx;
    unsigned idxBits = sizes.empty() ? indexLength_ : indexDeltaLength_;
    if (!br.Read(sizeLength_, &auSize) || !br.Read(idxBits, &idx)) break;  // padding bits
    sizes.push_back(auSize);
    if (sizes.size() > 512) break;
  }

  if (fragExpected_ != 0) {
    // A continuation: one AU header carrying the whole AU's size, the data is the next piece.
    if (sizes.size() != 1 || sizes[0] != fragExpected_ || frag_.size() + dataLeft > fragExpected_) {
      Drop("AAC fragment does not continue its access unit");
      frag_.clear();
      fragExpected_ = 0;
      return;
    }
    frag_.insert(frag_.end(), data, data + dataLeft);
    if (frag_.size() == fragExpected_) {
      done_.swap(frag_);
      frag_.clear();
      fragExpected_ = 0;
      Emit(done_.data(), done_.size(), out);
    } else if (marker) {
      Drop("AAC access unit ended early");
      frag_.clear();
      fragExpected_ = 0;
    }
    return;
  }

  // A single AU larger than its data, without the marker, is a first fragment. With the marker
  // set, it falls through and is dropped as past the packet.
  if (sizes.size() == 1 && sizes[0] > dataLeft && !marker) {
    // The first piece of a fragmented access unit.
    if (sizes[0] > kMaxAacFrame) {
      Drop("AAC frame longer than an ADTS header can describe");
      return;
    }
    frag_.assign(data, data + dataLeft);
    fragExpected_ = sizes[0];
    return;
  }
  // Several AUs lie back to back in header order; an AU past the end stops the packet while
  // keeping those emitted before it.
  for (uint32_t s : sizes) {
    if (s > dataLeft) {
      Drop("AAC access unit past the packet");
      return;
    }
    Emit(data, s, out);
    data += s;
    dataLeft -= s;
  }
}

void PassThroughDepacketizer::Push(const uint8_t* p, size_t size, bool marker, bool afterLoss,
                                   FrameOut* out) {
  out->push_back(Frame{p, size});
}

std::unique_ptr<Depacketizer> CreateDepacketizer(const SdpMedia& media) {
  if (media.codecName == "H264") return std::unique_ptr<Depacketizer>(new H264Depacketizer());
  if (media.codecName == "MPEG4-GENERIC") {
    unsigned sl = media.FmtpNumber("sizelength"), il = media.FmtpNumber("indexlength"),
             idl = media.FmtpNumber("indexdeltalength");
    // BitReader cannot read more than 32 bits, so values out of range replace all three with
    // 13/3/3.
    if (sl > 32 || il > 32 || idl > 32) {
      Log(kLogWarning, "rtp: AU header sizes %u/%u/%u out of range; taking 13/3/3", sl, il, idl);
      sl = 13;
      il = idl = 3;
    }
    uint32_t duration = media.FmtpNumber("constantduration");
    // Durations out of range fall back to 1024 samples per frame.
    if (duration == 0 || duration > 65536) duration = 1024;
    return std::unique_ptr<Depacketizer>(new AacDepacketizer(sl, il, idl, duration));
  }
  return std::unique_ptr<Depacketizer>(new PassThroughDepacketizer());
}

}  // namespace zvrtsp
