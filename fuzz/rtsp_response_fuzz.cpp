// What a server sends on the RTSP connection: answers, requests and interleaved packets.
#include <cstdint>
#include <string>

#include "rtsp/rtsp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    zvrtsp::RtspMessage msg;
    zvrtsp::InterleavedFrame frame;
    size_t used = 0;
    std::string error;
    zvrtsp::RtspParse r = zvrtsp::ParseRtspInput(data + pos, size - pos, &msg, &frame, &used, &error);
    if (r == zvrtsp::RtspParse::kError || r == zvrtsp::RtspParse::kNeedMore || used == 0) break;
    if (r == zvrtsp::RtspParse::kInterleaved && frame.size > 0)
      (void)frame.data[frame.size - 1];  // the frame lies inside the input
    if (r == zvrtsp::RtspParse::kMessage) {
      (void)msg.Header("CSeq");
      (void)msg.Header("Session");
    }
    pos += used;
  }
  return 0;
}
