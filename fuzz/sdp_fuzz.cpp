// Session descriptions, and the subsessions and depacketisers made from them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtsp/depacketizer.h"
#include "rtsp/media_session.h"
#include "rtsp/sdp.h"
#include "rtsp/task_scheduler.h"
#include "rtsp/text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zvrtsp::SdpDescription d;
  std::string error;
  if (!zvrtsp::ParseSdp(text, &d, &error)) return 0;
  // Control paths go into request lines: a blank, quote or control character would break one.
  if (!zvrtsp::IsUrlText(d.control)) abort();
  for (const zvrtsp::SdpMedia& m : d.media) {
    if (!zvrtsp::IsUrlText(m.control)) abort();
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
