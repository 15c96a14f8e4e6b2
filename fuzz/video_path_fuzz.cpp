// What a device sends into the video path: the sprop-parameter-sets text of its SDP and the H.264
// units of its stream, through the video module into the decoder and the frame pipe.
// Input: the sprop text up to the first newline, then units, each [flags][size16][bytes]; flags
// bit 0 is the marker, bit 1 starts a new presentation time, bit 2 sends it on channel 1.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "player/core/video_module.h"
#include "player/core/zv_api.h"

namespace {
int IgnoreEvents(int, const void*, int) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zv_context* context = zv_init(IgnoreEvents);
  if (context == nullptr) return 0;
  const uint8_t* newline = static_cast<const uint8_t*>(memchr(data, '\n', size));
  const size_t spropLength = newline != nullptr ? static_cast<size_t>(newline - data) : size;
  std::string sprop(reinterpret_cast<const char*>(data), spropLength);
  size_t pos = newline != nullptr ? spropLength + 1 : size;

  const zv_module* module = video_module_record();
  if (module->init(nullptr) < 0) return 0;
  for (int channel = 0; channel < 2; ++channel) {
    ZvMediaConfig config{channel, "H264", 96, sprop.c_str(), nullptr};
    module->ioctl(ZV_IOCTL_MEDIA_INIT, &config, sizeof config);
  }
  ZvPresentationTime pts{1000, 0};
  std::vector<uint8_t> unit;
  while (pos + 3 <= size) {
    const uint8_t flags = data[pos];
    const size_t length = std::min<size_t>((data[pos + 1] << 8) | data[pos + 2], size - pos - 3);
    pos += 3;
    // The RTSP module hands each unit over behind a start code.
    unit.assign({0, 0, 0, 1});
    unit.insert(unit.end(), data + pos, data + pos + length);
    pos += length;
    if (flags & 2) pts.usec += 33333;
    ZvMediaFrame frame{(flags & 4) ? 1 : 0, unit.data(), static_cast<int32_t>(unit.size()), &pts, flags & 1};
    module->ioctl(ZV_IOCTL_MEDIA_DATA, &frame, sizeof frame);
  }
  module->deinit(nullptr);
  return 0;
}
