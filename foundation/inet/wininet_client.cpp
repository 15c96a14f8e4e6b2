/*
 * A libcurl-backed client. Connecting creates a multi handle and a share handle that shares
 * cookies and DNS, and an FTP connection logs in at once. Each request gets an easy handle from
 * NewEasy, is wrapped in a CurlTransfer kept as request_, and waits for its answer. Every call
 * that starts or inspects a request calls Settle first, so the asynchronous subclass joins its
 * worker before request_ is touched, and starting a request closes the previous one through
 * CloseRequest. ftpFile_ and ftpName_ let consecutive FtpRead or FtpWrite calls on one name reuse
 * the open transfer.
 */
#include "foundation/inet/wininet_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/encoding.h"
#include "foundation/inet/url_split.h"

namespace fs = std::filesystem;

namespace {

// Redirect hops an HTTP request may follow before libcurl fails it.
constexpr long kMaxRedirects = 10;
// Chunk size for FtpDownload and FtpUpload; memory per copy stays at 64 KiB whatever the file
// size.
constexpr size_t kFilePieceBytes = 64 * 1024;

// curl_global_init runs once per process, on the first client constructed, whichever thread
// constructs it.
std::once_flag g_curlInit;

// Null counts as no line break, so null agents and referrers pass; a CR or LF would let the text
// end a header early.
bool HasLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

// Host names, IPv4 and IPv6 literals; nothing that could end the host part of a URL.
bool IsServerName(const std::string& s) {
  // Names over 255 bytes are refused; ':' is admitted for IPv6 literals, which HostForUrl wraps in
  // brackets, while '@', '/', '[' and the like fail.
  if (s.empty() || s.size() > 255) return false;
  for (unsigned char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// Writes '%' and then two hex digits, the high four bits first.
void PercentEncode(unsigned char c, std::string* out) {
  *out += '%';
  *out += HexDigit(c >> 4);
  *out += HexDigit(c);
}

// The request target: a leading "/", and the bytes that cannot stand in a request line
// (controls, spaces, non-ASCII) percent-encoded.
std::string RequestPath(const char* path) {
  std::string out = "/";
  const char* p = path ? path : "";
  // out already holds one '/', so one leading '/' is skipped: "a b" and "/a b" both give "/a%20b",
  // and null gives "/". '%' and '?' pass unchanged, so encoded text and queries are kept.
  if (*p == '/') ++p;
  for (; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7F) PercentEncode(c, &out);
    else out += static_cast<char>(c);
  }
  return out;
}

// An FTP name in URL form: relative names stay relative to the login folder; a leading "/"
// becomes "%2F", which makes the name absolute.
std::string FtpUrlPath(const std::string& name) {
  std::string out = "/";
  size_t i = 0;
  // For "/pub/a b" the result is "/%2Fpub/a%20b"; for "in/a.png" it is "/in/a.png".
  if (!name.empty() && name[0] == '/') {
    out += "%2F";
    i = 1;
  }
  for (; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Only unreserved characters and '/' stay; '%', '?', '#' and everything else are encoded, so a
    // name cannot add query or fragment parts.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) out += static_cast<char>(c);
    else PercentEncode(c, &out);
  }
  return out;
}

// What a Cookie header can carry: no controls, and nothing that ends a name or a pair.
bool IsCookieText(const std::string& s, bool isName) {
  // Names must be non-empty and free of space, '=' and ','; values may be empty and may hold
  // those. Neither may hold controls (tab included) or ';', which would split the tab-separated
  // cookie line or the header.
  if (isName && s.empty()) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == ';') return false;
    if (isName && (c == ' ' || c == '=' || c == ',')) return false;
  }
  return true;
}

std::string Formatted(const char* format, double value) {
  // snprintf cuts anything past 511 characters; "%f" of 1e300 gives about 308 characters, which
  // still fits.
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string TempNameBeside(const std::string& path) {
  // The temporary file sits in the target's folder, so the later rename replaces the file in
  // place, and a random suffix keeps parallel downloads to one path apart.
  return path + ".~" + std::to_string(std::random_device{}());
}

}  // namespace

