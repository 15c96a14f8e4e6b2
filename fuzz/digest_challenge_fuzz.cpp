// A server's WWW-Authenticate challenge and the Authorization line made from it for the next
// request. The input is the header's value. The line must stay one header line whose quoted
// texts all close where they should: no control character, no quote or backslash of the server's.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtsp/auth.h"
#include "rtsp/text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvrtsp::Authenticator auth;
  auth.SetUsernameAndPassword("admin", "s3cret");
  if (!auth.TakeChallenge(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  const std::string line = auth.AuthorizationHeader("DESCRIBE", "rtsp://127.0.0.1:554/desktop");
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) abort();
  const std::string text = line.substr(0, line.size() - 2);
  if (!zvrtsp::IsHeaderSafe(text) || text.find('\\') != std::string::npos) abort();
  // Digest: name="value" pairs apart by ", " after the scheme; Basic: one token.
  if (text.compare(0, 22, "Authorization: Digest ") != 0) {
    if (text.compare(0, 21, "Authorization: Basic ") != 0 || text.find('"') != std::string::npos) abort();
    return 0;
  }
  std::string names;
  for (size_t at = 22; at < text.size();) {
    const size_t eq = text.find("=\"", at);
    const size_t close = eq == std::string::npos ? eq : text.find('"', eq + 2);
    if (close == std::string::npos || text.find('"', at) != eq + 1) abort();
    names += text.substr(at, eq - at) + " ";
    at = close + 1;
    if (at < text.size() && text.compare(at, 2, ", ") != 0) abort();
    at += 2;
  }
  // Exactly our parameters: none of the server's texts may open one of its own.
  if (names != "username realm nonce uri response " && names != "username realm nonce uri response opaque ")
    abort();
  return 0;
}
