/*
 * Runs HTTP GET requests off the UI thread and hands their answers to a window. PostHttpRequest
 * builds a heap RequestTask from the split URL and encoded parameters, optionally opens a wait
 * window, and queues the task on the application's request pool. HttpRequestTask then fetches with
 * libcurl into memory or a file, closes the wait window, and sends the result as WM_COPYDATA.
 * Timeouts and wait-window handlers are process-wide atomics read at request time, so changing
 * them affects only later requests.
 */
#include "foundation/http_request.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "foundation/app_context.h"
#include "foundation/encoding.h"
#include "foundation/text_convert.h"
#include "foundation/thread_pool.h"
#include "platform/text/codepage.h"

namespace {

// Limits the in-memory answer through WriteLimited and, as a file-size limit, downloads.
constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;  // answers are small; more is refused

std::atomic<long> g_connectTimeoutMs{10000};
std::atomic<long> g_totalTimeoutMs{30000};
std::once_flag g_curlInit;
std::atomic<CreateWaitWndFn> g_createWaitWnd{nullptr};
std::atomic<CloseWaitWndFn> g_closeWaitWnd{nullptr};

// Writes that go past the limit stop the transfer.
size_t WriteLimited(char* bytes, size_t size, size_t count, void* p) {
  std::string* out = static_cast<std::string*>(p);
  // Any return other than the bytes offered makes libcurl fail the transfer with a write error.
  if (!out || !bytes) return static_cast<size_t>(-1);
  size_t n = size * count;
  // For example, with 16 MiB minus 10 bytes already held, a 100-byte chunk returns 0, so Fetch
  // fails and the answer is cleared.
  if (out->size() + n > kMaxAnswerBytes) return 0;
  return WriteToString(bytes, size, count, out);
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Host, path and scheme of "scheme://host[:port]/path": the host lies between the second and
// the third "/", the path starts at the third.
void SplitUrl(const std::u16string& url, RequestTask& task) {
  size_t colon = url.find(u"://");
  bool schemeOk = colon != std::u16string::npos && colon > 0;
  for (size_t i = 0; schemeOk && i < colon; ++i) schemeOk = IsAsciiLetter(url[i]);
  if (schemeOk) {
    std::u16string scheme = url.substr(0, colon);
    for (char16_t& c : scheme)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    task.scheme = CDuiString(scheme);
  }
  int slashes = 0;
  std::u16string host, path;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == u'/' && ++slashes == 3) {
      path = url.substr(i);
      break;
    }
    // Only characters after the second "/" count, so text before "://" never enters the host.
    if (slashes == 2 && url[i] != u'/') host += url[i];
  }
  task.host = CDuiString(host);
  task.pathAndQuery = CDuiString(path);
}

void CloseWait(HWND waitWnd) {
  CloseWaitWndFn close = g_closeWaitWnd;
  if (close)
    close(waitWnd);
  else
    SendMessage(waitWnd, WM_CLOSE, 0, 0);
}

// A URL goes to libcurl only as one printable token.
bool IsSafeUrl(const std::string& url) {
  // Control bytes, the space and DEL are refused; bytes of 0x80 and above pass because they are
  // read as unsigned char.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// Fetches the URL into `answer` (memory) or the file; false on any failure.
bool Fetch(const RequestTask& task, const std::string& scheme, const std::string& url,
           std::string& answer) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  FILE* file = nullptr;
  std::string path;
  bool ok = true;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps libcurl from using signals for timeouts, which matters on pool threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Both the request and any redirect are held to the URL's own scheme.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, g_connectTimeoutMs.load());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, g_totalTimeoutMs.load());
  // Only downloads follow redirects, at most five. In memory, a redirect's 3xx status fails the
  // status check below.
  if (task.toFile) {
    path = codepage::Utf16ToUtf8(task.filePath.str());
    file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    // An empty path or a failed open skips the transfer but still goes through the cleanup below.
    ok = file != nullptr;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
  } else {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteLimited);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  }
  if (ok) ok = curl_easy_perform(curl) == CURLE_OK;
  if (ok) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Only a 2xx status counts, so an error page received in full still fails.
    ok = status >= 200 && status <= 299;
  }
  curl_easy_cleanup(curl);
  if (file) {
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) std::remove(path.c_str());  // no half or error-page download is left behind
  }
  if (!ok) answer.clear();
  return ok;
}

}  // namespace

void SetHttpWaitWindowHandlers(CreateWaitWndFn create, CloseWaitWndFn close) {
  g_createWaitWnd = create;
  g_closeWaitWnd = close;
}

void SetHttpTimeouts(long connectMs, long totalMs) {
  g_connectTimeoutMs = connectMs;
  g_totalTimeoutMs = totalMs;
}

size_t WriteToString(char* bytes, size_t size, size_t count, void* narrowString) {
  std::string* out = static_cast<std::string*>(narrowString);
  if (!bytes || !out) return static_cast<size_t>(-1);
  out->append(bytes, size * count);
  return size * count;  // libcurl passes size 1: this is the count taken
}

size_t WriteToFile(char* bytes, size_t size, size_t count, void* file) {
  if (!file || !bytes) return 0;
  // fwrite returns items written, which is bytes because libcurl passes a size of 1; a short write
  // ends the transfer.
  return std::fwrite(bytes, size, count, static_cast<FILE*>(file));
}

