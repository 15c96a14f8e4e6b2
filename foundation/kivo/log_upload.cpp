/*
 * Queues log messages per name, groups them into same-name batches, and posts each message as a
 * URL-encoded base64 form over one HTTP/1.1 connection per batch. UploadBatchToServer parses the
 * URL, then for each message builds the body, collects header lines in HttpPostClient, sends them
 * as one block, sends the body and reads one reply. The client connects on its first send and
 * again after the peer closes. Blocking socket calls return after 100 ms slices, so the stop
 * callback and per-step deadlines are checked between them.
 */
#include "foundation/kivo/log_upload.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "foundation/encoding.h"
#include "foundation/kivo/kivo_support.h"
#include "platform/net/socket.h"
#include "platform/sys/tick.h"

namespace KivoUtil {

namespace {

// Socket waits are cut into slices so that a stop request is seen quickly.
constexpr int kWaitSliceMs = 100;

// With both time-outs set, a blocked recv or send returns EAGAIN or EWOULDBLOCK after one slice,
// which Send and ReceiveReply treat as a point to recheck and retry.
void SetWaitSlice(int s) {
  timeval tv{};
  tv.tv_usec = kWaitSliceMs * 1000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The leading decimal number of a port text; 0 for none or one outside 1..65535.
int LeadingPort(const std::string& text) {
  // Digits are read up to the first non-digit: "8080/x" gives 8080, "70000" returns 0 as soon as
  // it passes 65535, and "x" gives 0.
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 65535) return 0;
  }
  return static_cast<int>(value);
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  // DecodeBase64 checks IsBase64Char first, so when called from there the last case is only '/'.
  return c == '+' ? 62 : 63;
}

}  // namespace

void QueueUpload(UploadQueue& queue, const std::string& name, std::string message) {
  while (queue.size() >= kMaxUploadQueue) queue.pop_front();
  queue.emplace_back(name, std::move(message));
}

void BuildUploadBatches(UploadQueue& queue, std::vector<UploadBatch>& batches) {
  bool opened = false;  // batches already in the list stay closed
  while (!queue.empty()) {
    auto& entry = queue.front();
    // The first entry always opens a new batch, even when the list's last batch has the same name;
    // after that, a change of name opens one. A, A, B, A gives [A, A], [B], [A].
    if (!opened || batches.back().name != entry.first) batches.push_back(UploadBatch{entry.first, {}});
    opened = true;
    batches.back().messages.push_back(std::move(entry.second));
    queue.pop_front();
  }
}

bool ParseUrl(const std::string& url, std::string& host, std::string& path, int& port) {
  port = 80;
  if (url.size() < 4) return false;
  std::string rest = url;
  size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    // Log lines go out in the clear: a URL that asks for anything else is not served.
    if (!EqualsNoCase(url.substr(0, scheme), "http")) return false;
    rest = url.substr(scheme + 3);
    if (rest.empty()) return false;
  }
  size_t slash = rest.find('/');
  if (slash == 0) return false;
  if (slash == std::string::npos) {
    host = rest;
    path.clear();
  } else if (slash == rest.size() - 1) {
    host = rest.substr(0, slash);
    path.clear();
  } else {
    host = rest.substr(0, slash);
    path = rest.substr(slash);
  }
  if (host.empty() || path.size() > kMaxRequestPath) return false;
  // The last ':' splits off the port: "h:8080/log" gives host "h", port 8080 and path "/log".
  size_t colon = host.rfind(':');
  if (colon == std::string::npos) return true;
  if (colon == host.size() - 1) return false;
  port = LeadingPort(host.substr(colon + 1));
  if (port == 0) return false;
  host.resize(colon);
  return !host.empty();
}

std::string EncodeBase64(const void* bytes, size_t length) {
  return Base64Codec().Encode(static_cast<const unsigned char*>(bytes), length);
}

