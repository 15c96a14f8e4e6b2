// What the client keeps from the headers of a server's answers: the session id and the base URL
// go back into later requests, the transport's channels and ports say where packets go. Each is
// checked before it is taken; what fails the check is left as if the header were absent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zvrtsp {

constexpr size_t kMaxSessionId = 256;

// The id of a Session header ("id;timeout=60"): false when it is empty, longer than
// kMaxSessionId or not safe inside a header line.
bool SessionIdOf(const std::string& header, std::string* id);
// A DESCRIBE answer's Content-Base (or Content-Location) as the base of later request URLs:
// false unless it is an absolute rtsp:// URL without spaces or control characters.
bool ContentBaseOf(const std::string& header, std::string* base);
// The channels of "interleaved=a-b" in a Transport header (one number: RTCP on the next one);
// false when absent or past 255.
bool InterleavedChannelsOf(const std::string& transport, uint8_t* rtp, uint8_t* rtcp);
// The ports of "server_port=a-b" (one port, or a second past 65535: RTCP on the next one); both 0
// when the first is absent or past 65535; RTCP 0 (none named) when it would be 0 or past 65535.
void ServerPortsOf(const std::string& transport, uint16_t* rtp, uint16_t* rtcp);

}  // namespace zvrtsp
