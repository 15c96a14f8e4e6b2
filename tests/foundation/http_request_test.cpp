// Background requests against a real HTTP server on loopback, answered to a real window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_context.h"
#include "foundation/http_request.h"
#include "foundation/json_map.h"
#include "foundation/request_sign.h"
#include "foundation/thread_pool.h"
#include "platform/net/socket.h"
#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "platform/win/messages.h"
#include "temp_dir.h"
#include "tests/foundation/http_results.h"

namespace {

// Upper bound for every wait in this file, so a hang becomes a failed test.
constexpr uint64_t kDeadlineMs = 30000;

// A small HTTP/1.1 server on 127.0.0.1. Each request line is recorded; the handler decides the
// answer. Requests whose path starts with "/hold" wait until released; "/mute" is accepted and
// never answered.
class TestServer {
 public:
  using Handler = std::function<std::string(const std::string& target)>;

  // Binding loopback port 0 lets the system choose a free port, which getsockname then reads back.
  // A backlog of 64 leaves room for many parallel requests.
  explicit TestServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 64);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  // Under the lock it marks the server as stopping and raises released_ very high, waking every
  // held or muted worker. shutdown unblocks accept. The acceptor is joined before workers_ is
  // walked, because the acceptor is the thread that appends to that list.
  ~TestServer() {
    {
      std::lock_guard<std::mutex> g(m_);
      stopping_ = true;
      released_ = 1 << 30;
      cv_.notify_all();
    }
    shutdown(listen_, SHUT_RDWR);
    closesocket(listen_);
    acceptor_.join();
    for (auto& t : workers_) t.join();
  }

  int port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }
  int Held() {
    std::lock_guard<std::mutex> g(m_);
    return held_;
  }
  // Waits up to the deadline until at least n requests are parked, and returns false if the time
  // runs out.
  bool WaitHeld(int n) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(kDeadlineMs), [&] { return held_ >= n; });
  }
  bool WaitLines(size_t n) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(kDeadlineMs), [&] { return lines_.size() >= n; });
  }
  // Lets n held requests go. Each held request that wakes uses up one release.
  void Release(int n) {
    std::lock_guard<std::mutex> g(m_);
    released_ += n;
    cv_.notify_all();
  }

  // Builds a complete answer with Content-Length and Connection: close. The reason phrase is
  // always "X".
  static std::string Response(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  // Each accepted connection gets its own worker thread. accept fails after shutdown, and a
  // connection that arrives while stopping is closed; either one ends the loop.
  void AcceptLoop() {
    for (;;) {
      SOCKET s = accept(listen_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> g(m_);
      if (stopping_) {
        closesocket(s);
        return;
      }
      workers_.emplace_back([this, s] { Serve(s); });
    }
  }

  // Reads until the end of the headers or until the peer closes. The request line is recorded
  // before any hold, so Lines also counts requests that are still parked. The target is the second
  // field of that line.
  void Serve(SOCKET s) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::string line = request.substr(0, request.find("\r\n"));
    std::string target;
    {
      std::istringstream fields(line);
      std::string method;
      fields >> method >> target;
    }
    {
      std::unique_lock<std::mutex> g(m_);
      lines_.push_back(line);
      cv_.notify_all();
      if (target.rfind("/hold", 0) == 0 || target.rfind("/mute", 0) == 0) {
        ++held_;
        cv_.notify_all();
        bool mute = target.rfind("/mute", 0) == 0;
        // A muted request waits for the server's end; a held one for its release.
        cv_.wait(g, [&] { return stopping_ || (!mute && released_ > 0); });
        // While stopping, the released_ count is left alone, since it has already been raised for
        // everyone.
        if (!stopping_) --released_;
        --held_;
      }
    }
    std::string answer = handler_(target);
    // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE. Shutting down the
    // write side and then draining lets the client read the whole answer before the socket closes.
    send(s, answer.data(), answer.size(), MSG_NOSIGNAL);
    shutdown(s, SHUT_WR);
    while (recv(s, buffer, sizeof buffer, 0) > 0) {
    }
    closesocket(s);
  }

  Handler handler_;
  SOCKET listen_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::thread> workers_;
  std::vector<std::string> lines_;
  int held_ = 0;
  int released_ = 0;
  bool stopping_ = false;
};

