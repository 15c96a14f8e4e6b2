// The HTTP side of WinInetClient and AsyncWinInetClient against scripted servers on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "foundation/inet/wininet_client.h"
#include "loopback_http_server.h"

namespace {

using zvtest::Answer;
using zvtest::HttpExchange;
using zvtest::LoopbackHttpServer;
using zvtest::Reply;

// Generous: only a hang reaches it.
constexpr int kHangLimitMs = 30000;

// Reads until ReadResponse returns 0 (the end) or a negative value (a failure), appending each
// piece; the final value goes to *last when asked for, so a caller can tell a whole body from a
// cut one.
std::string ReadAll(WinInetClient& c, int64_t* last = nullptr) {
  std::string body;
  char piece[1000];
  int64_t n;
  while ((n = c.ReadResponse(piece, sizeof piece)) > 0) body.append(piece, static_cast<size_t>(n));
  if (last) *last = n;
  return body;
}

// Connect uses ASSERT_TRUE, which only works in a function returning void; a failed assert returns
// from Connect, not from the test itself.
class HttpClientTest : public ::testing::Test {
 protected:
  void Connect(WinInetClient& c, LoopbackHttpServer& server, const char* user = nullptr,
               const char* password = nullptr) {
    ASSERT_TRUE(c.ConnectServer("127.0.0.1", server.Port(), user, password, WinInetClient::kHttp, "ZvAgent/1.0"));
    // The wait limit bounds each wait for the server, so a hung exchange fails instead of blocking
    // the run.
    c.SetWaitLimit(kHangLimitMs);
  }
};

TEST_F(HttpClientTest, GetSendsTheRequestAndReadsTheAnswer) {
  LoopbackHttpServer server([](const HttpExchange&) {
    // Two Set-Cookie headers let the test pick them by index.
    return Reply{Answer(200, "hello body", "Content-Type: text/plain; charset=utf-8\r\nSet-Cookie: s=1; Path=/\r\n"
                                           "Set-Cookie: t=2\r\n")};
  });
  WinInetClient c;
  Connect(c, server);
  // The second argument goes out as the Referer header, which is checked below.
  ASSERT_TRUE(c.SendGet("/dir/page?q=1", "http://ref.example/"));
  EXPECT_EQ(c.QueryStatusCode(), 200);
  // "hello body" is 10 bytes, the length the client reads from the server's Content-Length.
  EXPECT_EQ(c.QueryContentLength(), 10u);
  EXPECT_EQ(c.QueryContentType(), "text/plain; charset=utf-8");
  char buffer[512];
  // The index counts from zero, so 1 selects the second Set-Cookie; the result is the length
  // copied, 3 for "t=2".
  ASSERT_EQ(c.QuerySetCookie(buffer, sizeof buffer, 1), 3u);
  EXPECT_STREQ(buffer, "t=2");
  // Past the last Set-Cookie header the call returns 0.
  EXPECT_EQ(c.QuerySetCookie(buffer, sizeof buffer, 2), 0u);
  size_t n = c.QueryRawHeaders(buffer, sizeof buffer);
  ASSERT_GT(n, 0u);
  // rfind at position 0 tests for a prefix: the raw headers begin with the status line and
  // Content-Length of the scripted answer.
  EXPECT_EQ(std::string(buffer, n).rfind("HTTP/1.0 200 Status\r\nContent-Length: 10\r\n", 0), 0u);
  // The raw block keeps the blank line that ends the headers.
  EXPECT_EQ(std::string(buffer, n).substr(n - 4), "\r\n\r\n");
  EXPECT_EQ(c.QueryRawHeaders(buffer, 20), 0u);  // too small: nothing written past it
  int64_t last = 1;
  EXPECT_EQ(ReadAll(c, &last), "hello body");
  EXPECT_EQ(last, 0);  // the end, not a failure
  // Reading again after the end still returns 0.
  EXPECT_EQ(c.ReadResponse(buffer, sizeof buffer), 0);

  ASSERT_EQ(server.Requests().size(), 1u);
  HttpExchange r = server.Requests()[0];
  EXPECT_EQ(r.RequestLine(), "GET /dir/page?q=1 HTTP/1.0");
  EXPECT_EQ(r.Header("Accept"), "*/*");
  EXPECT_EQ(r.Header("User-Agent"), "ZvAgent/1.0");
  EXPECT_EQ(r.Header("Referer"), "http://ref.example/");
  // The first request carries no Cookie header.
  EXPECT_EQ(r.Header("Cookie"), "(none)");

  // The server's cookies come back with the next request (within their paths), with the
  // caller's own.
  c.AddCookie("sid", "abc");
  ASSERT_TRUE(c.SendRequest(WinInetClient::kMethodGet, "/dir/again", nullptr));
  std::string cookies = server.Requests().back().Header("Cookie");
  for (const char* pair : {"s=1", "t=2", "sid=abc"})
    EXPECT_NE(cookies.find(pair), std::string::npos) << pair << " in " << cookies;
  // "t=2" had no Path, so under the cookie rules its path is the directory of the request, "/dir";
  // at "/elsewhere" only s=1, with Path=/, and the caller's sid are sent.
  ASSERT_TRUE(c.SendRequest(WinInetClient::kMethodGet, "/elsewhere", nullptr));
  cookies = server.Requests().back().Header("Cookie");
  // The order of the caller's and the server's cookies is not fixed, so either order passes.
  EXPECT_TRUE(cookies == "sid=abc; s=1" || cookies == "s=1; sid=abc") << cookies;
}

TEST_F(HttpClientTest, FormAndMultipartPostsCarryTheirBodies) {
  LoopbackHttpServer server([](const HttpExchange&) { return Reply{Answer(200, "ok")}; });
  TempDir dir;
  std::string file = dir.File("photo 1.png");
  // The file holds a NUL and a CR LF, 12 bytes in all, so the multipart body must carry it byte
  // for byte.
  std::ofstream(file, std::ios::binary) << std::string("PNG\0\r\nbytes", 12);
  WinInetClient c;
  Connect(c, server);

  c.AddParameter("a", 1);
  c.AddParameter("b", "x y&z");
  ASSERT_TRUE(c.SendPostForm("/form", nullptr));
  EXPECT_EQ(ReadAll(c), "ok");
  HttpExchange r = server.Requests().back();
  EXPECT_EQ(r.RequestLine(), "POST /form HTTP/1.0");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  // Form encoding turns the space into + and & into %26, so "x y&z" arrives as "x+y%26z"; the
  // whole body is 13 bytes, matching Content-Length.
  EXPECT_EQ(r.body, "a=1&b=x+y%26z");
  EXPECT_EQ(r.Header("Content-Length"), "13");

  c.ClearParameters();
  // A double is formatted with six decimals: 2.5 becomes "2.500000" in the body below.
  c.AddParameter("note", 2.5);
  // The true marks the value as a local file name: the part carries that file's bytes and its base
  // name as filename.
  c.AddParameter("photo", file.c_str(), true);
  ASSERT_TRUE(c.SendRequest(WinInetClient::kMethodPostMultipart, "/upload", nullptr));
  r = server.Requests().back();
  // Each delimiter in the body is two dashes plus this boundary, hence four dashes, and the
  // closing one ends with two more.
  EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
  std::string expected =
      "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n2.500000\r\n"
      "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"photo\"; "
      "filename=\"photo 1.png\"\r\n\r\n" +
      std::string("PNG\0\r\nbytes", 12) + "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
  EXPECT_EQ(r.body, expected);
  // Content-Length counts the whole multipart body, binary bytes included.
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));

  // Large values and files are no problem for the body.
  c.ClearParameters();
  // 300000 bytes of 'v' need no encoding, so the body is "big=" followed by exactly them.
  std::string big(300000, 'v');
  c.AddParameter("big", big.c_str());
  ASSERT_TRUE(c.SendRequest(WinInetClient::kMethodPostForm, "/big", nullptr));
  EXPECT_EQ(server.Requests().back().body, "big=" + big);
}

