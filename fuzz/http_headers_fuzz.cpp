// Answer headers come from any HTTP server the client talks to: fed line by line, a block keeps
// its limits, and its own raw text reads back as the same block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/inet/http_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  inet::HttpHeaderBlock block;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    if (!block.Feed(input.substr(start, end - start + (end < input.size() ? 1 : 0)))) return 0;
    start = end + 1;
  }
  int status = block.StatusCode();
  if (status != 0 && (status < 100 || status > 999)) abort();
  std::string value;
  for (const char* name : {"Content-Type", "Set-Cookie", "Location", "content-length"})
    for (size_t i = 0; i < 3; ++i) (void)block.Find(name, i, &value);
  (void)block.ContentLength();

  std::string raw = block.Raw();
  if (!block.HasStatus() && !raw.empty() && raw.rfind("HTTP/", 0) != 0) abort();
  inet::HttpHeaderBlock again;
  size_t at = 0;
  while (at < raw.size()) {
    size_t end = raw.find("\r\n", at);
    again.Feed(std::string_view(raw).substr(at, end - at));
    at = end + 2;
  }
  if (again.StatusCode() != status || again.ContentLength() != block.ContentLength()) abort();
  return 0;
}
