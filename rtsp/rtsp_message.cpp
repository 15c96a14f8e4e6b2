/*
 * Turns the bytes read from the connection into one item per call: a `$`-framed interleaved packet
 * (marker, channel, 16-bit big-endian length, payload), or a text message whose head ends at the
 * first empty line. ParseStartLine sorts the first line into a status or a request, header lines
 * are split at their first colon, and Content-Length sizes the body. The caller drops `*consumed`
 * bytes and calls again, so a partial item is simply parsed again once more bytes have arrived.
 */
#include "rtsp/rtsp_message.h"

#include <cstring>

#include "rtsp/text_util.h"

namespace zvrtsp {

// Linear scan where the first match wins, so a repeated header name after the first is never
// returned here.
const std::string* RtspMessage::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (EqualsNoCase(h.first, name)) return &h.second;
  return nullptr;
}

namespace {

bool ParseStartLine(const std::string& line, RtspMessage* msg, std::string* error) {
  if (line.compare(0, 5, "RTSP/") == 0) {
    // RTSP/1.0 200 OK
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos) {
      *error = "status line without a code";
      return false;
    }
    size_t sp2 = line.find(' ', sp1 + 1);
    // Takes the text between the first and second space, so "RTSP/1.0 200" with no reason gives
    // code "200" and an empty reason.
    std::string code = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    uint64_t v;
    // Exactly three characters in 100..999, so "20" and "2000" are both refused.
    if (code.size() != 3 || !ParseUnsigned(code, 999, &v) || v < 100) {
      *error = "bad status code";
      return false;
    }
    msg->isResponse = true;
    msg->statusCode = static_cast<int>(v);
    msg->reason = sp2 == std::string::npos ? "" : Trim(line.substr(sp2 + 1));
    return true;
  }
  // METHOD uri RTSP/1.0
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  // Needs exactly "METHOD uri RTSP/...": a leading space makes sp1 0, and a line with one word or
  // none leaves sp2 at npos.
  if (sp1 == 0 || sp2 == std::string::npos || line.compare(sp2 + 1, 5, "RTSP/") != 0) {
    *error = "neither a response nor a request";
    return false;
  }
  // The method may hold only upper-case letters, '_' and '-', so "describe" is refused.
  for (size_t i = 0; i < sp1; ++i) {
    char c = line[i];
    if (!((c >= 'A' && c <= 'Z') || c == '_' || c == '-')) {
      *error = "bad request method";
      return false;
    }
  }
  msg->isResponse = false;
  msg->method = line.substr(0, sp1);
  msg->uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
  return true;
}

}  // namespace

RtspParse ParseRtspInput(const uint8_t* data, size_t len, RtspMessage* msg, InterleavedFrame* frame,
                         size_t* consumed, std::string* error) {
  // Leading line ends are counted in `*consumed` even on kNeedMore, so the caller can drop them
  // before any item is complete.
  size_t skip = 0;
  while (skip < len && (data[skip] == '\r' || data[skip] == '\n')) ++skip;
  *consumed = skip;
  data += skip;
  len -= skip;
  if (len == 0) return RtspParse::kNeedMore;

  if (data[0] == '$') {
    if (len < 4) return RtspParse::kNeedMore;
    // For example, '$', 0x01, 0x02, 0x10 gives channel 1 and size 0x0210 = 528, so 532 bytes must
    // be present.
    size_t size = (static_cast<size_t>(data[2]) << 8) | data[3];
    if (len < 4 + size) return RtspParse::kNeedMore;
    frame->channel = data[1];
    frame->data = data + 4;
    frame->size = size;
    *consumed = skip + 4 + size;
    return RtspParse::kInterleaved;
  }

  // The head ends at the first empty line (CRLF CRLF, or bare LF LF from sloppy servers).
  size_t headEnd = 0, bodyStart = 0;
  // Only the first kMaxRtspHeadBytes bytes are searched for a line feed, but the bytes after it
  // are checked against len, so a terminator that starts just inside the bound is still found.
  size_t limit = len < kMaxRtspHeadBytes ? len : kMaxRtspHeadBytes;
  for (size_t i = 0; i < limit; ++i) {
    if (data[i] != '\n') continue;
    if (i + 1 < len && data[i + 1] == '\n') {
      headEnd = i;
      bodyStart = i + 2;
      break;
    }
    if (i + 2 < len && data[i + 1] == '\r' && data[i + 2] == '\n') {
      headEnd = i;
      bodyStart = i + 3;
      break;
    }
  }
  // A found terminator always sets bodyStart to at least 2, so 0 means none. Without one, the head
  // is an error once the bound is reached and otherwise waits for more.
  if (bodyStart == 0) {
    if (len >= kMaxRtspHeadBytes) {
      *error = "message head too long";
      return RtspParse::kError;
    }
    return RtspParse::kNeedMore;
  }

  *msg = RtspMessage();
  // headEnd is the first line feed of the terminator, so the head keeps the last line's '\r'
  // (dropped below) but not its line feed.
  std::string head(reinterpret_cast<const char*>(data), headEnd);
  size_t pos = 0;
  bool first = true;
  // Using <= also takes a last line with no line feed after it; the loop stops when pos passes the
  // end.
  while (pos <= head.size()) {
    size_t nl = head.find('\n', pos);
    if (nl == std::string::npos) nl = head.size();
    std::string line = head.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = nl + 1;
    if (first) {
      if (!ParseStartLine(line, msg, error)) return RtspParse::kError;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    // A folded line with no header before it is not merged and fails the colon check below.
    if ((line[0] == ' ' || line[0] == '\t') && !msg->headers.empty()) {
      msg->headers.back().second += " " + Trim(line);  // folded continuation
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
      *error = "header line without a name";
      return RtspParse::kError;
    }
    if (msg->headers.size() >= kMaxRtspHeaders) {
      *error = "too many headers";
      return RtspParse::kError;
    }
    msg->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }

  uint64_t bodyLen = 0;
  // Without Content-Length the body is empty.
  if (const std::string* cl = msg->Header("Content-Length")) {
    if (!ParseUnsigned(*cl, kMaxRtspBodyBytes, &bodyLen)) {
      *error = "bad or too large Content-Length";
      return RtspParse::kError;
    }
  }
  // On kNeedMore, `*msg` has already been overwritten and `*consumed` counts only the skipped line
  // ends.
  if (len - bodyStart < bodyLen) return RtspParse::kNeedMore;
  msg->body.assign(reinterpret_cast<const char*>(data) + bodyStart, bodyLen);
  *consumed = skip + bodyStart + bodyLen;
  return RtspParse::kMessage;
}

}  // namespace zvrtsp
