/*
 * Runs two loopback services on TcpServer listeners: an HTTP file server over o_.root and a binary
 * version service, each handler serving one connection. Start opens the record log before either
 * listener starts, so every handler can write a JSON line for each request and each reply. HTTP
 * requests are split off the connection buffer at the blank line and answered in order by
 * AnswerRequest. AnswerRequest applies the configured faults (stall, redirect, fixed status, cut,
 * trickle, range shift) before serving a file. Cut and trickle apply only to the first answer for
 * a path, tracked in sets shared by all connections under mutex_. The binary service reads one
 * short request, builds framed replies from XML files below the root, and misbehaves as binaryMode
 * asks.
 */
#include "peers/updateserver/update_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>
#include <vector>

#include "peers/device/net_util.h"

namespace {

// Largest buffered text ServeHttp keeps without finding the blank line; past it the connection is
// dropped.
constexpr size_t kMaxRequest = 16384;
// Body bytes per SendAll call when not trickling.
constexpr size_t kChunk = 256 * 1024;
constexpr int kSendTimeoutMs = 30000;

// Reads the whole file as bytes; *ok reports only whether the stream opened.
std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A request path that stays inside the root.
bool SafePath(const std::string& path) {
  // Only absolute paths pass, so "" and "a/b" return false.
  if (path.empty() || path[0] != '/') return false;
  size_t start = 1;
  // Splits on '/' and rejects any segment that is exactly "." or "..", e.g. "/a/../b" fails at its
  // second segment while "/a..b/c" passes; empty segments from "//" or a trailing slash pass.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == ".." || part == ".") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // An embedded NUL is refused too, since the path is appended to the root and opened.
  return path.find('\0') == std::string::npos;
}

// Matches "\r\nname:" in a lowercased copy, so the request line never matches and name must be
// given in lower case; the value comes from the original text, e.g. "Range: bytes=100-" gives
// "bytes=100-", and "" when absent.
std::string HeaderOf(const std::string& request, const std::string& name) {
  std::string lower = request;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  // 3 skips the "\r\n" and the colon.
  at += 3 + name.size();
  while (at < request.size() && request[at] == ' ') ++at;
  return request.substr(at, request.find("\r\n", at) - at);
}

// Value of the first name="..." preceded by a space, found by plain search, not XML parsing; ""
// when absent.
std::string Attribute(const std::string& xml, const std::string& name) {
  size_t at = xml.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  // 3 skips the space, '=' and the opening quote.
  at += name.size() + 3;
  return xml.substr(at, xml.find('"', at) - at);
}

// Unlisted codes get the reason "Error", e.g. 503 gives "503 Error".
std::string Status(int code) {
  switch (code) {
    case 200: return "200 OK";
    case 206: return "206 Partial Content";
    case 301: return "301 Moved Permanently";
    case 302: return "302 Found";
    case 404: return "404 Not Found";
    case 499: return "499 Client Closed Request";
    default: return std::to_string(code) + " Error";
  }
}

// Keeps a connection unanswered until stop is set or the peer closes or fails, discarding any
// bytes read meanwhile; every path returns false, so the caller ends the connection.
bool WaitStopOrClose(SOCKET s, const std::atomic<bool>& stop) {
  while (!stop) {
    int r = WaitReadable(s, 200);
    if (r < 0) return false;
    if (r > 0) {
      char c;
      if (recv(s, &c, 1, 0) <= 0) return false;
    }
  }
  return false;
}

}  // namespace

// The record opens before any listener exists, so the first handler can already write to it; if
// the HTTP listener fails, the binary one is not started.
bool UpdateServer::Start(std::string* error) {
  if (!record_.Open(o_.record)) {
    *error = "cannot open the record file";
    return false;
  }
  if (!http_.Start(o_.addr, o_.httpPort, [this](SOCKET s, const sockaddr_in&, const std::atomic<bool>& stop) {
        ServeHttp(s, stop);
      }, error))
    return false;
  return binary_.Start(o_.addr, o_.binaryPort, [this](SOCKET s, const sockaddr_in&, const std::atomic<bool>& stop) {
    ServeBinary(s, stop);
  }, error);
}

