// Background HTTP requests: the request runs on the request pool through libcurl and its answer
// is sent to the caller's window as WM_COPYDATA carrying an HttpResult.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/http_result.h"
#include "foundation/string_pair_list.h"
#include "platform/text/dui_string.h"
#include "platform/win/messages.h"

// Request kinds; the receiving windows give their meaning.
constexpr uint32_t HTTP_KIND_LOGIN = 1;             // sign-in of the login window
constexpr uint32_t HTTP_KIND_VERIFY_CODE = 2;       // verification code of the login window
constexpr uint32_t HTTP_KIND_USAGE_STAT = 2;        // usage statistics; no window answers
constexpr uint32_t HTTP_KIND_PLAYER_SNAPSHOT = 99;  // screenshot request of the player window
constexpr uint32_t HTTP_KIND_CLIPBOARD_COPY = 100;  // "clipboard?cmd=3" of the player window
constexpr uint32_t HTTP_KIND_CLIPBOARD_CUT = 101;   // "clipboard?cmd=4" of the player window
constexpr uint32_t HTTP_KIND_PLAYER_MENU = 102;     // menu-state request of the player window

// A request from PostHttpRequest to its task, which frees it.
struct RequestTask {
  CDuiString scheme;  // "http" or "https": the only protocol the transfer may use
  CDuiString host;
  CDuiString pathAndQuery;
  uint32_t kind = 0;
  uint32_t tag = 0;
  uint32_t tag2 = 0;
  bool toFile = false;
  CDuiString filePath;
  HWND hWaitWnd = 0;
  HWND hNotify = 0;
};

void HttpGetAsync(HWND hNotify, uint32_t kind, const CDuiString& url,
                  const StringPairList& params, bool showWait);
void HttpGetAsyncEx(HWND hNotify, uint32_t kind, uint32_t tag, uint32_t unused,
                    const CDuiString& url, const StringPairList& params, bool showWait);
void HttpDownloadAsync(HWND hNotify, uint32_t kind, const CDuiString& filePath,
                       const CDuiString& url, const StringPairList& params, bool showWait);
void HttpDownloadAsyncEx(HWND hNotify, uint32_t kind, uint32_t tag, uint32_t tag2,
                         const CDuiString& filePath, const CDuiString& url,
                         const StringPairList& params, bool showWait);
// Appends the parameters (code page 936, URL-encoded, "&" between pairs) to the URL's path and
// queues the request on the request pool; returns at once.
void PostHttpRequest(HWND hNotify, uint32_t kind, uint32_t tag, uint32_t tag2, bool toFile,
                     const CDuiString& filePath, const CDuiString& url,
                     const StringPairList& params, bool showWait);
// The pool task: fetches, closes the wait window, answers hNotify, frees the task.
int HttpRequestTask(void* task);

// Sends the result to the window (EncodeHttpResult) and waits until it was handled.
LRESULT SendCopyData(HWND hwnd, uint32_t kind, uint32_t tag, uint32_t tag2, const CDuiString& text,
                     const std::string* raw);
LRESULT SendCopyDataText(HWND hwnd, uint32_t kind, const CDuiString& text);

// libcurl write callbacks.
size_t WriteToString(char* bytes, size_t size, size_t count, void* narrowString);
size_t WriteToFile(char* bytes, size_t size, size_t count, void* file);

// The wait window comes from the window toolkit, which builds on this library; start-up connects
// it here (CreateWaitWnd and CloseWaitWnd of foundation/ui/wait_wnd.h). Until then requests that
// ask for a wait window run without one.
using CreateWaitWndFn = HWND (*)(HWND owner);
using CloseWaitWndFn = LRESULT (*)(HWND waitWnd);
void SetHttpWaitWindowHandlers(CreateWaitWndFn create, CloseWaitWndFn close);

// Every transfer gets a connect time-out and a total time-out (defaults 10 s and 30 s).
void SetHttpTimeouts(long connectMs, long totalMs);
