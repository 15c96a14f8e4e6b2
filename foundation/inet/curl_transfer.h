// One transfer on a libcurl easy handle, moved a piece at a time through the session's multi
// handle: the transfer advances only inside this class's calls, so a reader that stops reading
// holds the server back instead of filling memory.
//
//   CurlTransfer t(multi, easy, hasCredentials, waitLimitMs);   // easy: URL and options set
//   t.Start();
//   t.AwaitAnswer();                      // HTTP: the answer's header block is in
//   while ((n = t.Read(buffer, size)) > 0) use(buffer, n);   // 0: the end, -1: a failure
// An upload instead: t.EnableUpload() before Start, then Write(...) pieces and Finish().
//
// Not thread-safe: one thread at a time drives a transfer and its multi handle.
#pragma once
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/inet/http_headers.h"

namespace inet {

// Body bytes held for the reader before the transfer pauses.
constexpr size_t kReadAheadBytes = 256 * 1024;

class CurlTransfer {
 public:
  // Takes the easy handle. waitLimitMs bounds every wait without progress.
  CurlTransfer(CURLM* multi, CURL* easy, bool hasCredentials, int waitLimitMs);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  CURL* Easy() const { return easy_; }
  // Header lines the request carries and the body of a POST; both live as long as the transfer.
  void SetRequestHeaders(curl_slist* headers);
  void SetPostBody(std::string body);
  // The transfer sends what Write hands it (an FTP upload).
  void EnableUpload();
  bool Start();

  // Waits until the answer's final header block is complete, the body begins or the transfer
  // ends; false when it failed before an answer came.
  bool AwaitAnswer();
  // Body bytes: the count read, 0 at the end of the body, -1 when the transfer failed (bytes
  // that arrived before the failure are read first).
  int64_t Read(void* buffer, size_t size);
  // Waits until the transfer has taken all the bytes; false when it failed.
  bool Write(const void* data, size_t size);
  // Ends the upload and waits for the transfer's end; true when the server took everything.
  bool Finish();

  bool Ended() const { return ended_; }
  bool Failed() const { return ended_ && result_ != CURLE_OK; }
  CURLcode Result() const { return result_; }
  const HttpHeaderBlock& Headers() const { return headers_; }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnUpload(char* data, size_t size, size_t count, void* self);
  // Drives the transfer until done() holds or it ends; false on a failure or a wait that
  // passed the limit (the transfer then counts as failed).
  template <class Done>
  bool Pump(Done done);
  void End(CURLcode result);

  CURLM* multi_;
  CURL* easy_;
  curl_slist* requestHeaders_ = nullptr;
  std::string postBody_;
  bool hasCredentials_;
  int waitLimitMs_;
  bool added_ = false;
  bool ended_ = false;
  CURLcode result_ = CURLE_OK;
  bool progressed_ = false;

  HttpHeaderBlock headers_;
  bool answerFinal_ = false;
  int authChallenges_ = 0;
  bool bodyStarted_ = false;
  std::string body_;
  size_t bodyOffset_ = 0;
  bool receivePaused_ = false;

  bool upload_ = false;
  std::string outgoing_;
  size_t outgoingOffset_ = 0;
  bool uploadEnding_ = false;
  bool sendPaused_ = false;
};

}  // namespace inet