void UpdateServer::Stop() {
  http_.Stop();
  binary_.Stop();
}

// Hands out a fault's value once per path for the server's life: the first caller marks the path
// in done and later calls return false; mutex_ makes the check and the insert one step for
// concurrent callers.
bool UpdateServer::TakeFirst(const std::map<std::string, long>& faults, std::set<std::string>& done,
                             const std::string& path, long* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults.find(path);
  if (it == faults.end() || done.count(path)) return false;
  done.insert(path);
  *value = it->second;
  return true;
}

void UpdateServer::ServeHttp(SOCKET s, const std::atomic<bool>& stop) {
  // nextConn_ is atomic, so each connection gets a distinct number in the record.
  long conn = nextConn_++;
  std::string buffer;
  while (!stop) {
    // Each complete header block, up to and including the blank line, is answered before more is
    // read, so pipelined requests are served in order; bytes after a block count as the start of
    // the next request.
    size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string request = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      // A false answer (stall, cut or send failure) ends the connection.
      if (!AnswerRequest(s, conn, request, stop)) return;
      continue;
    }
    // Checked only when no blank line was found, so an oversized header block closes the
    // connection without an answer.
    if (buffer.size() > kMaxRequest) return;
    int r = WaitReadable(s, 200);
    if (r < 0) return;
    if (r == 0) continue;
    char buf[4096];
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return;
    buffer.append(buf, static_cast<size_t>(n));
  }
}

