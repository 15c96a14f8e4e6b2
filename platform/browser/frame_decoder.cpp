#include "platform/browser/frame_decoder.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace browser {
namespace {
constexpr int kMaxPictureSide = 8192;

int Base64Digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + i];
  return v;
}

// A PNG whose chunks all lie inside the bytes, up to IEND; its size from IHDR. The image library
// reads on past the end as if more bytes came, so a chunk that claims more than is there would
// have it read (and check) gigabytes of nothing.
bool PngSize(const std::vector<uint8_t>& b, uint32_t* width, uint32_t* height) {
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 33 || memcmp(b.data(), kSignature, sizeof kSignature) != 0 || memcmp(&b[12], "IHDR", 4) != 0)
    return false;
  *width = BigEndian(b, 16, 4);
  *height = BigEndian(b, 20, 4);
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = BigEndian(b, at, 4);
    if (length > b.size() - at - 12) return false;
    if (memcmp(&b[at + 4], "IEND", 4) == 0) return true;
    at += 12 + length;
  }
  return false;
}

// A whole JPEG: its segments lie inside the bytes and its end marker (EOI) follows at least one
// scan; its size from the frame header. The image library takes a JPEG cut short as whole and
// makes up the missing part.
bool JpegSize(const std::vector<uint8_t>& b, uint32_t* width, uint32_t* height) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  bool frame = false, scan = false;
  for (size_t at = 2; at + 2 <= b.size();) {
    if (b[at] != 0xFF) return false;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9) return frame && scan;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length of their own
      at += 2;
      continue;
    }
    if (at + 4 > b.size()) return false;
    const uint32_t length = BigEndian(b, at + 2, 2);
    if (length < 2 || at + 2 + length > b.size()) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && !frame) {
      if (length < 7) return false;
      *height = BigEndian(b, at + 5, 2);
      *width = BigEndian(b, at + 7, 2);
      frame = true;
    }
    at += 2 + length;
    if (marker != 0xDA) continue;
    if (!frame) return false;
    scan = true;
    // The scan's coded data runs to the next marker; inside it 0xFF comes only as 0xFF 0x00 or
    // as a restart marker.
    for (;;) {
      const void* ff = memchr(b.data() + at, 0xFF, b.size() - at);
      if (!ff) return false;
      at = static_cast<size_t>(static_cast<const uint8_t*>(ff) - b.data());
      if (at + 1 >= b.size()) return false;
      const uint8_t next = b[at + 1];
      if (next != 0x00 && (next < 0xD0 || next > 0xD7)) break;
      at += 2;
    }
  }
  return false;
}

}  // namespace

bool DecodeBase64(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  out->reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    int d = Base64Digit(c);
    if (d < 0 || padding) return false;
    acc = (acc << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return padding <= 2 && bits < 6;
}

PaintFramePtr DecodePicture(const std::vector<uint8_t>& bytes, uint64_t receivedMs) {
  // The engine sends these two kinds only; the image library's other readers (SVG, XCF, TGA...)
  // never see the bytes. The size is checked before any pixel is decoded.
  uint32_t width = 0, height = 0;
  const bool png = PngSize(bytes, &width, &height);
  if (!png && !JpegSize(bytes, &width, &height)) return nullptr;
  if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return nullptr;
  SDL_Surface* loaded = png ? IMG_LoadPNG_RW(rw) : IMG_LoadJPG_RW(rw);
  SDL_RWclose(rw);
  if (!loaded) return nullptr;
  SDL_Surface* argb = nullptr;
  if (loaded->w > 0 && loaded->h > 0 && loaded->w <= kMaxPictureSide && loaded->h <= kMaxPictureSide)
    argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!argb) return nullptr;
  auto frame = std::make_shared<PaintFrame>();
  frame->width = argb->w;
  frame->height = argb->h;
  frame->receivedMs = receivedMs;
  frame->pixels.resize(static_cast<size_t>(argb->w) * argb->h);
  SDL_LockSurface(argb);
  for (int y = 0; y < argb->h; ++y)
    memcpy(frame->pixels.data() + static_cast<size_t>(y) * argb->w,
           static_cast<const uint8_t*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch,
           static_cast<size_t>(argb->w) * 4);
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
  return frame;
}

void FrameDecoder::Start(Sink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  sink_ = std::move(sink);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void FrameDecoder::Stop() {
  std::map<int, Waiting> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    dropped.swap(waiting_);
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (auto& d : dropped)
    if (d.second.taken) d.second.taken();
}

void FrameDecoder::Put(int browserId, std::string base64, uint64_t receivedMs, std::function<void()> taken) {
  std::function<void()> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) {
      replaced = std::move(taken);
    } else {
      Waiting& w = waiting_[browserId];
      replaced = std::move(w.taken);
      w = Waiting{std::move(base64), receivedMs, std::move(taken)};
    }
  }
  if (replaced) replaced();
  cv_.notify_one();
}

void FrameDecoder::Drop(int browserId) {
  std::function<void()> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting_.find(browserId);
    if (it == waiting_.end()) return;
    taken = std::move(it->second.taken);
    waiting_.erase(it);
  }
  if (taken) taken();
}

void FrameDecoder::Run() {
  std::vector<uint8_t> bytes;
  int lastId = 0;
  for (;;) {
    int id;
    Waiting w;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
      if (stop_) return;
      // Browsers take turns, so one that paints all the time cannot starve the others.
      auto it = waiting_.upper_bound(lastId);
      if (it == waiting_.end()) it = waiting_.begin();
      id = lastId = it->first;
      w = std::move(it->second);
      waiting_.erase(it);
    }
    if (w.taken) w.taken();
    if (!DecodeBase64(w.base64, &bytes)) continue;
    if (PaintFramePtr frame = DecodePicture(bytes, w.receivedMs)) sink_(id, std::move(frame));
  }
}

}  // namespace browser