void HttpGetAsync(HWND hNotify, uint32_t kind, const CDuiString& url, const StringPairList& params,
                  bool showWait) {
  PostHttpRequest(hNotify, kind, 0, 0, false, CDuiString(), url, params, showWait);
}

void HttpGetAsyncEx(HWND hNotify, uint32_t kind, uint32_t tag, uint32_t, const CDuiString& url,
                    const StringPairList& params, bool showWait) {
  PostHttpRequest(hNotify, kind, tag, 0, false, CDuiString(), url, params, showWait);
}

void HttpDownloadAsync(HWND hNotify, uint32_t kind, const CDuiString& filePath,
                       const CDuiString& url, const StringPairList& params, bool showWait) {
  PostHttpRequest(hNotify, kind, 0, 0, true, filePath, url, params, showWait);
}

void HttpDownloadAsyncEx(HWND hNotify, uint32_t kind, uint32_t tag, uint32_t tag2,
                         const CDuiString& filePath, const CDuiString& url,
                         const StringPairList& params, bool showWait) {
  PostHttpRequest(hNotify, kind, tag, tag2, true, filePath, url, params, showWait);
}

void PostHttpRequest(HWND hNotify, uint32_t kind, uint32_t tag, uint32_t tag2, bool toFile,
                     const CDuiString& filePath, const CDuiString& url,
                     const StringPairList& params, bool showWait) {
  // Whoever finishes the task deletes it: HttpRequestTask after answering, or this function when
  // there is no pool.
  RequestTask* task = new RequestTask();
  SplitUrl(url.str(), *task);
  CDuiString query = task->pathAndQuery;
  bool first = true;
  // Names and values are narrowed and URL-encoded, then appended to the path; pairs after the
  // first are joined with "&".
  for (const StringPair& p : params) {
    std::string pair = UrlEncode(DuiStringToString(p.first)) + "=" +
                       UrlEncode(DuiStringToString(p.second));
    if (!first) query += u"&";
    query += StringToDuiString(pair);  // ASCII only after encoding
    first = false;
  }
  task->pathAndQuery = query;
  task->kind = kind;
  task->tag = tag;
  task->tag2 = tag2;
  task->toFile = toFile;
  task->filePath = filePath;
  task->hNotify = hNotify;
  CreateWaitWndFn createWait = g_createWaitWnd;
  // The wait window is made only when showWait is set, the notify window is live and a creator is
  // registered.
  if (showWait && hNotify && IsWindow(hNotify) && createWait) task->hWaitWnd = createWait(hNotify);
  CThreadPoolEx* pool = GetAppContext()->pRequestPool;
  if (!pool) {
    // No pool yet: the request cannot run, but the caller still hears its empty answer.
    if (task->hWaitWnd && IsWindow(task->hWaitWnd)) CloseWait(task->hWaitWnd);
    if (task->hNotify && IsWindow(task->hNotify))
      SendCopyData(task->hNotify, kind, tag, tag2, CDuiString(), nullptr);
    delete task;
    return;
  }
  pool->AddTask(HttpRequestTask, task);
}

int HttpRequestTask(void* p) {
  RequestTask* task = static_cast<RequestTask*>(p);
  if (!task) return 0;
  // The first task to run does libcurl's global setup, before any handle is made.
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::string answer;
  std::string scheme = DuiStringToString(task->scheme);
  std::string url =
      scheme + "://" + DuiStringToString(task->host) + DuiStringToString(task->pathAndQuery);
  // Only http or https URLs with a host that pass IsSafeUrl reach libcurl; anything else answers
  // as a failure.
  bool allowed = (scheme == "http" || scheme == "https") && !task->host.IsEmpty() &&
                 IsSafeUrl(url);
  bool ok = allowed && Fetch(*task, scheme, url, answer);
  // For a download, the raw data becomes the file's narrow path on success, or empty on failure.
  if (task->toFile) answer = ok ? DuiStringToString(task->filePath) : std::string();

  // Both windows are gone before the answer arrives.
  if (task->hWaitWnd && IsWindow(task->hWaitWnd)) CloseWait(task->hWaitWnd);
  CDuiString text = task->toFile ? (ok ? task->filePath : CDuiString()) : StringToDuiString(answer);
  // SendMessage holds this pool thread until the notify window has handled the result; a window
  // closed meanwhile gets nothing.
  if (task->hNotify && IsWindow(task->hNotify))
    SendCopyData(task->hNotify, task->kind, task->tag, task->tag2, text, &answer);
  delete task;
  return 0;
}

LRESULT SendCopyData(HWND hwnd, uint32_t kind, uint32_t tag, uint32_t tag2, const CDuiString& text,
                     const std::string* raw) {
  HttpResult result;
  result.kind = kind;
  result.tag = tag;
  result.tag2 = tag2;
  result.text = text;
  if (raw) result.data = *raw;
  std::string bytes = EncodeHttpResult(result);
  // dwData is 0, and bytes outlives the synchronous SendMessage; the target window itself goes as
  // WPARAM.
  COPYDATASTRUCT cds{0, static_cast<DWORD>(bytes.size()), &bytes[0]};
  return SendMessage(hwnd, WM_COPYDATA, static_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cds));
}

LRESULT SendCopyDataText(HWND hwnd, uint32_t kind, const CDuiString& text) {
  return SendCopyData(hwnd, kind, 0, 0, text, nullptr);
}