// Returns whether the connection may go on. The path is the text between the first and last space
// of the request line, e.g. "GET /a/b.bin HTTP/1.1" gives "/a/b.bin", and any query stays in it;
// with a single space it is "". The raw request is recorded before any fault applies.
bool UpdateServer::AnswerRequest(SOCKET s, long conn, const std::string& request, const std::atomic<bool>& stop) {
  std::string line = request.substr(0, request.find("\r\n"));
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  std::string path = sp1 != std::string::npos && sp2 > sp1 ? line.substr(sp1 + 1, sp2 - sp1 - 1) : "";
  std::string range = HeaderOf(request, "range");
  record_.Write(JsonLine().Str("kind", "http").Int("conn", conn).Str("path", path).Str("range", range).Str("raw", request));

  // A stalled path gets no response at all, and the connection ends afterwards.
  if (o_.stall.count(path)) return WaitStopOrClose(s, stop);
  // Sends a header with Content-Length count, then body bytes from `from`, or only the first cut
  // of them; a cut answer still announces the full length, and returning false then closes the
  // connection. rate > 0 sends one byte per 1000000/rate microseconds, e.g. rate 10 sleeps 100 ms
  // per byte.
  auto send = [&](int code, const std::string& extra, const std::string& body, size_t from, size_t count,
                  long cut, long rate = 0) -> bool {
    std::string head = "HTTP/1.1 " + Status(code) + "\r\nServer: " + o_.serverHeader +
                       "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(count) +
                       "\r\n" + extra + "\r\n";
    if (!SendAll(s, head.data(), head.size(), kSendTimeoutMs)) return false;
    // cut is -1 when no cut applies; 0 sends the header alone.
    size_t limit = cut >= 0 ? std::min(count, static_cast<size_t>(cut)) : count;
    for (size_t done = 0; done < limit && !stop;) {
      // A trickle: one byte at a time, `rate` bytes a second, until the client gives up.
      size_t n = rate > 0 ? 1 : std::min(kChunk, limit - done);
      if (!SendAll(s, body.data() + from + done, n, kSendTimeoutMs)) return false;
      done += n;
      if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(1000000 / rate));
    }
    record_.Write(JsonLine().Str("kind", "served").Int("conn", conn).Str("path", path).Int("status", code)
                      .Int("bytes", static_cast<int64_t>(limit)).Bool("cut", cut >= 0));
    return cut < 0;
  };

  // Redirects take precedence over status overrides and files for the same path.
  auto redirect = o_.redirect.find(path);
  if (redirect != o_.redirect.end()) {
    std::string body = "moved", location = redirect->second;
    size_t port = location.find("{port}");
    if (port != std::string::npos) location.replace(port, 6, std::to_string(HttpPort()));
    return send(302, "Location: " + location + "\r\n", body, 0, body.size(), -1);
  }
  auto status = o_.status.find(path);
  // Fixed-status answers carry a short text body; 499 also adds an X-Reason header.
  if (status != o_.status.end()) {
    std::string body = status->second == 499 ? "request has been forbidden by antivirus" : "refused";
    return send(status->second, status->second == 499 ? "X-Reason: request has been forbidden by antivirus\r\n" : "",
                body, 0, body.size(), -1);
  }
  bool ok = false;
  // Paths SafePath refuses are never read and end as 404, like missing files.
  std::string body = SafePath(path) ? ReadFile(o_.root + path, &ok) : "";
  if (!ok) {
    std::string text = "not found";
    return send(404, "", text, 0, text.size(), -1);
  }
  long cut = -1, rate = 0;
  // Both faults are taken before anything is sent, so a later request for the path is served
  // normally even if this one fails to send.
  TakeFirst(o_.cutAfter, cutDone_, path, &cut);
  TakeFirst(o_.trickle, trickleDone_, path, &rate);
  size_t from = 0;
  // Only the start of "bytes=N-..." is read and the rest of the file follows, e.g. "bytes=100-199"
  // on a 1000-byte file sends 900 bytes; a start past the end is clamped, giving an empty 206, and
  // ignoreRange falls through to a full 200.
  if (!range.empty() && !o_.ignoreRange && range.compare(0, 6, "bytes=") == 0) {
    from = static_cast<size_t>(strtoull(range.c_str() + 6, nullptr, 10));
    if (from > body.size()) from = body.size();
    // rangeShift moves only the start named in Content-Range, e.g. from 100 with shift 5 names
    // "bytes 105-999/1000" while sending from byte 100.
    size_t named = from + static_cast<size_t>(o_.rangeShift);
    std::string extra = "Content-Range: bytes " + std::to_string(named) + "-" +
                        std::to_string(body.empty() ? 0 : body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
    return send(206, extra, body, from, body.size() - from, cut, rate);
  }
  return send(200, "", body, 0, body.size(), cut, rate);
}

