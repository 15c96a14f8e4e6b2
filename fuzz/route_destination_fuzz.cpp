// What a page gives setRouteCfg: a gateway and a destination, as the route's words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/route_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  const std::string gateway = cut == std::string::npos ? "10.0.0.1" : text.substr(0, cut);
  const std::string destination = cut == std::string::npos ? text : text.substr(cut + 1);
  std::vector<std::string> words;
  std::string reason;
  if (!BuildRouteCommand(gateway, destination, {"ip"}, &words, &reason)) return 0;
  // Every word that reaches `ip` is made of digits, dots and one "/".
  for (size_t i = 3; i < words.size(); ++i) {
    if (i == 4) continue;  // "via"
    for (char c : words[i])
      if (!((c >= '0' && c <= '9') || c == '.' || c == '/')) __builtin_trap();
  }
  return 0;
}
