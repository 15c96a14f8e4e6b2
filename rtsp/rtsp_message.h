// Parsing of what arrives on an RTSP connection: responses (and the rare request of a server)
// and `$`-framed interleaved RTP/RTCP packets, every size bounded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zvrtsp {

constexpr size_t kMaxRtspHeadBytes = 16 * 1024;   // status line and headers
constexpr size_t kMaxRtspHeaders = 64;
constexpr size_t kMaxRtspBodyBytes = 256 * 1024;  // SDP and custom answers are far smaller

struct RtspMessage {
  bool isResponse = false;
  int statusCode = 0;      // responses
  std::string reason;      // responses
  std::string method;      // requests from the server
  std::string uri;         // requests from the server
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Value of the first header of that name (case-insensitive), NULL when absent.
  const std::string* Header(const std::string& name) const;
};

struct InterleavedFrame {
  uint8_t channel = 0;
  const uint8_t* data = nullptr;  // points into the parsed input
  size_t size = 0;
};

enum class RtspParse { kNeedMore, kMessage, kInterleaved, kError };

// Parses the first item of `data`. On kMessage/kInterleaved, `*consumed` bytes make up the item
// (plus any line ends before it); on kNeedMore, nothing is complete yet (`*consumed` may count
// skipped line ends); on kError, `*error` says why and the connection is unusable.
RtspParse ParseRtspInput(const uint8_t* data, size_t len, RtspMessage* msg, InterleavedFrame* frame,
                         size_t* consumed, std::string* error);

}  // namespace zvrtsp