bool IsBase64Char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string DecodeBase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : text) {
    if (!IsBase64Char(c)) break;  // "=" included
    // Each character adds 6 bits; four characters make 24 bits, written as three bytes, high byte
    // first.
    bits = bits << 6 | static_cast<uint32_t>(Base64Value(c));
    if (++count == 4) {
      out += static_cast<char>(bits >> 16 & 0xFF);
      out += static_cast<char>(bits >> 8 & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // A final group of n characters holds n - 1 bytes.
  if (count >= 2) {
    // The partial group is left-aligned: "TWE" leaves 18 bits, and shifting them by 6 gives the
    // two bytes "Ma".
    bits <<= 6 * (4 - count);
    out += static_cast<char>(bits >> 16 & 0xFF);
    if (count == 3) out += static_cast<char>(bits >> 8 & 0xFF);
  }
  return out;
}

std::string BuildUploadBody(const std::string& logName, bool text, const std::string& machineId,
                            const std::string& message) {
  return "logID=" + logName + "&isText=" + (text ? "1" : "0") + "&machineID=" + machineId +
         "&logData=" + UrlEncode(EncodeBase64(message.data(), message.size()));
}

HttpPostClient::HttpPostClient(std::string host, int port, std::function<bool()> stopRequested)
    : host_(std::move(host)), port_(port), stopRequested_(std::move(stopRequested)) {}

HttpPostClient::~HttpPostClient() { Close(); }

bool HttpPostClient::Connect() {
  // Any earlier socket is dropped first, so a reconnect never keeps the old descriptor open.
  Close();
  uint32_t address = ResolveIPv4(host_);
  if (address == INADDR_NONE || port_ <= 0 || port_ > 65535) return false;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  uint64_t deadline = MonotonicMs() + kConnectTimeoutMs;
  if (!ConnectStoppable(s, to, [&] { return Stopped() || MonotonicMs() >= deadline; })) {
    closesocket(s);
    return false;
  }
  SetWaitSlice(s);
  socket_ = s;
  return true;
}

void HttpPostClient::Close() {
  if (socket_ >= 0) closesocket(socket_);
  socket_ = -1;
}

void HttpPostClient::BeginPost(const std::string& path) {
  lines_.push_back("POST " + path + " HTTP/1.1");
  AddHeader("Host", host_);
  AddHeader("Accept-Encoding", "identity");
}

void HttpPostClient::AddHeader(const std::string& name, const std::string& value) {
  lines_.push_back(name + ": " + value);
}

void HttpPostClient::AddHeader(const std::string& name, int value) { AddHeader(name, std::to_string(value)); }

bool HttpPostClient::SendHeaders() {
  // The empty line becomes the blank "\r\n" that ends the header block. Lines are cleared even
  // when the send fails, so the next request starts empty.
  lines_.emplace_back();
  std::string block;
  for (const std::string& line : lines_) block += line + "\r\n";
  lines_.clear();
  return Send(block.data(), block.size());
}

bool HttpPostClient::Send(const void* bytes, size_t length) {
  if (socket_ < 0 && !Connect()) return false;
  const char* p = static_cast<const char*>(bytes);
  uint64_t deadline = MonotonicMs() + kSendTimeoutMs;
  while (length > 0) {
    ssize_t n = send(socket_, p, length, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      length -= static_cast<size_t>(n);
      // The deadline restarts after each partial write, so kSendTimeoutMs limits a stall, not the
      // whole transfer.
      deadline = MonotonicMs() + kSendTimeoutMs;
      continue;
    }
    // An error, a zero-byte send, a stop request or an expired deadline closes the socket, so the
    // next Send reconnects.
    if (n < 0 && WouldBlock(errno) && !Stopped() && MonotonicMs() < deadline) continue;
    Close();
    return false;
  }
  return true;
}

bool HttpPostClient::ReceiveReply() {
  if (socket_ < 0) return false;
  char reply[kReplyReadSize];
  uint64_t deadline = MonotonicMs() + kReplyTimeoutMs;
  for (;;) {
    ssize_t n = recv(socket_, reply, sizeof reply, 0);
    // Any bytes count as a reply; their contents are not parsed.
    if (n > 0) return true;
    if (n == 0) {
      Close();
      return true;
    }
    if (!WouldBlock(errno) || Stopped() || MonotonicMs() >= deadline) {
      Close();
      return false;
    }
  }
}

void UploadBatchToServer(const UploadBatch& batch, bool binary, const std::string& destUrl,
                         const std::string& machineId, const std::function<bool()>& stopRequested) {
  std::string host, path;
  int port = 0;
  if (!ParseUrl(destUrl, host, path, port)) return;
  HttpPostClient client(host, port, stopRequested);
  for (const std::string& message : batch.messages) {
    if (stopRequested && stopRequested()) break;
    std::string body = BuildUploadBody(batch.name, !binary, machineId, message);
    // The Content-Length value goes through the int overload of AddHeader, so bodies larger than
    // INT32_MAX are skipped.
    if (body.size() > static_cast<size_t>(INT32_MAX)) continue;
    client.BeginPost(path.empty() ? "/" : path);
    client.AddHeader("Connection", "keep-alive");
    client.AddHeader("Content-Length", static_cast<int>(body.size()));
    client.AddHeader("Content-type", "application/x-www-form-urlencoded");
    client.AddHeader("Accept", "text/plain");
    if (!client.SendHeaders() || !client.Send(body.data(), body.size())) break;
    if (client.HasSocket() && !client.ReceiveReply()) break;
  }
  client.Close();
}

}  // namespace KivoUtil
