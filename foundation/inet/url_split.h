// Splitting a URL the way the HTTP and FTP client reads one:
//   [scheme "://"] [user [":" password] "@"] host [":" port] [path]
// Without "://" (a ":" not followed by "/") the scheme is "http" and the host starts at once.
#pragma once
#include <string>
#include <string_view>

namespace inet {

struct UrlParts {
  std::string scheme;  // lower case
  std::string user, password;
  std::string host;  // an IPv6 literal without its brackets
  int port = 0;      // 443 for https, 21 for ftp, 80 otherwise when the URL names none
  std::string path;  // from the first "/" after the host (query included); "/" when none
};

// False for an empty host or a port that is not a number from 1 to 65535.
bool SplitUrl(std::string_view url, UrlParts* parts);

}  // namespace inet
