// URLs handed to the HTTP and FTP client may come from a page or a file: any text is split into
// parts within their bounds or refused.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/inet/url_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inet::UrlParts parts;
  if (!inet::SplitUrl(std::string_view(reinterpret_cast<const char*>(data), size), &parts)) return 0;
  if (parts.port < 1 || parts.port > 65535) abort();
  if (parts.host.empty() || parts.path.empty() || parts.path[0] != '/') abort();
  if (parts.host.find('/') != std::string::npos) abort();
  return 0;
}