WinInetClient::WinInetClient() {
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

WinInetClient::~WinInetClient() { CloseHandles(); }

bool WinInetClient::OpenServerUrl(const char* url, const char* user, const char* password, int defaultKind,
                                  const char* agent) {
  inet::UrlParts parts;
  // A null or rejected URL fails before ConnectServer runs, so the previous session survives.
  if (!url || !inet::SplitUrl(url, &parts)) return false;
  int kind = parts.scheme == "https" ? kHttps : parts.scheme == "http" ? kHttp : parts.scheme == "ftp" ? kFtp
                                                                                                          : defaultKind;
  // A non-empty user replaces both URL credentials, the password too, even when the caller's
  // password is null.
  bool given = user && *user;
  if (!ConnectServer(parts.host.c_str(), parts.port, given ? user : parts.user.c_str(),
                     given ? password : parts.password.c_str(), kind, agent))
    return false;
  // Set only after ConnectServer, which clears path_.
  path_ = parts.path;
  return true;
}

bool WinInetClient::ConnectServer(const char* server, int port, const char* user, const char* password, int kind,
                                  const char* agent) {
  // The old session is closed first, so a call that then fails its checks leaves no session at
  // all.
  CloseHandles();
  path_.clear();
  parameters_.clear();
  cookies_.clear();
  // Port 0 passes here and becomes DefaultPort below; the kind check relies on kFtp to kHttps
  // being 0 to 2.
  if (!server || !IsServerName(server) || kind < kFtp || kind > kHttps || port < 0 || port > 65535 ||
      HasLineBreak(agent))
    return false;
  multi_ = curl_multi_init();
  share_ = curl_share_init();
  if (!multi_ || !share_) {
    CloseHandles();
    return false;
  }
  // Every easy handle of the session uses share_, so cookies that servers set on one request go
  // out with the next, and DNS lookups are reused.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  server_ = server;
  kind_ = kind;
  port_ = port ? port : DefaultPort();
  user_ = user ? user : "";
  password_ = password ? password : "";
  agent_ = agent ? agent : "";

  if (kind_ == kFtp && !FtpLogIn()) {
    CloseHandles();
    return false;
  }
  return true;
}

bool WinInetClient::FtpLogIn() {
  // The connection stays open for the transfers that follow.
  CURL* easy = NewEasy("ftp://" + HostForUrl() + ":" + std::to_string(port_) + "/");
  if (!easy) return false;
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  inet::CurlTransfer login(multi_, easy, !user_.empty(), waitLimitMs_);
  return login.Start() && login.AwaitAnswer() && login.Ended();
}

void WinInetClient::CloseHandles() {
  CloseRequest();
  // request_ is built on multi_ and share_, so CloseRequest releases it before they are cleaned
  // up.
  if (multi_) curl_multi_cleanup(multi_);
  if (share_) curl_share_cleanup(share_);
  multi_ = nullptr;
  share_ = nullptr;
}

bool WinInetClient::CloseRequest() {
  // Settle first so no worker still uses request_. Only an FTP file being written is finished, and
  // its confirmation decides the result; any other open request is simply dropped.
  Settle();
  bool ok = true;
  if (request_ && ftpFile_ == FtpFile::kWriting) ok = request_->Finish();
  DropRequest();
  return ok;
}

void WinInetClient::DropRequest() {
  request_.reset();
  ftpFile_ = FtpFile::kNone;
  ftpName_.clear();
}

int WinInetClient::AddParameter(const char* name, int value) {
  return AddParameter(name, std::to_string(value).c_str(), false);
}
int WinInetClient::AddParameter(const char* name, float value) {
  // Both float and double print six decimals, so 1.5f gives "1.500000".
  return AddParameter(name, Formatted("%f", value).c_str(), false);
}
int WinInetClient::AddParameter(const char* name, double value) {
  return AddParameter(name, Formatted("%f", value).c_str(), false);
}
int WinInetClient::AddParameter(const char* name, const char* value) { return AddParameter(name, value, false); }
int WinInetClient::AddParameter(const char* name, const char* value, bool isFile) {
  // Null name or value is stored as empty; duplicates are kept, in the order added.
  parameters_.push_back({name ? name : "", value ? value : "", isFile});
  return static_cast<int>(parameters_.size());
}

int WinInetClient::AddCookie(const char* name, int value) { return AddCookie(name, std::to_string(value).c_str()); }
int WinInetClient::AddCookie(const char* name, float value) { return AddCookie(name, Formatted("%f", value).c_str()); }
int WinInetClient::AddCookie(const char* name, double value) { return AddCookie(name, Formatted("%f", value).c_str()); }
int WinInetClient::AddCookie(const char* name, const char* value) {
  cookies_.push_back({name ? name : "", value ? value : ""});
  return static_cast<int>(cookies_.size());
}

int WinInetClient::DefaultPort() const { return kind_ == kHttps ? 443 : kind_ == kFtp ? 21 : 80; }

std::string WinInetClient::HostForUrl() const {
  // A ':' marks an IPv6 literal, which a URL must bracket: "::1" gives "[::1]".
  return server_.find(':') == std::string::npos ? server_ : "[" + server_ + "]";
}

std::string WinInetClient::RequestUrl(const char* path) const {
  const char* scheme = kind_ == kHttps ? "https://" : kind_ == kFtp ? "ftp://" : "http://";
  return scheme + HostForUrl() + ":" + std::to_string(port_) + RequestPath(path);
}

std::string WinInetClient::CookieUrl(const char* path) const {
  // Only http or https, with the server unbracketed and the path appended as given, without
  // RequestPath's encoding.
  std::string url = (kind_ == kHttps ? "https://" : "http://") + server_;
  if (port_ != DefaultPort()) url += ":" + std::to_string(port_);
  return url + (path ? path : "");
}

CURL* WinInetClient::NewEasy(const std::string& url) const {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when transfers run
  // on AsyncWinInetClient's worker thread.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  // Protocols are limited by kind, so a URL or a redirect cannot turn an FTP session into HTTP or
  // the reverse.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kind_ == kFtp ? "ftp" : "http,https");
  // Connecting waits the smaller of 30 s and the wait limit; the response timeout is in whole
  // seconds, rounded up, so 1500 ms gives 2 s.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(kConnectLimitMs, waitLimitMs_)));
  curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((waitLimitMs_ + 999) / 1000));
  // Credentials go only with a non-empty user; a password alone is never sent.
  if (!user_.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password_.c_str());
  }
  return easy;
}

