// The bytes that carry one window message between two processes of the same user, over one
// connection to the receiving process's local socket:
//
//   sender -> receiver   a 64-byte header, then the copied bytes of a WM_COPYDATA (dataLen)
//   receiver -> sender   a 16-byte reply: the procedure's result, and whether it was delivered
//
// Header (little-endian):
//   0 magic "VZM2"   4 kind            8 window handle (int64)   16 message
//   20 flags         24 wParam (u64)   32 lParam (i64)           40 copy tag (dwData, u64)
//   48 dataLen       52 reserved (0)   56 deadline: the sender's monotonic ms after which it no
//                                         longer waits (0 = none)
//
// FrameReader checks what a message from another process may be: a known kind, handles in the
// positive 32-bit range, copied bytes exactly when the message is a sent WM_COPYDATA, and at most
// kMaxCopyBytes of them. It never reads past the frame, and it keeps no more than the header
// promised.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace msgframe {

enum Kind : uint32_t { kPost = 1, kSend = 2, kIsWindow = 3 };

constexpr uint32_t kMagic = 0x324D5A56;  // "VZM2"
constexpr uint32_t kFlagCopy = 1;        // copied bytes follow the header
constexpr size_t kHeaderSize = 64;
constexpr size_t kReplySize = 16;
// The largest WM_COPYDATA that may cross a process.
constexpr uint32_t kMaxCopyBytes = 16u << 20;

struct Frame {
  uint32_t kind = 0;
  HWND hwnd = 0;
  UINT msg = 0;
  bool hasCopy = false;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint64_t copyTag = 0;
  uint32_t dataLen = 0;
  uint64_t deadline = 0;
  std::vector<uint8_t> data;  // the copied bytes, once FrameReader has the whole frame
};

// The header of `f`; the copied bytes, when there are any, follow it.
std::vector<uint8_t> EncodeHeader(const Frame& f);
// False when the bytes are not a header this layer accepts from another process.
bool DecodeHeader(const uint8_t* bytes, Frame* f);

std::vector<uint8_t> EncodeReply(LRESULT result, bool ok);
void DecodeReply(const uint8_t* bytes, LRESULT* result, bool* ok);

// Reads one frame from bytes that arrive in pieces:
//   FrameReader r;
//   for (;;) { n = recv(fd, buf, r.Wanted()); status = r.Feed(buf, n); ... }
// Feed reports HeaderDone once, when the header is in and copied bytes are still to come, so the
// caller can decide whether to take them; More while bytes are missing; Complete or Bad at the end.
class FrameReader {
 public:
  enum class Status { More, HeaderDone, Complete, Bad };

  // Bytes still needed for the header or the copied data; 0 when complete or bad.
  size_t Wanted() const;
  // Takes up to Wanted() bytes; more, or anything after the end, is an error.
  Status Feed(const uint8_t* bytes, size_t n);
  const Frame& frame() const { return frame_; }
  Frame& frame() { return frame_; }

 private:
  enum class Phase { Header, Data, Done, Failed };
  Phase phase_ = Phase::Header;
  uint8_t header_[kHeaderSize] = {};
  size_t headerHave_ = 0;
  Frame frame_;
};

}  // namespace msgframe
