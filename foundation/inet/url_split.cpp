/*
 * Splits a URL into scheme, credentials, host, port and path in one pass over string views,
 * copying each piece into UrlParts once its bounds are known. The scheme is taken only when the
 * first ':' is followed by '/'. The path is cut off first, so an '@' or ':' in it never reaches
 * the authority; then come the credentials, then a bracketed or plain host, then the port, which
 * defaults by scheme when absent.
 */
#include "foundation/inet/url_split.h"

#include <cctype>

namespace inet {

bool SplitUrl(std::string_view url, UrlParts* parts) {
  *parts = UrlParts();
  std::string_view rest = url;
  size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon + 1 < url.size() && url[colon + 1] == '/') {
    parts->scheme = std::string(url.substr(0, colon));
    for (char& c : parts->scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    rest = url.substr(colon + 1);
    for (int i = 0; i < 2 && !rest.empty() && rest.front() == '/'; ++i) rest.remove_prefix(1);
  } else {
    parts->scheme = "http";
  }

  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  parts->path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

  // The last "@" of the authority ends the credentials: a password may hold an "@" of its own.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view credentials = authority.substr(0, at);
    size_t sep = credentials.find(':');
    parts->user = std::string(credentials.substr(0, sep));
    if (sep != std::string_view::npos) parts->password = std::string(credentials.substr(sep + 1));
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8080" close is 4, host is "::1" and after is ":8080"; anything but ':' after the
    // bracket fails.
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    size_t sep = authority.find(':');
    host = authority.substr(0, sep);
    if (sep != std::string_view::npos) port = authority.substr(sep + 1);
  }
  if (host.empty()) return false;
  parts->host = std::string(host);

  if (port.empty()) {
    parts->port = parts->scheme == "https" ? 443 : parts->scheme == "ftp" ? 21 : 80;
    return true;
  }
  // Six or more digits fail before the loop, which keeps value far from int overflow; "080" passes
  // and gives 80.
  if (port.size() > 5) return false;
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  parts->port = value;
  return true;
}

}  // namespace inet