bool WinInetClient::SetCookies(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the session's jar: cookies set here and by servers
  for (const inet::FormCookie& cookie : cookies_) {
    if (!IsCookieText(cookie.name, true) || !IsCookieText(cookie.value, false)) return false;
    // A cookie of this host alone, for every path (Netscape cookie-file fields).
    std::string line = server_ + "\tFALSE\t/\tFALSE\t0\t" + cookie.name + "\t" + cookie.value;
    // Cookie "sid"="42" on server "h" gives the line "h\tFALSE\t/\tFALSE\t0\tsid\t42", an expiry
    // of 0 meaning a session cookie. The first cookie that fails its check or is refused fails the
    // request.
    if (curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str()) != CURLE_OK) return false;
  }
  return true;
}

bool WinInetClient::SendGet(const char* path, const char* referrer) { return SendHttp(kMethodGet, path, referrer); }
bool WinInetClient::SendPostForm(const char* path, const char* referrer) {
  return SendHttp(kMethodPostForm, path, referrer);
}
bool WinInetClient::SendPostMultipart(const char* path, const char* referrer) {
  return SendHttp(kMethodPostMultipart, path, referrer);
}
bool WinInetClient::SendRequest(int method, const char* path, const char* referrer) {
  // An out-of-range method fails without touching the open request, since only SendHttp closes it.
  return method >= kMethodGet && method <= kMethodPostMultipart && SendHttp(method, path, referrer);
}

bool WinInetClient::SendHttp(int method, const char* path, const char* referrer) {
  CloseRequest();
  // The previous request is closed even when this one then fails its checks.
  if (!multi_ || kind_ == kFtp || HasLineBreak(referrer)) return false;
  bool post = method != kMethodGet;
  std::string body, error;
  // The multipart body is built before any handle exists, so an unreadable file fails early; a GET
  // leaves body empty.
  if (method == kMethodPostMultipart && !inet::BuildMultipartBody(parameters_, &body, &error)) return false;
  if (method == kMethodPostForm) body = inet::BuildFormBody(parameters_);

  CURL* easy = NewEasy(RequestUrl(path));
  if (!easy) return false;
  auto transfer = std::make_unique<inet::CurlTransfer>(multi_, easy, !user_.empty(), waitLimitMs_);
  // Every request is sent as HTTP/1.0.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent_.c_str());
  if (referrer && *referrer) curl_easy_setopt(easy, CURLOPT_REFERER, referrer);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // CURLAUTH_ANY lets libcurl pick whichever scheme the server offers.
  if (!user_.empty()) curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  if (!SetCookies(easy)) return false;

  // The list is handed to the transfer through SetRequestHeaders and is not freed here.
  curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
  if (method == kMethodPostForm)
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  if (method == kMethodPostMultipart)
    headers = curl_slist_append(
        headers, (std::string("Content-Type: multipart/form-data; boundary=") + inet::kMultipartBoundary).c_str());
  transfer->SetRequestHeaders(headers);
  if (post) transfer->SetPostBody(std::move(body));
  else curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);

  if (!transfer->Start()) return false;
  // request_ is set only after Start succeeds, so the virtual AwaitAnswer always gets a started
  // request.
  request_ = std::move(transfer);
  return AwaitAnswer(post);
}

