// WinInetClient and AsyncWinInetClient: a small HTTP, HTTPS and FTP client on libcurl. One
// object holds one server connection (a session, its cookie jar and its open connections), the
// form parameters and cookies of the next request, and at most one open request: an HTTP answer
// or an FTP file.
//
// A download, a form post and an FTP upload:
//   WinInetClient c;
//   c.OpenServerUrl("http://127.0.0.1:8080/list", nullptr, nullptr, WinInetClient::kHttp, "agent/1");
//   c.AddCookie("sid", "42");
//   if (c.SendGet(c.GetPath().c_str(), nullptr) && c.QueryStatusCode() == 200)
//     while ((n = c.ReadResponse(buffer, sizeof buffer)) > 0) use(buffer, n);  // 0 end, -1 failed
//   c.AddParameter("name", "li");
//   c.AddParameter("photo", "/home/li/a.png", true);   // a file part
//   c.SendPostMultipart("/upload", nullptr);
//   c.ConnectServer("127.0.0.1", 2121, "li", "secret", WinInetClient::kFtp, "agent/1");
//   c.FtpUpload("in/a.png", "/home/li/a.png", false);
//
// Every wait is bounded: connecting by kConnectLimitMs, and any wait without progress by the
// wait limit (kDefaultWaitLimitMs unless SetWaitLimit says otherwise). Failures are results
// (false, -1, 0); nothing is logged, credentials least of all. HTTP requests follow redirects
// (http and https only); certificates of https servers are checked.
//
// Threads: an object is used by one thread at a time. AsyncWinInetClient's status callback runs
// on a thread of the object's own (see there).
#pragma once
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/inet/curl_transfer.h"
#include "foundation/inet/form_body.h"
#include "platform/win/types.h"

class WinInetClient {
 public:
  enum Kind { kFtp = 0, kHttp = 1, kHttps = 2 };
  // The method numbers of SendRequest.
  enum Method { kMethodGet = 0, kMethodPostForm = 1, kMethodPostMultipart = 2 };

  static constexpr int kConnectLimitMs = 30000;
  static constexpr int kDefaultWaitLimitMs = 60000;

  WinInetClient();
  virtual ~WinInetClient();
  WinInetClient(const WinInetClient&) = delete;
  WinInetClient& operator=(const WinInetClient&) = delete;

  // Splits the URL (the scheme names the kind: "https", "http", "ftp", else defaultKind), keeps
  // its path and connects; the URL's user and password serve when user is null or empty.
  bool OpenServerUrl(const char* url, const char* user, const char* password, int defaultKind, const char* agent);
  // Opens a new session (closing the previous one) and empties the parameter and cookie lists.
  // Port 0 is the kind's default. HTTP servers are first reached by a request; an FTP server is
  // reached and logged in to at once.
  bool ConnectServer(const char* server, int port, const char* user, const char* password, int kind,
                     const char* agent);
  void CloseHandles();
  // Closes the open request; for an FTP file being written, first ends it and waits for the
  // server to confirm it. False when that confirmation failed.
  bool CloseRequest();

  // Each returns the count of parameters (cookies) after appending; ints are written "%d",
  // floating-point numbers "%f".
  int AddParameter(const char* name, int value);
  int AddParameter(const char* name, float value);
  int AddParameter(const char* name, double value);
  int AddParameter(const char* name, const char* value);
  int AddParameter(const char* name, const char* value, bool isFile);
  int AddCookie(const char* name, int value);
  int AddCookie(const char* name, float value);
  int AddCookie(const char* name, double value);
  int AddCookie(const char* name, const char* value);
  void ClearParameters() { parameters_.clear(); }
  void ClearCookies() { cookies_.clear(); }

  // Each sends one request and waits for its answer's headers (AsyncWinInetClient: see there).
  // Cookies are set first for CookieUrl(path); a cookie whose name or value could not travel in
  // a Cookie header fails the request. A failed request leaves no request open.
  bool SendGet(const char* path, const char* referrer);
  // The parameters URL-encoded as name=value joined by "&".
  bool SendPostForm(const char* path, const char* referrer);
  // multipart/form-data with the boundary kMultipartBoundary; a file part carries the file's
  // bytes and its base name. Fails when a file cannot be read.
  bool SendPostMultipart(const char* path, const char* referrer);
  // kMethodGet, kMethodPostForm or kMethodPostMultipart.
  bool SendRequest(int method, const char* path, const char* referrer);

