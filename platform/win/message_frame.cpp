/*
 * Turns one cross-process window message into bytes and back: a 64-byte little-endian header,
 * optional copied data, and a 16-byte reply. DecodeHeader rejects any header that the receiving
 * side must not act on. FrameReader collects the header first and decodes it once all 64 bytes are
 * in. It then collects exactly dataLen more bytes, so the caller sees the announced size before
 * any data is stored.
 */
#include "platform/win/message_frame.h"

#include <algorithm>
#include <cstring>

#include "platform/win/messages.h"

namespace msgframe {

namespace {

// Writes the least significant byte first, so 0x01020304 becomes 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  // Walks from byte 3 down, shifting left each time, so 04 03 02 01 reads back as 0x01020304.
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::vector<uint8_t> EncodeHeader(const Frame& f) {
  std::vector<uint8_t> b(kHeaderSize, 0);
  Put32(&b[0], kMagic);
  Put32(&b[4], f.kind);
  // The handle goes through int64 so a negative value keeps its sign on the wire.
  Put64(&b[8], static_cast<uint64_t>(static_cast<int64_t>(f.hwnd)));
  Put32(&b[16], f.msg);
  Put32(&b[20], f.hasCopy ? kFlagCopy : 0);
  Put64(&b[24], static_cast<uint64_t>(f.wParam));
  Put64(&b[32], static_cast<uint64_t>(static_cast<int64_t>(f.lParam)));
  Put64(&b[40], f.copyTag);
  Put32(&b[48], f.dataLen);
  Put64(&b[56], f.deadline);
  return b;
}

// Every field is stored in `f` before the checks run, so `f` is filled in even when the result is
// false.
bool DecodeHeader(const uint8_t* b, Frame* f) {
  if (Get32(&b[0]) != kMagic) return false;
  f->kind = Get32(&b[4]);
  int64_t hwnd = static_cast<int64_t>(Get64(&b[8]));
  f->msg = Get32(&b[16]);
  uint32_t flags = Get32(&b[20]);
  f->wParam = static_cast<WPARAM>(Get64(&b[24]));
  f->lParam = static_cast<LPARAM>(static_cast<int64_t>(Get64(&b[32])));
  f->copyTag = Get64(&b[40]);
  f->dataLen = Get32(&b[48]);
  uint32_t reserved = Get32(&b[52]);
  f->deadline = Get64(&b[56]);
  f->hasCopy = (flags & kFlagCopy) != 0;
  f->hwnd = static_cast<HWND>(hwnd);
  if (f->kind != kPost && f->kind != kSend && f->kind != kIsWindow) return false;
  if ((flags & ~kFlagCopy) != 0 || reserved != 0) return false;
  // Handles must lie in 1..0x7FFFFFFF, the range that the sender's link files can name.
  if (hwnd <= 0 || hwnd > 0x7FFFFFFF) return false;
  // Copied bytes belong to a sent WM_COPYDATA and to nothing else; a WM_COPYDATA without them
  // would leave the sender's raw lParam where the receiver expects its descriptor.
  bool copyMessage = f->msg == WM_COPYDATA && f->kind != kIsWindow;
  // For kIsWindow, copyMessage is false even when msg is WM_COPYDATA, so such a frame must carry
  // no copied bytes.
  if (f->hasCopy != copyMessage) return false;
  if (copyMessage && f->kind != kSend) return false;
  if (!f->hasCopy && f->dataLen != 0) return false;
  if (f->dataLen > kMaxCopyBytes) return false;
  return true;
}

std::vector<uint8_t> EncodeReply(LRESULT result, bool ok) {
  std::vector<uint8_t> b(kReplySize, 0);
  Put64(&b[0], static_cast<uint64_t>(static_cast<int64_t>(result)));
  Put32(&b[8], ok ? 1 : 0);
  return b;
}

void DecodeReply(const uint8_t* b, LRESULT* result, bool* ok) {
  *result = static_cast<LRESULT>(static_cast<int64_t>(Get64(&b[0])));
  *ok = Get32(&b[8]) == 1;
}

// For example, after 10 header bytes this returns 54; in the Data phase it returns dataLen minus
// the bytes held.
size_t FrameReader::Wanted() const {
  switch (phase_) {
    case Phase::Header:
      return kHeaderSize - headerHave_;
    case Phase::Data:
      return frame_.dataLen - frame_.data.size();
    default:
      return 0;
  }
}

FrameReader::Status FrameReader::Feed(const uint8_t* bytes, size_t n) {
  // A chunk longer than Wanted() would run past the frame, so it fails the reader for good.
  if (phase_ == Phase::Done || phase_ == Phase::Failed || n > Wanted()) {
    phase_ = Phase::Failed;
    return Status::Bad;
  }
  if (phase_ == Phase::Header) {
    memcpy(header_ + headerHave_, bytes, n);
    headerHave_ += n;
    if (headerHave_ < kHeaderSize) return Status::More;
    if (!DecodeHeader(header_, &frame_)) {
      phase_ = Phase::Failed;
      return Status::Bad;
    }
    // A header with dataLen 0 skips HeaderDone and completes at once.
    phase_ = frame_.dataLen > 0 ? Phase::Data : Phase::Done;
    return phase_ == Phase::Data ? Status::HeaderDone : Status::Complete;
  }
  // Room for the whole data is taken with its first bytes, once the caller has accepted the size
  // the header announced.
  if (frame_.data.empty()) frame_.data.reserve(frame_.dataLen);
  frame_.data.insert(frame_.data.end(), bytes, bytes + n);
  // The frame counts as done only when data holds exactly dataLen bytes, which the Wanted() check
  // guarantees.
  if (frame_.data.size() < frame_.dataLen) return Status::More;
  phase_ = Phase::Done;
  return Status::Complete;
}

}  // namespace msgframe