bool WinInetClient::AwaitAnswer(bool post) {
  if (request_->AwaitAnswer()) return true;
  DropRequest();
  return false;
}

int WinInetClient::QueryStatusCode() {
  Settle();
  // 404 stands both for a real 404 and for no answer at all.
  return request_ && request_->Headers().HasStatus() ? request_->Headers().StatusCode() : 404;
}

uint64_t WinInetClient::QueryContentLength() {
  Settle();
  return request_ ? request_->Headers().ContentLength() : 0;
}

std::optional<std::string> WinInetClient::QueryContentType() {
  Settle();
  std::string value;
  if (request_ && request_->Headers().Find("Content-Type", 0, &value)) return value;
  return std::nullopt;
}

namespace {
size_t CopyOut(const std::string& text, char* buffer, size_t size) {
  // The zero needs room too: a 5-character text needs size 6 or more. An empty text returns 0 like
  // a missing one.
  if (text.empty() || !buffer || text.size() >= size) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return text.size();
}
}  // namespace

size_t WinInetClient::QueryRawHeaders(char* buffer, size_t size) {
  Settle();
  return request_ ? CopyOut(request_->Headers().Raw(), buffer, size) : 0;
}

size_t WinInetClient::QuerySetCookie(char* buffer, size_t size, int index) {
  Settle();
  std::string value;
  // index counts Set-Cookie headers from 0; a negative index returns 0.
  if (!request_ || index < 0 || !request_->Headers().Find("Set-Cookie", static_cast<size_t>(index), &value)) return 0;
  return CopyOut(value, buffer, size);
}

int64_t WinInetClient::ReadResponse(void* buffer, size_t size) {
  Settle();
  if (!request_ || !buffer) return -1;
  int64_t n = request_->Read(buffer, size);
  // Only a failure drops the request; at the end of the body (0) it stays open, so its headers can
  // still be queried.
  if (n < 0) DropRequest();
  return n;
}

std::unique_ptr<inet::CurlTransfer> WinInetClient::OpenFtpFile(const char* remoteName, bool ascii, bool upload) {
  if (!multi_ || kind_ != kFtp || !remoteName || !*remoteName || HasLineBreak(remoteName)) return nullptr;
  CURL* easy = NewEasy("ftp://" + HostForUrl() + ":" + std::to_string(port_) + FtpUrlPath(remoteName));
  if (!easy) return nullptr;
  auto transfer = std::make_unique<inet::CurlTransfer>(multi_, easy, !user_.empty(), waitLimitMs_);
  // The name goes to RETR or STOR as it stands, relative to the login folder.
  curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  // A set TRANSFERTEXT makes libcurl use ASCII mode instead of binary.
  curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, ascii ? 1L : 0L);
  if (upload) transfer->EnableUpload();
  // On a failed start the transfer goes away with the unique_ptr.
  if (!transfer->Start()) return nullptr;
  return transfer;
}

bool WinInetClient::FtpDownload(const char* remoteName, const char* localPath, bool ascii) {
  CloseRequest();
  if (!localPath || !*localPath) return false;
  std::unique_ptr<inet::CurlTransfer> file = OpenFtpFile(remoteName, ascii, false);
  if (!file) return false;
  std::string temp = TempNameBeside(localPath);
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    std::vector<char> piece(kFilePieceBytes);
    // n starts at -1 when the temporary file did not open, so ok stays false. The loop ends at the
    // end of the file (0), on a failure (-1) or on a failed write, and only the first counts as
    // success.
    int64_t n = out ? 0 : -1;
    while (out && (n = file->Read(piece.data(), piece.size())) > 0) out.write(piece.data(), n);
    out.close();
    ok = n == 0 && !out.fail();
  }
  std::error_code ec;
  // rename replaces an existing localPath; on any failure the temporary file is removed and
  // localPath stays as it was.
  if (ok) fs::rename(temp, localPath, ec);
  if (!ok || ec) fs::remove(temp, ec);
  return ok && !ec;
}

