// Session descriptions, and the subsessions and depacketisers made from them.
#include <cstdint>
#include <string>

#include "rtsp/depacketizer.h"
#include "rtsp/media_session.h"
#include "rtsp/sdp.h"
#include "rtsp/task_scheduler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zvrtsp::SdpDescription d;
  std::string error;
  if (!zvrtsp::ParseSdp(text, &d, &error)) return 0;
  for (const zvrtsp::SdpMedia& m : d.media) {
    (void)m.Attribute("sprop-parameter-sets");
    (void)m.FmtpNumber("sizelength");
    auto dep = zvrtsp::CreateDepacketizer(m);
    zvrtsp::Depacketizer::FrameOut out;
    dep->Push(data, size, true, false, &out);
  }
  static zvrtsp::BasicTaskScheduler scheduler;
  auto session = zvrtsp::MediaSession::CreateNew(scheduler, text, &error);
  return 0;
}