// Reads one request whose first byte fixes its length, 10 bytes when it is 1 and 6 otherwise,
// never reading past that; then records it, answers once, and holds the connection until the peer
// closes or stop.
void UpdateServer::ServeBinary(SOCKET s, const std::atomic<bool>& stop) {
  long conn = nextConn_++;
  std::string req;
  size_t want = 2;
  while (req.size() < want && !stop) {
    int r = WaitReadable(s, 200);
    if (r < 0) return;
    if (r == 0) continue;
    char buf[64];
    ssize_t n = recv(s, buf, std::min(sizeof buf, want - req.size()), 0);
    if (n <= 0) return;
    req.append(buf, static_cast<size_t>(n));
    // want starts at 2 only to enter the loop; the first byte fixes it.
    if (req.size() >= 1) want = req[0] == 1 ? 10 : 6;
  }
  std::string hex;
  // Builds text like "01 00 2a" for the record.
  for (unsigned char c : req) {
    char b[4];
    snprintf(b, sizeof b, "%s%02x", hex.empty() ? "" : " ", c);
    hex += b;
  }
  record_.Write(JsonLine().Str("kind", "binary").Int("conn", conn).Str("hex", hex));
  // close mode, or a request cut short by stop, ends without a reply.
  if (o_.binaryMode == "close" || req.size() < want) return;

  // Frame: two fixed marker bytes, a 16-bit little-endian length counting the 5-byte header plus
  // data, the command byte, then data; e.g. 36 data bytes give length 41.
  auto frame = [](uint8_t command, const std::string& data) {
    size_t e = 5 + data.size();
    std::string f = {'\x5a', '\x56', static_cast<char>(e & 0xFF), static_cast<char>(e >> 8), static_cast<char>(command)};
    return f + data;
  };
  std::string reply;
  if (req[0] == 1) {
    // Bytes 2..5 hold a little-endian id; 0 selects the publish folder itself, any other value its
    // subfolder, e.g. 7 gives "/vemxml/publish/sp7/".
    uint32_t spid = static_cast<uint8_t>(req[2]) | static_cast<uint8_t>(req[3]) << 8 |
                    static_cast<uint8_t>(req[4]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(req[5])) << 24;
    std::string folder = "/vemxml/publish/" + (spid ? "sp" + std::to_string(spid) + "/" : std::string());
    bool ok = false;
    std::string info = ReadFile(o_.root + folder + "newinfo.xml", &ok);
    std::string v = Attribute(info, "v"), digest = Attribute(info, "c");
    // The digest is padded with '0' or truncated to exactly 32 characters.
    digest.resize(32, '0');
    // Data is a result byte (0 in fail mode), four version bytes and the digest: 37 bytes before
    // any embedded file.
    std::string data(1, o_.binaryMode == "fail" ? 0 : 1);
    int parts[4] = {0, 0, 0, 0};
    // Missing or non-numeric parts stay 0, and each part is sent as a single byte.
    sscanf(v.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int p : parts) data += static_cast<char>(p);
    data += digest;
    if (o_.binaryMode == "embed") {
      // embed mode appends the file named after request bytes 6..9, e.g. 1 2 3 4 reads
      // "ver/1.2.3.4.xml"; a missing file appends nothing.
      std::string local = std::to_string(static_cast<uint8_t>(req[6])) + "." + std::to_string(static_cast<uint8_t>(req[7])) +
                          "." + std::to_string(static_cast<uint8_t>(req[8])) + "." + std::to_string(static_cast<uint8_t>(req[9]));
      data += ReadFile(o_.root + folder + "ver/" + local + ".xml", &ok);
    }
    reply = frame(1, data);
    // zero mode keeps the data but writes 0 into the length field.
    if (o_.binaryMode == "zero") reply[2] = reply[3] = 0;
    // short mode keeps the first 36 data bytes, giving a 41-byte frame whose length field matches.
    if (o_.binaryMode == "short") reply = frame(1, data.substr(0, 36));
  } else {
    // Any other first byte gets the server list split across two command-2 frames, each with two
    // prefix bytes; an odd-sized list puts the extra byte in the second half.
    bool ok = false;
    std::string list = ReadFile(o_.root + "/serversite/server.xml", &ok);
    size_t half = list.size() / 2;
    reply = frame(2, std::string("\x00\x01", 2) + list.substr(0, half)) + frame(2, std::string("\x01\x01", 2) + list.substr(half));
  }
  // split mode sends half the reply, waits 300 ms and sends the rest, so a reader must join frames
  // across reads.
  if (o_.binaryMode == "split") {
    size_t first = reply.size() / 2;
    if (!SendAll(s, reply.data(), first, kSendTimeoutMs)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SendAll(s, reply.data() + first, reply.size() - first, kSendTimeoutMs);
  } else {
    SendAll(s, reply.data(), reply.size(), kSendTimeoutMs);
  }
  record_.Write(JsonLine().Str("kind", "binary_reply").Int("conn", conn).Int("bytes", static_cast<int64_t>(reply.size())));
  // Holds the connection until the peer closes or stop is set; the result is not needed.
  WaitStopOrClose(s, stop);
}