CDuiString Wide(const std::string& ascii) { return CDuiString(codepage::Utf8ToUtf16(ascii)); }

// Answers 200 with "ok:" followed by the target, so a test can see exactly which path arrived.
std::string Echo(const std::string& target) { return TestServer::Response(200, "ok:" + target); }

class HttpRequest : public ::testing::Test {
 protected:
  // The time-outs are set again for every test, because one test shortens them.
  void SetUp() override { SetHttpTimeouts(10000, 30000); }
  ResultWindow window_;
};

TEST_F(HttpRequest, SignedRequestLineAndAnswer) {
  TestServer server(Echo);
  // The expected line lists the parameters in key order, with sign (added last) at the end.
  StringPairList params = {{u"os", u"Win7"}, {u"act", u"gen_stat"}, {u"name", u"a b中~"}};
  CDuiString sign = MakeSign(params, u"salt", u"#");
  params.emplace_back(u"sign", sign);
  HttpGetAsync(window_.hwnd(), HTTP_KIND_USAGE_STAT, Wide(server.Base() + "/UserStat.php?"),
               params, false);
  ASSERT_TRUE(window_.WaitResults(1));
  // 中 is D6 D0 in code page 936; the space becomes "+", the tilde stays.
  const std::string expected = "/UserStat.php?act=gen_stat&name=a+b%D6%D0~&os=Win7&sign=" +
                               codepage::Utf16ToUtf8(sign.str());
  ASSERT_EQ(server.Lines().size(), 1u);
  EXPECT_EQ(server.Lines()[0], "GET " + expected + " HTTP/1.1");
  const HttpResult& r = window_.results()[0];
  EXPECT_EQ(r.kind, HTTP_KIND_USAGE_STAT);
  // HttpGetAsync reports both tags as zero.
  EXPECT_EQ(r.tag, 0u);
  EXPECT_EQ(r.tag2, 0u);
  EXPECT_EQ(r.data, "ok:" + expected);
  EXPECT_EQ(r.text, Wide("ok:" + expected));
}

TEST_F(HttpRequest, KindAndTagsComeBackAndABodyWithZeroArrivesWhole) {
  TestServer server([](const std::string&) {
    // A body of 7 bytes with a NUL at index 2. data keeps all 7 bytes, while text stops at the
    // NUL, giving "ab".
    return TestServer::Response(200, std::string("ab\0cd\xD6\xD0", 7));
  });
  HttpGetAsyncEx(window_.hwnd(), HTTP_KIND_PLAYER_SNAPSHOT, 7, 55, Wide(server.Base() + "/snap"),
                 {}, true);
  ASSERT_TRUE(window_.WaitResults(1));
  const HttpResult& r = window_.results()[0];
  EXPECT_EQ(r.kind, HTTP_KIND_PLAYER_SNAPSHOT);
  EXPECT_EQ(r.tag, 7u);
  EXPECT_EQ(r.tag2, 0u);
  EXPECT_EQ(r.data, std::string("ab\0cd\xD6\xD0", 7));
  EXPECT_EQ(r.text, CDuiString(u"ab"));
}

TEST_F(HttpRequest, Utf8AnswersOfTheServiceSurviveTheTextAndTheJsonMap) {
  // The third message contains a backslash-n escape, which GetJsonMap turns into a real newline.
  const std::u16string messages[] = {u"账号或密码错误", u"验证码已发送", u"登录成功\\n欢迎"};
  TestServer server([&](const std::string& target) {
    // The last character of the target is a digit from 0 to 2 that picks the message. The result's
    // tag carries the same index back.
    size_t i = static_cast<size_t>(target.back() - '0');
    return TestServer::Response(200, codepage::Utf16ToUtf8(u"{\"code\":1,\"msg\":\"" + messages[i] + u"\"}"));
  });
  for (size_t i = 0; i < 3; ++i)
    HttpGetAsyncEx(window_.hwnd(), HTTP_KIND_LOGIN, static_cast<uint32_t>(i), 0,
                   Wide(server.Base() + "/login?" + std::to_string(i)), {}, false);
  ASSERT_TRUE(window_.WaitResults(3));
  for (const HttpResult& r : window_.results()) {
    JsonMap map;
    ASSERT_TRUE(GetJsonMap(r.text, map, true));
    std::u16string expected = r.tag == 2 ? u"登录成功\n欢迎" : messages[r.tag];
    EXPECT_EQ(map[u"msg"].str(), expected) << r.tag;
  }
}

