/*
 * Turns an engine error text such as "net::ERR_NAME_NOT_RESOLVED" into its numeric error code by
 * searching a fixed name table.
 */
#include "platform/browser/load_errors.h"

#include <cstring>

namespace browser {
namespace {

struct NetError {
  const char* name;
  int code;
};

// Name-to-code pairs, each name listed once and each code negative. A text absent from this list
// is not recognised.
constexpr NetError kNetErrors[] = {
    {"ERR_IO_PENDING", -1},
    {"ERR_FAILED", -2},
    {"ERR_ABORTED", -3},
    {"ERR_INVALID_ARGUMENT", -4},
    {"ERR_INVALID_HANDLE", -5},
    {"ERR_FILE_NOT_FOUND", -6},
    {"ERR_TIMED_OUT", -7},
    {"ERR_FILE_TOO_BIG", -8},
    {"ERR_UNEXPECTED", -9},
    {"ERR_ACCESS_DENIED", -10},
    {"ERR_NOT_IMPLEMENTED", -11},
    {"ERR_INSUFFICIENT_RESOURCES", -12},
    {"ERR_OUT_OF_MEMORY", -13},
    {"ERR_BLOCKED_BY_CLIENT", -20},
    {"ERR_NETWORK_CHANGED", -21},
    {"ERR_BLOCKED_BY_ADMINISTRATOR", -22},
    {"ERR_BLOCKED_BY_RESPONSE", -27},
    {"ERR_CONNECTION_CLOSED", -100},
    {"ERR_CONNECTION_RESET", -101},
    {"ERR_CONNECTION_REFUSED", -102},
    {"ERR_CONNECTION_ABORTED", -103},
    {"ERR_CONNECTION_FAILED", -104},
    {"ERR_NAME_NOT_RESOLVED", -105},
    {"ERR_INTERNET_DISCONNECTED", -106},
    {"ERR_SSL_PROTOCOL_ERROR", -107},
    {"ERR_ADDRESS_INVALID", -108},
    {"ERR_ADDRESS_UNREACHABLE", -109},
    {"ERR_CONNECTION_TIMED_OUT", -118},
    {"ERR_NAME_RESOLUTION_FAILED", -137},
    {"ERR_CERT_COMMON_NAME_INVALID", -200},
    {"ERR_CERT_DATE_INVALID", -201},
    {"ERR_CERT_AUTHORITY_INVALID", -202},
    {"ERR_CERT_REVOKED", -206},
    {"ERR_CERT_INVALID", -207},
    {"ERR_INVALID_URL", -300},
    {"ERR_DISALLOWED_URL_SCHEME", -301},
    {"ERR_UNKNOWN_URL_SCHEME", -302},
    {"ERR_TOO_MANY_REDIRECTS", -310},
    {"ERR_UNSAFE_REDIRECT", -311},
    {"ERR_UNSAFE_PORT", -312},
    {"ERR_INVALID_RESPONSE", -320},
    {"ERR_EMPTY_RESPONSE", -324},
    {"ERR_RESPONSE_HEADERS_TOO_BIG", -325},
    {"ERR_CONTENT_DECODING_FAILED", -330},
    {"ERR_INVALID_HTTP_RESPONSE", -370},
    {"ERR_HTTP_RESPONSE_CODE_FAILURE", -379},
};

}  // namespace

int NetErrorCode(const std::string& errorText) {
  const char* name = errorText.c_str();
  // The "net::" prefix is stripped once when present, so a bare name matches the same way.
  if (strncmp(name, "net::", 5) == 0) name += 5;
  // Exact, case-sensitive comparison: "net::ERR_NAME_NOT_RESOLVED" and "ERR_NAME_NOT_RESOLVED"
  // both give -105, but "err_name_not_resolved" does not match.
  for (const NetError& e : kNetErrors)
    if (strcmp(e.name, name) == 0) return e.code;
  // An empty text, or any name missing from the table, gives ERR_FAILED.
  return ERR_FAILED;
}

}  // namespace browser