TEST_F(HttpClientTest, RequestsThatCannotBeSentReachNoServer) {
  LoopbackHttpServer server([](const HttpExchange&) { return Reply{Answer(200, "ok")}; });
  TempDir dir;
  WinInetClient c;
  Connect(c, server);
  // The file parameter names a file that does not exist, so the multipart post fails.
  c.AddParameter("f", dir.File("missing.bin").c_str(), true);
  EXPECT_FALSE(c.SendPostMultipart("/upload", nullptr));
  c.ClearParameters();
  // Each bad text is tried as a cookie name and as a cookie value; the empty text is only tried as
  // a name, and for the value "x;y" is used instead.
  for (const char* bad : {"a;b", "a\r\nX-Evil: 1", ""}) {
    c.ClearCookies();
    c.AddCookie(bad, "v");
    EXPECT_FALSE(c.SendGet("/", nullptr)) << bad;
    c.ClearCookies();
    c.AddCookie("name", bad[0] ? bad : "x;y");
    EXPECT_FALSE(c.SendGet("/", nullptr)) << bad;
  }
  c.ClearCookies();
  // A Referer holding CR LF makes the send fail.
  EXPECT_FALSE(c.SendGet("/", "http://r/\r\nX-Evil: 1"));
  EXPECT_FALSE(c.SendRequest(3, "/", nullptr));
  // None of the refused calls reached the server.
  EXPECT_TRUE(server.Requests().empty());
  char piece[16];
  EXPECT_EQ(c.ReadResponse(piece, sizeof piece), -1);  // no request is open

  // A path with spaces and line breaks goes out encoded, in one request line.
  ASSERT_TRUE(c.SendGet("/a b\r\nX-Evil: 1", nullptr));
  ASSERT_EQ(server.Requests().size(), 1u);
  // The space becomes %20 and CR and LF become %0D and %0A, while the colon stays as it is.
  EXPECT_EQ(server.Requests()[0].RequestLine(), "GET /a%20b%0D%0AX-Evil:%201 HTTP/1.0");
}