TEST_F(HttpRequest, FailuresEndInAnEmptyAnswerWithTheRequestsKindAndTags) {
  // A port that nobody listens on.
  int closedPort;
  {
    // The probe is destroyed at the end of this scope, so its port is closed before any request is
    // sent.
    TestServer probe(Echo);
    closedPort = probe.port();
  }
  TestServer server([](const std::string& target) {
    return TestServer::Response(target == "/missing" ? 404 : 500, "error page");
  });
  // Short time-outs so that the muted request fails within seconds.
  SetHttpTimeouts(2000, 3000);
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
  const std::string urls[] = {
      refused,
      server.Base() + "/missing",
      server.Base() + "/fails",
      server.Base() + "/mute",        // accepted, never answered: the total time-out ends it
      server.Base() + "/a b",         // a space is refused before any connection
      server.Base() + "/a\r\nX: y",   // so are control characters
      "ftp://127.0.0.1:" + std::to_string(server.port()) + "/",  // only the schemes asked for
      "127.0.0.1/no-scheme",
  };
  uint32_t tag = 1;
  // Kind 102 with tags 1 to 8 in url order. Answers may arrive in any order, so they are matched
  // by tag.
  for (const std::string& url : urls) HttpGetAsyncEx(window_.hwnd(), 102, tag++, 0, Wide(url), {}, false);
  ASSERT_TRUE(window_.WaitResults(std::size(urls)));
  // One extra slot, so tags can index the vector directly from 1.
  std::vector<bool> seen(std::size(urls) + 1, false);
  for (const HttpResult& r : window_.results()) {
    EXPECT_EQ(r.kind, 102u);
    ASSERT_GE(r.tag, 1u);
    ASSERT_LE(r.tag, std::size(urls));
    seen[r.tag] = true;
    EXPECT_TRUE(r.data.empty()) << urls[r.tag - 1];
    EXPECT_TRUE(r.text.IsEmpty()) << urls[r.tag - 1];
  }
  for (size_t i = 1; i <= std::size(urls); ++i) EXPECT_TRUE(seen[i]) << urls[i - 1];
  // Only the three well-formed requests to the server reached it.
  EXPECT_EQ(server.Lines().size(), 3u);
}

// main prepares six workers, so six held requests occupy all of them and the seventh has to wait
// in the queue.
TEST_F(HttpRequest, SixSlowRequestsDoNotBlockASeventhLongerThanOneOfThem) {
  TestServer server(Echo);
  for (int i = 0; i < 6; ++i)
    HttpGetAsyncEx(window_.hwnd(), 99, static_cast<uint32_t>(i), 0,
                   Wide(server.Base() + "/hold" + std::to_string(i)), {}, false);
  ASSERT_TRUE(server.WaitHeld(6));
  HttpGetAsyncEx(window_.hwnd(), 99, 6, 0, Wide(server.Base() + "/fast"), {}, false);
  // One slow request ends: the seventh gets its worker and is answered while five still wait.
  server.Release(1);
  // The first result is the released held request, and the second must be the seventh (tag 6).
  // Held() == 5 shows that the others are still parked.
  ASSERT_TRUE(window_.WaitResults(2));
  EXPECT_EQ(window_.results()[1].tag, 6u);
  EXPECT_EQ(server.Held(), 5);
  server.Release(5);
  ASSERT_TRUE(window_.WaitResults(7));
}

TEST_F(HttpRequest, RequestsWithoutWindowStillRun) {
  TestServer server(Echo);
  // Without a window the request is still sent, and the server records its line.
  HttpGetAsync(0, HTTP_KIND_USAGE_STAT, Wide(server.Base() + "/stat?"), {{u"a", u"1"}}, true);
  ASSERT_TRUE(server.WaitLines(1));
  EXPECT_EQ(server.Lines()[0], "GET /stat?a=1 HTTP/1.1");
}

