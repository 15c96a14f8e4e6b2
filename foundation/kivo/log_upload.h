// The remote output of the KivoUtil logs. Writers only queue (log name, message) pairs; the
// library's worker drains the queues into batches of consecutive messages of one log and posts
// each message as an HTTP form over one plain TCP connection per batch:
//
//   POST /path HTTP/1.1\r\n
//   Host: host\r\n
//   Accept-Encoding: identity\r\n
//   Connection: keep-alive\r\n
//   Content-Length: 75\r\n
//   Content-type: application/x-www-form-urlencoded\r\n
//   Accept: text/plain\r\n
//   \r\n
//   logID=A&isText=1&machineID=02:FC:00:00:00:01&logData=W0FdIC0%2BIHgNCg%3D%3D
//
// Replies are read and thrown away. Every socket step has a time-out and watches a stop
// request; a failed send ends the batch (its other messages are dropped). Sends never raise
// SIGPIPE. Only "http" URLs (or URLs without a scheme) are used.
//
// Threads: the queues and BuildUploadBatches belong to the library lock; HttpPostClient and
// UploadBatchToServer run on the worker alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace KivoUtil {

constexpr size_t kMaxUploadQueue = 1000;   // pending messages per queue
constexpr size_t kMaxRequestPath = 497;    // the request line fits 512 bytes
constexpr size_t kReplyReadSize = 2048;
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kSendTimeoutMs = 5000;  // without progress
constexpr uint32_t kReplyTimeoutMs = 5000;

using UploadQueue = std::deque<std::pair<std::string, std::string>>;

struct UploadBatch {
  std::string name;
  std::vector<std::string> messages;
};

// Appends, first dropping the oldest entry when the queue holds kMaxUploadQueue or more.
void QueueUpload(UploadQueue& queue, const std::string& name, std::string message);
// Empties the queue into batches of consecutive entries with one name (A, B, A: three batches),
// appended to `batches`.
void BuildUploadBatches(UploadQueue& queue, std::vector<UploadBatch>& batches);

// "http://host:port/path" -> host, path ("" when there is none) and port (80 by default).
// Refused: a scheme other than http, no host, a port that ends the text or reads 0, a path
// longer than kMaxRequestPath, texts shorter than 4 characters.
bool ParseUrl(const std::string& url, std::string& host, std::string& path, int& port);

std::string EncodeBase64(const void* bytes, size_t length);
// Reads up to the first "=" or the first character that is not base64.
std::string DecodeBase64(const std::string& text);
bool IsBase64Char(unsigned char c);

// "logID=<name>&isText=<1|0>&machineID=<id>&logData=<url-encoded base64 of the message>".
std::string BuildUploadBody(const std::string& logName, bool text, const std::string& machineId,
                            const std::string& message);

// One HTTP/1.1 connection: header lines are collected, then sent as one block; the socket is
// opened on the first send.
class HttpPostClient {
 public:
  HttpPostClient(std::string host, int port, std::function<bool()> stopRequested = nullptr);
  ~HttpPostClient();
  HttpPostClient(const HttpPostClient&) = delete;
  HttpPostClient& operator=(const HttpPostClient&) = delete;

  bool Connect();
  void Close();
  bool HasSocket() const { return socket_ >= 0; }
  // "POST <path> HTTP/1.1", "Host: <host>", "Accept-Encoding: identity".
  void BeginPost(const std::string& path);
  void AddHeader(const std::string& name, const std::string& value);
  void AddHeader(const std::string& name, int value);
  bool SendHeaders();
  // Connects when there is no socket; false when the connection or a byte could not be sent
  // (the socket is then closed).
  bool Send(const void* bytes, size_t length);
  // One read of up to kReplyReadSize bytes, discarded. False when no reply came in time or the
  // read failed (the socket is then closed); a peer that closed the connection just leaves no
  // socket, so the next send connects again.
  bool ReceiveReply();

 private:
  bool Stopped() const { return stopRequested_ && stopRequested_(); }

  std::string host_;
  int port_;
  int socket_ = -1;
  std::vector<std::string> lines_;
  std::function<bool()> stopRequested_;
};

// Posts every message of the batch to `destUrl`, in order, over one connection. A URL that does
// not parse drops the batch; a failed send, a missing reply or a stop request ends it.
void UploadBatchToServer(const UploadBatch& batch, bool binary, const std::string& destUrl,
                         const std::string& machineId, const std::function<bool()>& stopRequested);

}  // namespace KivoUtil