TEST_F(HttpClientTest, FollowsRedirectsAndAnswersChallenges) {
  LoopbackHttpServer server([](const HttpExchange& r) {
    if (r.Target() == "/old") return Reply{Answer(302, "moved", "Location: /new\r\n")};
    if (r.Target() == "/private" && r.Header("Authorization") != "Basic bGk6cHc6QDE=")  // li:pw:@1
      return Reply{Answer(401, "who?", "WWW-Authenticate: Basic realm=\"zv\"\r\n")};
    return Reply{Answer(200, "at " + r.Target())};
  });
  WinInetClient c;
  Connect(c, server);
  // The client follows the 302 to /new itself, so the status and body are those of the second
  // request.
  ASSERT_TRUE(c.SendGet("/old", nullptr));
  EXPECT_EQ(c.QueryStatusCode(), 200);
  EXPECT_EQ(ReadAll(c), "at /new");
  ASSERT_TRUE(c.SendGet("/private", nullptr));
  EXPECT_EQ(c.QueryStatusCode(), 401);  // no credentials: the challenge is the answer
  EXPECT_EQ(ReadAll(c), "who?");

  WinInetClient withLogin;
  // The password holds both ':' and '@', yet the request reaches the loopback server, so the user
  // info ends at the last '@' before the host.
  ASSERT_TRUE(withLogin.OpenServerUrl(("http://li:pw:@1@127.0.0.1:" + std::to_string(server.Port()) + "/private").c_str(),
                                      nullptr, nullptr, WinInetClient::kHttp, "a"));
  // GetPath gives the path of the URL, "/private".
  ASSERT_TRUE(withLogin.SendGet(withLogin.GetPath().c_str(), nullptr));
  EXPECT_EQ(withLogin.QueryStatusCode(), 200);
  EXPECT_EQ(ReadAll(withLogin), "at /private");
  // The first try goes without credentials; they are sent once the server asks.
  std::vector<HttpExchange> requests = server.Requests();
  ASSERT_GE(requests.size(), 2u);
  // The next-to-last request is the first try without Authorization; the last one answers the 401
  // with the credentials.
  EXPECT_EQ(requests[requests.size() - 2].Header("Authorization"), "(none)");
}

