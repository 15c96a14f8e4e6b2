// The session URL comes from the device record through the player's options: any text gives a
// URL, host and port or is refused, and the port is always a port.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/core/session_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  int result = ParseSessionUrl(url.c_str());
  std::string host = core_session_host();
  int port = core_session_port();
  if (port < 1 || port > 65535) abort();
  if (result == 0 && host.find_first_of("/:") != std::string::npos) abort();
  (void)core_session_url();
  return 0;
}
