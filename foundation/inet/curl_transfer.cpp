#include "foundation/inet/curl_transfer.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/tick.h"

namespace inet {

namespace {
// The longest single sleep in curl_multi_poll: the wait limit is checked at least this often,
// and a step that libcurl forgets to wake itself for is taken no later.
constexpr int kPollSliceMs = 100;
}  // namespace

CurlTransfer::CurlTransfer(CURLM* multi, CURL* easy, bool hasCredentials, int waitLimitMs)
    : multi_(multi), easy_(easy), hasCredentials_(hasCredentials), waitLimitMs_(waitLimitMs) {
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

CurlTransfer::~CurlTransfer() {
  if (added_) curl_multi_remove_handle(multi_, easy_);
  curl_easy_cleanup(easy_);
  curl_slist_free_all(requestHeaders_);
}

void CurlTransfer::SetRequestHeaders(curl_slist* headers) {
  curl_slist_free_all(requestHeaders_);
  requestHeaders_ = headers;
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, requestHeaders_);
}

void CurlTransfer::SetPostBody(std::string body) {
  postBody_ = std::move(body);
  curl_easy_setopt(easy_, CURLOPT_POST, 1L);
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody_.size()));
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, postBody_.data());
}

void CurlTransfer::EnableUpload() {
  upload_ = true;
  curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy_, CURLOPT_READFUNCTION, OnUpload);
  curl_easy_setopt(easy_, CURLOPT_READDATA, this);
}

bool CurlTransfer::Start() {
  if (added_) return false;
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    End(CURLE_FAILED_INIT);
    return false;
  }
  added_ = true;
  return true;
}

void CurlTransfer::End(CURLcode result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  if (added_) {
    curl_multi_remove_handle(multi_, easy_);
    added_ = false;
  }
}

size_t CurlTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  size_t bytes = size * count;
  t->progressed_ = true;
  std::string_view line(data, bytes);
  if (!t->headers_.Feed(line)) return 0;  // too many header bytes: curl fails the transfer
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty() && t->headers_.HasStatus()) {
    // The block is final unless curl goes on by itself: an interim answer, a redirect that it
    // follows, or the first challenge when it holds credentials. A misjudged "not final" only
    // makes AwaitAnswer wait for the body or the end.
    int status = t->headers_.StatusCode();
    std::string ignored;
    bool followed = status >= 300 && status < 400 && t->headers_.Find("Location", 0, &ignored);
    bool challenged = status == 401 && t->hasCredentials_ && t->headers_.Find("WWW-Authenticate", 0, &ignored) &&
                      ++t->authChallenges_ == 1;
    t->answerFinal_ = status >= 200 && !followed && !challenged;
  }
  return bytes;
}

size_t CurlTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  size_t bytes = size * count;
  if (t->body_.size() - t->bodyOffset_ >= kReadAheadBytes) {
    t->receivePaused_ = true;  // curl keeps these bytes and hands them over again
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->bodyOffset_ > 0 && t->bodyOffset_ == t->body_.size()) {
    t->body_.clear();
    t->bodyOffset_ = 0;
  }
  t->body_.append(data, bytes);
  t->bodyStarted_ = true;
  t->progressed_ = true;
  return bytes;
}

size_t CurlTransfer::OnUpload(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  size_t available = t->outgoing_.size() - t->outgoingOffset_;
  if (available == 0) {
    if (t->uploadEnding_) return 0;
    t->sendPaused_ = true;
    return CURL_READFUNC_PAUSE;
  }
  size_t n = std::min(available, size * count);
  std::memcpy(data, t->outgoing_.data() + t->outgoingOffset_, n);
  t->outgoingOffset_ += n;
  t->progressed_ = true;
  return n;
}

template <class Done>
bool CurlTransfer::Pump(Done done) {
  uint64_t idleSince = MonotonicMs();
  for (;;) {
    if (done()) return true;
    if (ended_) return result_ == CURLE_OK;
    // Twice: libcurl 7.88 leaves an FTP transfer that has just entered passive mode waiting for
    // another call without arming a timer or a socket; a call with nothing to do costs nothing.
    int running = 0;
    curl_multi_perform(multi_, &running);
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      End(CURLE_FAILED_INIT);
      return false;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) End(msg->data.result);
    }
    if (done()) return true;
    if (ended_) return result_ == CURLE_OK;
    uint64_t now = MonotonicMs();
    if (progressed_) {
      progressed_ = false;
      idleSince = now;
    } else if (now - idleSince >= static_cast<uint64_t>(waitLimitMs_)) {
      End(CURLE_OPERATION_TIMEDOUT);
      return false;
    }
    int remaining = static_cast<int>(static_cast<uint64_t>(waitLimitMs_) - (now - idleSince));
    curl_multi_poll(multi_, nullptr, 0, std::max(1, std::min(remaining, kPollSliceMs)), nullptr);
  }
}

bool CurlTransfer::AwaitAnswer() {
  if (!added_ && !ended_) return false;
  Pump([this] { return answerFinal_ || bodyStarted_; });
  // An answer that arrived counts even when its body then failed: Read reports that.
  return !Failed() || answerFinal_ || bodyStarted_;
}

int64_t CurlTransfer::Read(void* buffer, size_t size) {
  if (upload_) return -1;
  if (size == 0) return Failed() ? -1 : 0;
  if (bodyOffset_ == body_.size() && !ended_) {
    if (receivePaused_) {
      receivePaused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand the held bytes over at once
    }
    Pump([this] { return bodyOffset_ < body_.size(); });
  }
  size_t n = std::min(size, body_.size() - bodyOffset_);
  if (n > 0) {
    std::memcpy(buffer, body_.data() + bodyOffset_, n);
    bodyOffset_ += n;
    return static_cast<int64_t>(n);
  }
  return Failed() || !ended_ ? -1 : 0;
}

bool CurlTransfer::Write(const void* data, size_t size) {
  if (!upload_ || uploadEnding_ || ended_) return false;
  outgoing_.assign(static_cast<const char*>(data), size);
  outgoingOffset_ = 0;
  if (sendPaused_) {
    sendPaused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
  bool taken = Pump([this] { return outgoingOffset_ == outgoing_.size(); });
  return taken && outgoingOffset_ == outgoing_.size();
}

bool CurlTransfer::Finish() {
  if (!upload_) return !Failed();
  uploadEnding_ = true;
  if (sendPaused_) {
    sendPaused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
  Pump([] { return false; });
  return ended_ && result_ == CURLE_OK;
}

}  // namespace inet
