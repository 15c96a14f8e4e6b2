/*
 * Parses one RTSP or HTTP request from the front of a receive buffer. ParseRequest finds the blank
 * line, splits the request line at its first and last spaces, collects headers as trimmed name and
 * value pairs in order, and waits until Content-Length body bytes have arrived. *out is written
 * only when a whole request is present, so a return of 0 leaves it untouched and the same buffer
 * can be parsed again once more bytes arrive.
 */
#include "peers/device/request.h"

#include <cctype>
#include <cstdlib>

namespace {

// Trims spaces and tabs at both ends and a trailing CR; an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string TextRequest::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (EqualsNoCase(h.first, name)) return h.second;
  return std::string();
}

long ParseRequest(const std::string& buffer, TextRequest* out) {
  size_t end = buffer.find("\r\n\r\n");
  // No blank line yet: more than kMaxHeaderBytes already buffered means the headers can never fit.
  if (end == std::string::npos) return buffer.size() > kMaxHeaderBytes ? -1 : 0;
  if (end > kMaxHeaderBytes) return -1;
  TextRequest r;
  size_t lineEnd = buffer.find("\r\n");
  std::string line = buffer.substr(0, lineEnd);
  // Splitting at the first and last space keeps a URL with spaces whole; with only one space s1 ==
  // s2 and the line is refused.
  size_t s1 = line.find(' '), s2 = line.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return -1;
  r.method = line.substr(0, s1);
  r.url = line.substr(s1 + 1, s2 - s1 - 1);
  r.protocol = line.substr(s2 + 1);
  if (r.method.empty() || r.url.empty() ||
      (r.protocol.compare(0, 5, "RTSP/") != 0 && r.protocol.compare(0, 5, "HTTP/") != 0))
    return -1;
  size_t pos = lineEnd + 2;
  while (pos < end) {
    size_t next = buffer.find("\r\n", pos);
    std::string h = buffer.substr(pos, next - pos);
    // A header line without ':' or with an empty name refuses the whole request. The loop stops at
    // the blank line because end points at its first CR.
    pos = next + 2;
    size_t colon = h.find(':');
    if (colon == std::string::npos || colon == 0) return -1;
    r.headers.emplace_back(Trim(h.substr(0, colon)), Trim(h.substr(colon + 1)));
  }
  size_t bodyLen = 0;
  std::string cl = r.Header("Content-Length");
  if (!cl.empty()) {
    char* e = nullptr;
    unsigned long v = std::strtoul(cl.c_str(), &e, 10);
    // Trailing text or a length over kMaxBodyBytes refuses the request; without the header the
    // body is empty.
    if (*e != '\0' || v > kMaxBodyBytes) return -1;
    bodyLen = v;
  }
  const size_t total = end + 4 + bodyLen;
  // Headers are complete but the body is short, so the parser waits. E.g. with end at 100 and
  // Content-Length 20 it needs 124 bytes.
  if (buffer.size() < total) return 0;
  r.body = buffer.substr(end + 4, bodyLen);
  *out = std::move(r);
  return static_cast<long>(total);
}

std::string ReasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 459: return "Aggregate Operation Not Allowed";
    case 461: return "Unsupported Transport";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // Unlisted codes get a generic phrase by class, e.g. 204 gives OK and 418 gives Error.
    default: return code < 300 ? "OK" : "Error";
  }
}
