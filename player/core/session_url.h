// The URL, host and port of the current session, as the core main thread parsed them.
#pragma once
#include <string>

constexpr int kDefaultSessionPort = 8554;

// Parses an "rtsp://" or "zvsp://" URL (scheme without regard to case) into the session's URL
// text, host text and port; the port is kept when the URL names none or an invalid one. Returns
// 0, or -1 for NULL or another scheme (nothing stored).
int ParseSessionUrl(const char* url);

std::string core_session_url();
std::string core_session_host();
int core_session_port();
