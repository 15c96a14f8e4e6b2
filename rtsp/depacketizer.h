// Turning RTP payloads into frames: H.264 NAL units (RFC 6184), AAC access units (RFC 3640,
// AAC-hbr) and, for any other codec, each payload as it is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvrtsp {

struct SdpMedia;

// The largest frame a depacketiser assembles (unless told a smaller limit); anything larger is
// dropped.
constexpr size_t kMaxAssembledFrame = 4 * 1024 * 1024;
// An ADTS header holds the frame length in 13 bits, and the 7 header bytes count.
constexpr size_t kMaxAacFrame = 8191 - 7;

class Depacketizer {
 public:
  struct Frame {
    const uint8_t* data;
    size_t size;
  };
  // The frames completed by one packet, in order. They point into the packet or into the
  // depacketiser and stay valid until the next Push.
  using FrameOut = std::vector<Frame>;
  virtual ~Depacketizer() = default;
  // One packet's payload, in sequence order. `afterLoss` tells that packets were lost just
  // before this one, so any frame being assembled is incomplete.
  virtual void Push(const uint8_t* payload, size_t size, bool marker, bool afterLoss,
                    FrameOut* out) = 0;
  // Frames dropped because they were incomplete, malformed or too large.
  uint64_t Dropped() const { return dropped_; }
  // Timestamp units between consecutive frames of one packet (0: they share the packet's time).
  virtual uint32_t FrameSpacing() const { return 0; }
  // A smaller limit for frames assembled from several packets (at most kMaxAssembledFrame): a
  // unit that would grow past it is dropped at once, so a sender whose unit never ends holds
  // no more than this.
  void SetMaxFrame(size_t bytes) { maxFrame_ = bytes < kMaxAssembledFrame ? bytes : kMaxAssembledFrame; }
  // Bytes held for a frame that is not complete yet.
  virtual size_t Pending() const { return 0; }

 protected:
  void Drop(const char* what);
  uint64_t dropped_ = 0;
  size_t maxFrame_ = kMaxAssembledFrame;
};

// NAL units without start code; STAP-A is split, FU-A reassembled (a missing fragment drops
// the whole NAL unit).
class H264Depacketizer : public Depacketizer {
 public:
  void Push(const uint8_t* payload, size_t size, bool marker, bool afterLoss,
            FrameOut* out) override;
  size_t Pending() const override { return inFu_ ? fu_.size() : 0; }

 private:
  std::vector<uint8_t> fu_, done_;
  bool inFu_ = false;
};

// RFC 3640 with AU headers of `sizeLength` + `indexLength` (first) / `indexDeltaLength` (others)
// bits. With sizeLength 0 there are no AU headers and the payload is one access unit. An access
// unit larger than its packet is reassembled from the following packets.
class AacDepacketizer : public Depacketizer {
 public:
  // `samplesPerFrame`: the access units' duration (1024 for AAC-LC).
  AacDepacketizer(unsigned sizeLength, unsigned indexLength, unsigned indexDeltaLength,
                  uint32_t samplesPerFrame = 1024)
      : sizeLength_(sizeLength), indexLength_(indexLength), indexDeltaLength_(indexDeltaLength),
        samplesPerFrame_(samplesPerFrame) {}
  void Push(const uint8_t* payload, size_t size, bool marker, bool afterLoss,
            FrameOut* out) override;
  uint32_t FrameSpacing() const override { return samplesPerFrame_; }
  size_t Pending() const override { return frag_.size(); }

 private:
  void Emit(const uint8_t* data, size_t size, FrameOut* out);
  unsigned sizeLength_, indexLength_, indexDeltaLength_;
  uint32_t samplesPerFrame_;
  std::vector<uint8_t> frag_, done_;
  size_t fragExpected_ = 0;
};

// Each payload is one frame.
class PassThroughDepacketizer : public Depacketizer {
 public:
  void Push(const uint8_t* payload, size_t size, bool marker, bool afterLoss,
            FrameOut* out) override;
};

// By codec name: "H264", "MPEG4-GENERIC" (AU header sizes from the fmtp), else pass-through.
std::unique_ptr<Depacketizer> CreateDepacketizer(const SdpMedia& media);

}  // namespace zvrtsp