// /moved redirects to /file, and the download follows it. /gone gets a 404. Both results carry
// tag2 = 9.
TEST_F(HttpRequest, DownloadsWriteTheFileAndReportItsPath) {
  TempDir dir;
  TestServer server([](const std::string& target) {
    if (target == "/moved")
      return std::string("HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 0\r\n"
                         "Connection: close\r\n\r\n");
    if (target == "/file") return TestServer::Response(200, std::string("PK\0\x01", 4));
    return TestServer::Response(404, "nope");
  });
  CDuiString good = Wide(dir.File("good.bin"));
  CDuiString bad = Wide(dir.File("bad.bin"));
  HttpDownloadAsyncEx(window_.hwnd(), 5, 1, 9, good, Wide(server.Base() + "/moved"), {}, false);
  HttpDownloadAsyncEx(window_.hwnd(), 5, 2, 9, bad, Wide(server.Base() + "/gone"), {}, false);
  ASSERT_TRUE(window_.WaitResults(2));
  for (const HttpResult& r : window_.results()) {
    EXPECT_EQ(r.tag2, 9u);
    if (r.tag == 1) {
      EXPECT_EQ(r.text, good);
      // data holds the file path as UTF-8, and text holds the same path as a CDuiString.
      EXPECT_EQ(r.data, dir.File("good.bin"));
    } else {
      EXPECT_TRUE(r.text.IsEmpty());
      EXPECT_TRUE(r.data.empty());
    }
  }
  std::ifstream in(dir.File("good.bin"), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string("PK\0\x01", 4));
  EXPECT_FALSE(std::ifstream(dir.File("bad.bin")).good());  // no error page left as a download
}

// A stand-in wait window of the test thread: records when it is made and when it is closed.
std::vector<std::string> g_events;
// Owner handed to the last wait window made, so the test can check it.
HWND g_waitOwner = 0;

// Records the owner and "created", and returns a message window that records "closed" and destroys
// itself on WM_CLOSE.
HWND FakeCreateWait(HWND owner) {
  g_waitOwner = owner;
  g_events.push_back("created");
  return CreateMessageWindow([](HWND h, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_CLOSE) {
      g_events.push_back("closed");
      DestroyWindow(h);
    }
    return 0;
  });
}

// SendMessage delivers WM_CLOSE synchronously, so "closed" is recorded before this returns.
LRESULT FakeCloseWait(HWND wait) { return SendMessage(wait, WM_CLOSE, 0, 0); }

TEST_F(HttpRequest, AWaitWindowCoversTheRequestAndIsGoneBeforeTheAnswer) {
  g_events.clear();
  SetHttpWaitWindowHandlers(FakeCreateWait, FakeCloseWait);
  TestServer server(Echo);
  HttpGetAsync(window_.hwnd(), HTTP_KIND_LOGIN, Wide(server.Base() + "/login?"), {}, true);
  // The owner is already set right after the call, so the wait window is made while the request is
  // being started.
  EXPECT_EQ(g_waitOwner, window_.hwnd());
  ASSERT_TRUE(window_.WaitResults(1));
  // Both events are recorded by the time the answer arrives, with "closed" last.
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1], "closed");
  // Without a live window to cover, none is made.
  HttpGetAsync(0, HTTP_KIND_USAGE_STAT, Wide(server.Base() + "/stat?"), {}, true);
  HttpGetAsync(window_.hwnd(), HTTP_KIND_VERIFY_CODE, Wide(server.Base() + "/code?"), {}, false);
  ASSERT_TRUE(window_.WaitResults(2));
  // Neither of the two requests above made a wait window.
  EXPECT_EQ(g_events.size(), 2u);
  // Resets the handlers so that later tests make no wait windows.
  SetHttpWaitWindowHandlers(nullptr, nullptr);
}

