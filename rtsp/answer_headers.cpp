#include "rtsp/answer_headers.h"

#include <cstdio>

#include "rtsp/text_util.h"

namespace zvrtsp {

bool SessionIdOf(const std::string& header, std::string* id) {
  std::string v = Trim(header.substr(0, header.find(';')));
  if (v.empty() || v.size() > kMaxSessionId || !IsHeaderSafe(v)) return false;
  *id = v;
  return true;
}

bool ContentBaseOf(const std::string& header, std::string* base) {
  if (!IsRequestUrl(header)) return false;
  *base = header;
  return true;
}

bool InterleavedChannelsOf(const std::string& transport, uint8_t* rtp, uint8_t* rtcp) {
  unsigned a = 0, b = 0;
  const int got = sscanf(ParamValue(transport, "interleaved").c_str(), "%u-%u", &a, &b);
  if (got == 1) b = a + 1;
  if (got < 1 || a > 255 || b > 255) return false;
  *rtp = static_cast<uint8_t>(a);
  *rtcp = static_cast<uint8_t>(b);
  return true;
}

void ServerPortsOf(const std::string& transport, uint16_t* rtp, uint16_t* rtcp) {
  unsigned a = 0, b = 0;
  const int got = sscanf(ParamValue(transport, "server_port").c_str(), "%u-%u", &a, &b);
  if (got < 1 || a > 65535) a = 0;
  if (got < 2 || b > 65535) b = a + 1;
  if (a == 0 || b > 65535) b = 0;  // no RTCP port named: none after the last port, nor port 0
  *rtp = static_cast<uint16_t>(a);
  *rtcp = static_cast<uint16_t>(b);
}

}  // namespace zvrtsp
