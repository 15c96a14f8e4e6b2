/*
 * Keeps the current session's URL, host and port in file-level values behind one mutex.
 * ParseSessionUrl checks and splits the text outside the lock, then stores the results together
 * under it, and the getters copy them out under the same lock.
 */
#include "player/core/session_url.h"

#include <cstring>
#include <mutex>

namespace {
std::mutex g_urlLock;
std::string g_url;
std::string g_host;
int g_port = kDefaultSessionPort;

constexpr size_t kMaxUrlRest = 1024;
constexpr size_t kMaxPortDigits = 63;

// True when `text` begins with `scheme` (lower case) in any case.
bool HasScheme(const char* text, const char* scheme) {
  for (; *scheme != '\0'; ++text, ++scheme) {
    // Only ASCII capitals are folded, so `scheme` must be lower case. A shorter `text` fails at
    // its terminator, which matches no scheme character.
    char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text + 32) : *text;
    if (c != *scheme) return false;
  }
  return true;
}
}  // namespace

int ParseSessionUrl(const char* url) {
  if (url == nullptr) return -1;
  const size_t schemeLen = 7;  // "rtsp://" and "zvsp://"
  if (!HasScheme(url, "rtsp://") && !HasScheme(url, "zvsp://")) {
    return -1;
  }
  // Only the first 1024 characters after the scheme are examined, but the full URL is stored.
  std::string rest(url + schemeLen, strnlen(url + schemeLen, kMaxUrlRest));
  size_t cut = rest.find_first_of("/:");
  std::string host = rest.substr(0, cut);
  int port = -1;
  if (cut != std::string::npos && rest[cut] == ':') {
    size_t i = cut + 1;
    long value = 0;
    size_t digits = 0;
    while (i < rest.size() && digits < kMaxPortDigits && rest[i] >= '0' && rest[i] <= '9') {
      // The value stops growing once it passes 65535, so a long run of digits cannot overflow;
      // "99999" ends above the limit and is rejected.
      if (value <= 65535) value = value * 10 + (rest[i] - '0');
      ++i;
      ++digits;
    }
    // A port outside 1-65535 is not a port: the previous one stays.
    if (digits > 0 && value >= 1 && value <= 65535) port = static_cast<int>(value);
  }
  std::lock_guard<std::mutex> lock(g_urlLock);
  g_url = url;
  g_host = host;
  if (port > 0) g_port = port;
  return 0;
}

std::string core_session_url() {
  std::lock_guard<std::mutex> lock(g_urlLock);
  return g_url;
}

std::string core_session_host() {
  std::lock_guard<std::mutex> lock(g_urlLock);
  return g_host;
}

int core_session_port() {
  std::lock_guard<std::mutex> lock(g_urlLock);
  return g_port;
}