TEST_F(HttpClientTest, ReadsTheBodyPieceByPieceAsItArrives) {
  // The second half leaves the server only after the client has read the first.
  std::string first(100000, 'a'), second(50000, 'b');
  LoopbackHttpServer server([&](const HttpExchange&) {
    // Content-Length announces all 150000 bytes, so the client must keep reading across the pause
    // instead of taking it as the end.
    Reply reply{"HTTP/1.0 200 OK\r\nContent-Length: 150000\r\n\r\n" + first, second, true};
    return reply;
  });
  WinInetClient c;
  Connect(c, server);
  ASSERT_TRUE(c.SendGet("/", nullptr));
  std::string got;
  std::vector<char> piece(7000);
  // Every read must return data while the second half is held back, which shows bytes are handed
  // over as they arrive, not after the full length.
  while (got.size() < first.size()) {
    int64_t n = c.ReadResponse(piece.data(), piece.size());
    ASSERT_GT(n, 0);
    got.append(piece.data(), static_cast<size_t>(n));
  }
  // Release lets the server send the second half; ReadAll then reads on to the end.
  server.Release();
  got += ReadAll(c);
  EXPECT_EQ(got, first + second);
}

TEST_F(HttpClientTest, TellsACutBodyAndASilentServerFromTheEnd) {
  LoopbackHttpServer server([](const HttpExchange& r) {
    // The header promises 100 bytes, but only 40 are sent before the connection closes.
    if (r.Target() == "/cut") return Reply{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'x')};
    if (r.Target() == "/stall") {
      // 10 of the 100 promised bytes are sent, and then the connection stays open with nothing
      // more.
      Reply reply{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(10, 'y')};
      reply.holdOpen = true;
      return reply;
    }
    Reply silent;
    silent.holdOpen = true;  // "/mute": never a word
    return silent;
  });
  WinInetClient c;
  Connect(c, server);
  ASSERT_TRUE(c.SendGet("/cut", nullptr));
  int64_t last = 0;
  EXPECT_EQ(ReadAll(c, &last), std::string(40, 'x'));  // what came is read first
  // A close before the promised length is a failure, -1, not the end.
  EXPECT_EQ(last, -1);
  char piece[8];
  EXPECT_EQ(c.ReadResponse(piece, sizeof piece), -1);  // the failure closed the request

  c.SetWaitLimit(300);  // the waits below end at the limit, however long the server holds on
  ASSERT_TRUE(c.SendGet("/stall", nullptr));
  // The 10 bytes arrive first; then the 300 ms limit ends the read with -1.
  EXPECT_EQ(ReadAll(c, &last), std::string(10, 'y'));
  EXPECT_EQ(last, -1);
  // For a server that never answers, the send itself fails at the limit.
  EXPECT_FALSE(c.SendGet("/mute", nullptr));
  // After the failed send, QueryStatusCode gives 404, as after the async post below that gives up.
  EXPECT_EQ(c.QueryStatusCode(), 404);

  // A server that is not there.
  WinInetClient gone;
  // ConnectServer for HTTP succeeds even against port 1, so the failure shows only at SendGet.
  ASSERT_TRUE(gone.ConnectServer("127.0.0.1", 1, nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_FALSE(gone.SendGet("/", nullptr));
}

// The asynchronous client: a status callback that records what it was told.
struct Recorder {
  // Called for each completion; the ASSERTs return only from this function. It copies the result
  // and, when signal is set, releases the client's wait.
  static void Callback(void* context, DWORD status, const void* info, DWORD length) {
    auto* client = static_cast<AsyncWinInetClient*>(context);
    ASSERT_EQ(status, INTERNET_STATUS_REQUEST_COMPLETE);
    ASSERT_EQ(length, sizeof(InternetAsyncResult));
    results.push_back(*static_cast<const InternetAsyncResult*>(info));
    if (signal) client->SignalCompletion();
  }
  // Static, so the plain callback can reach them; inline statics keep their values across tests,
  // so each test clears results and resets signal.
  static inline std::vector<InternetAsyncResult> results;
  static inline bool signal = true;
};

TEST_F(HttpClientTest, AsyncGetReturnsBeforeTheAnswer) {
  LoopbackHttpServer server([](const HttpExchange&) {
    Reply reply;
    reply.afterRelease = Answer(200, "late");
    reply.waitForRelease = true;
    return reply;
  });
  Recorder::results.clear();
  Recorder::signal = true;
  AsyncWinInetClient c(Recorder::Callback);
  Connect(c, server);
  ASSERT_TRUE(c.SendGet("/", nullptr));  // the server has not answered yet
  server.Release();
  // WaitCompletion returns once the callback calls SignalCompletion.
  ASSERT_TRUE(c.WaitCompletion());
  EXPECT_EQ(c.QueryStatusCode(), 200);
  EXPECT_EQ(ReadAll(c), "late");
  ASSERT_EQ(Recorder::results.size(), 1u);
  // dwResult is 1 on success, against 0 in the failure test below.
  EXPECT_EQ(Recorder::results[0].dwResult, 1u);
}

TEST_F(HttpClientTest, AsyncPostsWaitForTheCallbacksSignal) {
  LoopbackHttpServer server([](const HttpExchange& r) { return Reply{Answer(200, "got " + r.body)}; });
  Recorder::results.clear();
  Recorder::signal = true;
  AsyncWinInetClient c(Recorder::Callback);
  Connect(c, server);
  c.AddParameter("k", "v");
  // The async post returns only after the callback signals, so the body can be read at once.
  ASSERT_TRUE(c.SendPostForm("/", nullptr));
  EXPECT_EQ(ReadAll(c), "got k=v");
  ASSERT_TRUE(c.SendPostMultipart("/", nullptr));
  EXPECT_EQ(c.QueryStatusCode(), 200);
  // One completion was recorded for each post.
  EXPECT_EQ(Recorder::results.size(), 2u);

  // A callback that never signals: the post gives up at the wait limit.
  Recorder::signal = false;
  c.SetWaitLimit(300);
  // Without the signal the post waits out the 300 ms and fails.
  EXPECT_FALSE(c.SendPostForm("/", nullptr));
  EXPECT_EQ(c.QueryStatusCode(), 404);

  // Without a callback the client signals itself.
  AsyncWinInetClient plain(nullptr);
  Connect(plain, server);
  // With no callback the client signals its own completion; no parameters were added, so the body
  // is empty and the answer is "got ".
  ASSERT_TRUE(plain.SendPostForm("/", nullptr));
  EXPECT_EQ(ReadAll(plain), "got ");
}

TEST_F(HttpClientTest, AsyncFailureReachesTheCallback) {
  Recorder::results.clear();
  Recorder::signal = true;
  AsyncWinInetClient c(Recorder::Callback);
  ASSERT_TRUE(c.ConnectServer("127.0.0.1", 1, nullptr, nullptr, WinInetClient::kHttp, "a"));
  ASSERT_TRUE(c.SendGet("/", nullptr));  // accepted; it fails on the client's own thread
  // The failed request still reaches the callback, which signals, so the wait returns.
  ASSERT_TRUE(c.WaitCompletion());
  ASSERT_EQ(Recorder::results.size(), 1u);
  // dwResult 0 with a nonzero dwError is the failure report.
  EXPECT_EQ(Recorder::results[0].dwResult, 0u);
  EXPECT_NE(Recorder::results[0].dwError, 0u);
  char piece[8];
  // The failed request is closed: the read gives -1, and the next post fails as well.
  EXPECT_EQ(c.ReadResponse(piece, sizeof piece), -1);
  EXPECT_FALSE(c.SendPostForm("/", nullptr));
}

}  // namespace
