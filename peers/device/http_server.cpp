/*
 * Answers the device's HTTP requests, one request per connection. ServeOneRequest collects bytes
 * until ParseRequest reports a whole request or a malformed one, within a 5-second deadline, then
 * sends a single response with Connection: close. DeviceHttp::Serve plugs Answer into it, and
 * HttpServer hands each accepted connection to Serve with an empty buffer. Answer records every
 * request, even one it rejects, before routing GET on /clipboard, /screenshot and paths starting
 * with /menu; anything else gets 405 or 404.
 */
#include "peers/device/http_server.h"

#include <vector>

#include "peers/device/media_streamer.h"
#include "peers/device/net_util.h"
#include "peers/device/test_pattern.h"
#include "platform/sys/tick.h"

namespace {

// This limit bounds both the whole read of a request and, separately, the sending of the response.
constexpr int kRequestTimeoutMs = 5000;

// The value of one query parameter of a URL, or "" (also when absent).
std::string QueryValue(const std::string& url, const std::string& name, bool* present) {
  *present = false;
  size_t q = url.find('?');
  if (q == std::string::npos) return std::string();
  size_t pos = q + 1;
  // No percent-decoding is done, and the first matching name wins. A name with no '=' is present
  // with value "". For example, in "/clipboard?cmd=3&x" the '?' is at 10, the pair "cmd=3" spans
  // 11 to 15, and the result is "3".
  while (pos <= url.size()) {
    size_t amp = url.find('&', pos);
    if (amp == std::string::npos) amp = url.size();
    std::string pair = url.substr(pos, amp - pos);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      *present = true;
      return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    }
    pos = amp + 1;
  }
  return std::string();
}

std::string PathOf(const std::string& url) {
  std::string path = url.substr(0, url.find('?'));
  if (path.compare(0, 7, "http://") == 0) {
    size_t slash = path.find('/', 7);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  return path;
}

}  // namespace

HttpAnswer DeviceHttp::Answer(const TextRequest& r, const char* portName) {
  record_->Write(JsonLine()
                     .Str("kind", "http")
                     .Str("port", portName)
                     .Str("method", r.method)
                     .Str("url", r.url)
                     .Pairs("headers", r.headers)
                     .Str("body", r.body));
  HttpAnswer a;
  const std::string path = PathOf(r.url);
  if (r.method != "GET") {
    a.status = 405;
    a.body = "only GET\n";
    return a;
  }
  if (path == "/clipboard") {
    bool present = false;
    const std::string cmd = QueryValue(r.url, "cmd", &present);
    a.contentType = "application/json";
    // Any other cmd, including an absent one, gets 400.
    if (cmd == "3" || cmd == "4") {  // copy, cut: the text selected on the device
      a.body = "{\"code\":0,\"data\":{\"text\":" + JsonQuote(options_.clipboardText) + "}}";
    } else {
      a.status = 400;
      a.body = "{\"code\":-1,\"msg\":\"unknown cmd\"}";
    }
    return a;
  }
  if (path == "/screenshot") {
    std::vector<uint8_t> png;
    std::string error;
    // The picture index comes from the monotonic clock rather than from any stream: at 12 500 ms
    // and 30 fps it is 375.
    const int64_t picture = static_cast<int64_t>(MonotonicMs() * options_.fps / 1000);
    // The screen as it stands: a portrait screen is as wide as the pictures are high.
    const bool portrait = GetScreenOrientation() == ScreenOrientation::Portrait;
    // For example, with 1280x720 options a portrait screen gives a 720x1280 PNG.
    const int width = portrait ? options_.height : options_.width, height = portrait ? options_.width : options_.height;
    if (!EncodePatternPng(width, height, picture, &png, &error)) {
      a.status = 500;
      a.body = error + "\n";
      return a;
    }
    a.contentType = "image/png";
    a.body.assign(png.begin(), png.end());
    return a;
  }
  // Any path with this prefix, including "/menuX", gets menuState as text/plain.
  if (path.compare(0, 5, "/menu") == 0) {  // menu actions and state queries
    a.body = options_.menuState;
    return a;
  }
  a.status = 404;
  a.body = "not found\n";
  return a;
}

std::string FormatHttpResponse(const HttpAnswer& a) {
  // Statuses without their own name here, such as 500, get "Error".
  std::string reason = a.status == 200   ? "OK"
                       : a.status == 400 ? "Bad Request"
                       : a.status == 404 ? "Not Found"
                       : a.status == 405 ? "Method Not Allowed"
                                         : "Error";
  return "HTTP/1.1 " + std::to_string(a.status) + " " + reason +
         "\r\nContent-Type: " + a.contentType +
         "\r\nContent-Length: " + std::to_string(a.body.size()) +
         "\r\nConnection: close\r\n\r\n" + a.body;
}

void ServeOneRequest(SOCKET s, std::string buffer, const std::atomic<bool>& stop,
                     const std::function<HttpAnswer(const TextRequest&)>& answerFor) {
  const uint64_t deadline = MonotonicMs() + kRequestTimeoutMs;
  TextRequest request;
  long used = 0;
  // A return of 0 means more bytes are needed, a negative value means the text is no request, and
  // a positive value means a whole request was parsed.
  while ((used = ParseRequest(buffer, &request)) == 0) {
    // Stop and the deadline are checked after each 200 ms wait. A client that stays silent is
    // closed out with no response.
    if (stop || MonotonicMs() >= deadline) return;
    if (WaitReadable(s, 200) <= 0) continue;
    char chunk[4096];
    ssize_t n = recv(s, chunk, sizeof chunk, 0);
    // If the peer closes or recv fails before a whole request, nothing is sent.
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  HttpAnswer answer;
  if (used < 0) {
    answer.status = 400;
    answer.body = "bad request\n";
  } else {
    answer = answerFor(request);
  }
  const std::string response = FormatHttpResponse(answer);
  SendAll(s, response.data(), response.size(), kRequestTimeoutMs);
}

void DeviceHttp::Serve(SOCKET s, std::string buffer, const char* portName,
                       const std::atomic<bool>& stop) {
  // portName is captured by reference; this holds because answerFor is called before Serve
  // returns.
  ServeOneRequest(s, std::move(buffer), stop, [&](const TextRequest& r) { return Answer(r, portName); });
}

bool HttpServer::Start(const std::string& addr, int port, DeviceHttp* http, std::string* error) {
  return server_.Start(
      addr, port,
      [http](SOCKET s, const sockaddr_in&, const std::atomic<bool>& stop) {
        // Each connection starts with no bytes read and is recorded under the port name "http".
        http->Serve(s, std::string(), "http", stop);
      },
      error);
}
