// RTSP/1.0 and HTTP/1.1 requests share one text form: request line, headers, blank line, body.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct TextRequest {
  std::string method, url, protocol;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (case-insensitive), or "".
  std::string Header(const std::string& name) const;
};

constexpr size_t kMaxHeaderBytes = 16 * 1024;
constexpr size_t kMaxBodyBytes = 64 * 1024;

// Parses the request at the front of buffer. Returns the bytes it takes, 0 when more bytes are
// needed, -1 when the bytes are not a request (or exceed the limits).
long ParseRequest(const std::string& buffer, TextRequest* out);
bool EqualsNoCase(const std::string& a, const std::string& b);
std::string ReasonPhrase(int code);
