// Session descriptions (RFC 4566) as RTSP servers send them in DESCRIBE answers.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zvrtsp {

constexpr size_t kMaxSdpMedia = 16;
constexpr size_t kMaxSdpLines = 1024;

struct SdpMedia {
  std::string medium;          // "video", "audio", "zvcmd", ...
  uint16_t port = 0;
  std::string protocol;        // "RTP/AVP"
  int payloadFormat = -1;      // the first format of the m= line
  std::string codecName;       // from a=rtpmap (upper case), or the static payload table
  uint32_t clockRate = 0;      // from a=rtpmap (or the static table)
  uint32_t channels = 1;       // from a=rtpmap; 1 when not given
  std::string control;         // a=control
  std::vector<std::pair<std::string, std::string>> fmtp;        // names in lower case
  std::vector<std::pair<std::string, std::string>> attributes;  // a=name[:value]
  std::string savedLines;      // the medium's lines from its m= line on, CRLF-terminated

  // A format parameter (a=fmtp) of that name, else an attribute (a=name:value) of that name;
  // names compared without case. NULL when neither exists.
  const std::string* Attribute(const std::string& name) const;
  // A format parameter as a number (0 when absent or not a number).
  uint32_t FmtpNumber(const std::string& name) const;
};

struct SdpDescription {
  std::string sessionName;
  std::string control;         // session-level a=control
  double rangeStart = 0;       // a=range:npt=start-end; end 0 when open
  double rangeEnd = 0;
  std::vector<std::pair<std::string, std::string>> attributes;  // session-level a= lines
  std::vector<SdpMedia> media;
};

// False with `*error` set when the text is not a usable description (no v=, bad m= line, a
// control path that is no URL text, too large); unknown lines are kept as attributes or skipped.
bool ParseSdp(const std::string& text, SdpDescription* out, std::string* error);

}  // namespace zvrtsp