TEST(HttpResultPayload, ExactBytesAndOnlyWholeResultsAreRead) {
  HttpResult sent;
  sent.kind = 1;
  sent.tag = 0x0203;
  sent.tag2 = 7;
  sent.text = CDuiString(u"a\xDC81");
  sent.data = std::string("x\0", 2);
  const std::string bytes = EncodeHttpResult(sent);
  // 4 + 12 + 8 + 4 + 2 = 30 bytes. The second text unit is written as two little-endian bytes.
  EXPECT_EQ(bytes, std::string("HTPR"                   // magic
                               "\x01\0\0\0\x03\x02\0\0\x07\0\0\0"  // kind, tag, tag2
                               "\x02\0\0\0\x02\0\0\0"              // text units, data bytes
                               "a\0\x81\xDC"                    // text
                               "x\0",                          // data
                               30));
  std::string copy = bytes;
  COPYDATASTRUCT whole{0, static_cast<DWORD>(copy.size()), &copy[0]};
  HttpResult r;
  ASSERT_TRUE(GetCopyDataPayload(&whole, r));
  EXPECT_EQ(r.kind, 1u);
  EXPECT_EQ(r.tag, 0x0203u);
  EXPECT_EQ(r.tag2, 7u);
  EXPECT_EQ(r.text, sent.text);
  EXPECT_EQ(r.data, sent.data);
  // The buffer is padded to 31 bytes, yet both 29 and 31 are rejected: only the exact length is
  // read.
  for (DWORD size : {DWORD(29), DWORD(31)}) {
    copy.resize(31);
    COPYDATASTRUCT cut{0, size, &copy[0]};
    EXPECT_FALSE(GetCopyDataPayload(&cut, r)) << size;
  }

  EXPECT_FALSE(GetCopyDataPayload(nullptr, r));
  // 64 zero bytes are rejected, and so is a size of 0.
  char junk[64] = {};
  COPYDATASTRUCT cds{0, sizeof junk, junk};
  EXPECT_FALSE(GetCopyDataPayload(&cds, r));
  cds.cbData = 0;
  EXPECT_FALSE(GetCopyDataPayload(&cds, r));
}

TEST(HttpResultPayload, OnlyResultsOfThisProcessAreRead) {
  std::vector<uint8_t> bytes;
  std::vector<bool> read;
  HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM lp) -> LRESULT {
    if (msg != WM_COPYDATA) return 0;
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    // Keeps the raw payload of the first message so the peer process can replay it.
    bytes.assign(static_cast<const uint8_t*>(cds->lpData), static_cast<const uint8_t*>(cds->lpData) + cds->cbData);
    HttpResult r;
    read.push_back(GetCopyDataPayload(cds, r) && r.kind == 7 && r.data == "raw");
    return 1;
  });
  std::string raw = "raw";
  // A result sent from this process is read back in full.
  SendCopyData(w, 7, 1, 2, CDuiString(u"text"), &raw);
  ASSERT_EQ(read, std::vector<bool>{true});

  // The same bytes from another process.
  int inR, inW;
  ASSERT_TRUE(CreatePipe(&inR, &inW));
  SpawnOptions opt;
  opt.argv = {std::string(ZV_BIN_DIR) + "/../tests/msg_peer", "copy", std::to_string(w)};
  opt.fds = {{0, inR}};
  ProcessPtr peer = Spawn(opt);
  // The parent's copy of the read end is closed once the peer holds it. Closing the write end
  // after writing lets the peer see end of input.
  ClosePipe(inR);
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WritePipe(inW, bytes.data(), bytes.size()));
  ClosePipe(inW);
  // Pumps messages until the second delivery arrives or the deadline passes.
  for (uint64_t end = MonotonicMs() + kDeadlineMs; read.size() < 2 && MonotonicMs() < end;) {
    WaitMessage(20);
    PumpMessages();
  }
  // The peer's identical bytes are rejected.
  EXPECT_EQ(read, (std::vector<bool>{true, false}));
  EXPECT_EQ(peer->Wait(10000), WaitResult::Signaled);
  DestroyWindow(w);
}

}  // namespace

int main(int argc, char** argv) {
  // Six workers are prepared before any test runs; the test with six slow requests depends on this
  // number.
  PrepareRequests(6);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
