// The engine's pictures of a page come as base64 text of a JPEG or PNG. Whatever the text, and
// whatever the image bytes themselves: decoding ends cleanly, and a picture comes out only within
// the size bound, with every pixel of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/browser/frame_decoder.h"

namespace {

constexpr int kMaxPictureSide = 8192;  // as the decoder's bound

void Check(const browser::PaintFramePtr& frame) {
  if (!frame) return;
  if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxPictureSide || frame->height > kMaxPictureSide)
    abort();
  if (frame->pixels.size() != static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> bytes;
  if (browser::DecodeBase64(text, &bytes)) {
    if (bytes.size() > size / 4 * 3 + 2) abort();
    Check(browser::DecodePicture(bytes, 0));
  }
  // The bytes as an image too, so that the image readers are reached without the text's detour.
  Check(browser::DecodePicture(std::vector<uint8_t>(data, data + size), 0));
  return 0;
}