  // The open answer's headers: the status code (404 without an answer), Content-Length (0 when
  // missing), Content-Type (none when missing).
  int QueryStatusCode();
  uint64_t QueryContentLength();
  std::optional<std::string> QueryContentType();
  // Copy a text with its terminating zero into the buffer and return its length; 0 when there
  // is none or it does not fit.
  size_t QueryRawHeaders(char* buffer, size_t size);
  size_t QuerySetCookie(char* buffer, size_t size, int index);
  // Body bytes of the open request: the count read, 0 at the end of the body, -1 on a failure
  // (or without a request). A failure closes the request.
  int64_t ReadResponse(void* buffer, size_t size);

  // The whole remote file into the local path; the local file is replaced only by a complete
  // download.
  bool FtpDownload(const char* remoteName, const char* localPath, bool ascii);
  bool FtpUpload(const char* remoteName, const char* localPath, bool ascii);
  // A remote file a piece at a time: the first call opens it (a call with another name opens
  // that one instead). FtpRead: the count read, 0 at the end (the file is then closed), -1 on a
  // failure. FtpWrite: the count written or -1; CloseRequest ends the file.
  int64_t FtpRead(const char* remoteName, void* buffer, size_t size, bool ascii);
  int64_t FtpWrite(const char* remoteName, const void* buffer, size_t size, bool ascii);

  // Where a request for path goes, and the address its cookies are set for:
  // "http[s]://server[:port]path", the port only when it is not the kind's default.
  std::string RequestUrl(const char* path) const;
  std::string CookieUrl(const char* path) const;
  const std::string& GetServer() const { return server_; }
  int GetPort() const { return port_; }
  int GetKind() const { return kind_; }
  const std::string& GetPath() const { return path_; }
  void SetWaitLimit(int ms) { waitLimitMs_ = ms > 0 ? ms : kDefaultWaitLimitMs; }

 protected:
  // Waits for the answer of the request just started (request_); false closes it.
  virtual bool AwaitAnswer(bool post);
  // Ends work that runs elsewhere on request_ before the caller's thread touches it.
  virtual void Settle() {}
  void DropRequest();
  int WaitLimitMs() const { return waitLimitMs_; }

  std::unique_ptr<inet::CurlTransfer> request_;

 private:
  enum class FtpFile { kNone, kReading, kWriting };
  bool SendHttp(int method, const char* path, const char* referrer);
  bool FtpLogIn();
  // A new easy handle of the session with the options every transfer shares.
  CURL* NewEasy(const std::string& url) const;
  bool SetCookies(CURL* easy) const;
  std::unique_ptr<inet::CurlTransfer> OpenFtpFile(const char* remoteName, bool ascii, bool upload);
  std::string HostForUrl() const;
  int DefaultPort() const;

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::string server_, user_, password_, path_, agent_;
  int port_ = 0;
  int kind_ = kHttp;
  std::vector<inet::FormParameter> parameters_;
  std::vector<inet::FormCookie> cookies_;
  int waitLimitMs_ = kDefaultWaitLimitMs;
  FtpFile ftpFile_ = FtpFile::kNone;
  std::string ftpName_;
};

// The status an AsyncWinInetClient reports when a request's answer is in (or it failed); info
// points to an InternetAsyncResult.
constexpr DWORD INTERNET_STATUS_REQUEST_COMPLETE = 100;
struct InternetAsyncResult {
  uintptr_t dwResult;  // 1 when the answer's headers are in, 0 when the request failed
  DWORD dwError;       // 0, or the libcurl error code
};

// The client with an asynchronous send: SendGet returns once the request has started, and the
// status callback reports INTERNET_STATUS_REQUEST_COMPLETE from the object's own thread when the
// answer is in; the POSTs wait for the completion event, which the callback sets through
// SignalCompletion. The callback may call nothing of the object but SignalCompletion. Without a
// callback the object sets the event itself. Every other call first waits for a started request.
class AsyncWinInetClient : public WinInetClient {
 public:
  using StatusCallback = void (*)(void* context, DWORD status, const void* info, DWORD infoLength);

  // The callback's context is the object itself.
  explicit AsyncWinInetClient(StatusCallback callback);
  ~AsyncWinInetClient() override;

  bool SignalCompletion();
  // Waits for the completion event (and consumes it); false when the wait limit passed first.
  bool WaitCompletion();

 protected:
  bool AwaitAnswer(bool post) override;
  void Settle() override;

 private:
  StatusCallback callback_;
  std::thread worker_;
  bool workerOk_ = false;
  std::mutex eventLock_;
  std::condition_variable eventCv_;
  bool eventSet_ = false;
};
