// What the client takes from the headers of a server's answers: the session id and the base URL
// that go back into requests, the interleaved channels and server ports of a Transport header.
// The input is an answer as it arrives; input that is no answer is taken as a header value.
// What is taken must be safe inside a request's header line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtsp/answer_headers.h"
#include "rtsp/rtsp_message.h"
#include "rtsp/text_util.h"

namespace {
void Check(bool ok) {
  if (!ok) abort();
}

void Take(const std::string* session, const std::string* base, const std::string* transport) {
  std::string id, url;
  if (session && zvrtsp::SessionIdOf(*session, &id))
    Check(!id.empty() && id.size() <= zvrtsp::kMaxSessionId && zvrtsp::IsHeaderSafe(id) &&
          id.find(';') == std::string::npos);
  if (base && zvrtsp::ContentBaseOf(*base, &url))
    Check(zvrtsp::StartsWithNoCase(url, "rtsp://") && zvrtsp::IsHeaderSafe(url) &&
          url.find_first_of(" \"") == std::string::npos);
  if (transport) {
    uint8_t rtp = 0, rtcp = 0;
    zvrtsp::InterleavedChannelsOf(*transport, &rtp, &rtcp);
    uint16_t serverRtp = 0, serverRtcp = 0;
    zvrtsp::ServerPortsOf(*transport, &serverRtp, &serverRtcp);
    Check(serverRtp != 0 || serverRtcp == 0);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvrtsp::RtspMessage msg;
  zvrtsp::InterleavedFrame frame;
  size_t used = 0;
  std::string error;
  if (zvrtsp::ParseRtspInput(data, size, &msg, &frame, &used, &error) == zvrtsp::RtspParse::kMessage) {
    const std::string* base = msg.Header("Content-Base");
    Take(msg.Header("Session"), base ? base : msg.Header("Content-Location"), msg.Header("Transport"));
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  Take(&text, &text, &text);
  return 0;
}
