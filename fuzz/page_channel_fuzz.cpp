// The engine's byte stream cut into messages (chunk sizes from the input), and every message read
// as a page's channel message; the error names of failed loads as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/browser/load_errors.h"
#include "platform/browser/message_framer.h"
#include "platform/browser/page_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t chunk = 1 + data[0] % 64;
  browser::MessageFramer framer(4096);
  std::vector<std::string> messages;
  for (size_t at = 1; at < size; at += chunk)
    framer.Feed(reinterpret_cast<const char*>(data + at), std::min(chunk, size - at), &messages);
  messages.emplace_back(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const std::string& m : messages) {
    browser::PageMessage out;
    if (browser::ParsePageMessage(m, &out)) {
      for (const auto& a : out.call.args) (void)a.GetIntValue();
    }
    (void)browser::NetErrorCode(m);
  }
  return 0;
}