bool WinInetClient::FtpUpload(const char* remoteName, const char* localPath, bool ascii) {
  CloseRequest();
  std::error_code ec;
  // Only regular files are sent; the error_code overload keeps is_regular_file from throwing.
  if (!localPath || !fs::is_regular_file(localPath, ec)) return false;
  std::ifstream in(localPath, std::ios::binary);
  if (!in) return false;
  std::unique_ptr<inet::CurlTransfer> file = OpenFtpFile(remoteName, ascii, true);
  if (!file) return false;
  std::vector<char> piece(kFilePieceBytes);
  // The last read is short and sets failbit, but its gcount bytes are still sent; only badbit
  // counts as a read failure.
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (in.gcount() > 0 && !file->Write(piece.data(), static_cast<size_t>(in.gcount()))) return false;
  }
  return !in.bad() && file->Finish();
}

int64_t WinInetClient::FtpRead(const char* remoteName, void* buffer, size_t size, bool ascii) {
  Settle();
  if (!buffer) return -1;
  // A null or different name, or a switch from writing, closes the current transfer (confirming a
  // file being written) and opens this name from its start.
  if (ftpFile_ != FtpFile::kReading || !remoteName || ftpName_ != remoteName) {
    CloseRequest();
    request_ = OpenFtpFile(remoteName, ascii, false);
    if (!request_) return -1;
    ftpFile_ = FtpFile::kReading;
    ftpName_ = remoteName;
  }
  int64_t n = request_->Read(buffer, size);
  // The end or a failure closes the file, so the next call with the same name starts again at the
  // beginning.
  if (n <= 0) DropRequest();
  return n;
}

int64_t WinInetClient::FtpWrite(const char* remoteName, const void* buffer, size_t size, bool ascii) {
  Settle();
  // A null buffer is allowed only with size 0.
  if (!buffer && size > 0) return -1;
  if (ftpFile_ != FtpFile::kWriting || !remoteName || ftpName_ != remoteName) {
    if (!CloseRequest()) return -1;  // the file written before did not arrive whole
    request_ = OpenFtpFile(remoteName, ascii, true);
    if (!request_) return -1;
    ftpFile_ = FtpFile::kWriting;
    ftpName_ = remoteName;
  }
  // Success returns the whole size; there is never a partial count.
  if (request_->Write(buffer, size)) return static_cast<int64_t>(size);
  DropRequest();
  return -1;
}

AsyncWinInetClient::AsyncWinInetClient(StatusCallback callback) : callback_(callback) {}

AsyncWinInetClient::~AsyncWinInetClient() {
  Settle();
  CloseHandles();
}

// The flag is set under the lock, so a WaitCompletion that begins afterwards still sees it; the
// result is always true.
bool AsyncWinInetClient::SignalCompletion() {
  std::lock_guard<std::mutex> lock(eventLock_);
  eventSet_ = true;
  eventCv_.notify_all();
  return true;
}

bool AsyncWinInetClient::WaitCompletion() {
  std::unique_lock<std::mutex> lock(eventLock_);
  // The predicate covers spurious wakeups and a signal sent before the wait began; on success the
  // event is consumed.
  if (!eventCv_.wait_for(lock, std::chrono::milliseconds(WaitLimitMs()), [this] { return eventSet_; })) return false;
  eventSet_ = false;
  return true;
}

bool AsyncWinInetClient::AwaitAnswer(bool post) {
  {
    std::lock_guard<std::mutex> lock(eventLock_);
    // A stale event from an earlier request is cleared before the worker can set it again.
    eventSet_ = false;
  }
  workerOk_ = false;
  // The worker uses request_ and this object until it ends, and Settle joins it before anything
  // else touches them. A failed answer is dropped later by Settle on the caller's thread, not by
  // the worker.
  worker_ = std::thread([this] {
    bool ok = request_->AwaitAnswer();
    workerOk_ = ok;
    InternetAsyncResult result{ok ? 1u : 0u, ok ? 0u : static_cast<DWORD>(request_->Result())};
    if (callback_) callback_(this, INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof result);
    else SignalCompletion();
  });
  if (!post) return true;  // the request runs on; the callback tells when its answer is in
  // Settle joins the worker even after a timeout, so the POST returns only once the worker has
  // ended.
  bool signalled = WaitCompletion();
  Settle();
  if (!signalled) DropRequest();
  // request_ is null here when the worker failed (Settle dropped it) or the wait timed out.
  return signalled && request_ != nullptr;
}

void AsyncWinInetClient::Settle() {
  if (!worker_.joinable()) return;
  // The join comes before workerOk_ is read, so the worker's write is seen.
  worker_.join();
  if (!workerOk_) DropRequest();
}
