// The client's parts that need no server: URL splitting, answer headers, request bodies and the
// addresses a request and its cookies go to.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "foundation/inet/form_body.h"
#include "foundation/inet/http_headers.h"
#include "foundation/inet/url_split.h"
#include "foundation/inet/wininet_client.h"

namespace {

using inet::FormParameter;

// Each row gives a URL and what SplitUrl should fill in. A row with ok false checks only that the
// call fails, so its other fields are never read. The rows show the defaults: a missing scheme
// means http, and the scheme is lowercased. The port follows the scheme: 443 for https, 21 for
// ftp, and 80 otherwise, even for gopher. An empty path or empty port becomes "/" or the default.
TEST(SplitUrl, TakesTheUrlApart) {
  struct Case {
    const char* url;
    bool ok;
    const char *scheme, *user, *password, *host;
    int port;
    const char* path;
  } cases[] = {
      {"example.com", true, "http", "", "", "example.com", 80, "/"},
      {"https://h.cn:8443/a/b?x=1#f", true, "https", "", "", "h.cn", 8443, "/a/b?x=1#f"},
      {"HTTPS://h.cn", true, "https", "", "", "h.cn", 443, "/"},
      {"ftp://li:pw@10.0.0.1/pub/", true, "ftp", "li", "pw", "10.0.0.1", 21, "/pub/"},
      {"ftp://li:p@ss@h/", true, "ftp", "li", "p@ss", "h", 21, "/"},  // the last "@" ends them
      {"http://li@h/x@y", true, "http", "li", "", "h", 80, "/x@y"},   // an "@" in the path is no login
      {"h:8080/x", true, "http", "", "", "h", 8080, "/x"},              // no "/" after ":": no scheme
      {"li:pw@h", true, "http", "li", "pw", "h", 80, "/"},
      {"gopher://h/x", true, "gopher", "", "", "h", 80, "/x"},
      {"http://[::1]:81/v", true, "http", "", "", "::1", 81, "/v"},
      {"http://h:/", true, "http", "", "", "h", 80, "/"},
      {"http:///path", false, "", "", "", "", 0, ""},
      {"http://h:0/", false, "", "", "", "", 0, ""},
      {"http://h:65536/", false, "", "", "", "", 0, ""},
      {"http://h:8x/", false, "", "", "", "", 0, ""},
      {"http://[::1/", false, "", "", "", "", 0, ""},
      {"", false, "", "", "", "", 0, ""},
  };
  // ASSERT stops the test at the first row whose success flag differs, since a failed split has no
  // fields to compare. The URL goes into every message so a failing row can be found.
  for (const Case& c : cases) {
    inet::UrlParts p;
    ASSERT_EQ(inet::SplitUrl(c.url, &p), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(p.scheme, c.scheme) << c.url;
    EXPECT_EQ(p.user, c.user) << c.url;
    EXPECT_EQ(p.password, c.password) << c.url;
    EXPECT_EQ(p.host, c.host) << c.url;
    EXPECT_EQ(p.port, c.port) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
  }
}

// Feeds the lines in order to a fresh block and expects each Feed to succeed, so callers must keep
// their input under the header limit.
inet::HttpHeaderBlock Block(const std::vector<std::string>& lines) {
  inet::HttpHeaderBlock block;
  for (const std::string& line : lines) EXPECT_TRUE(block.Feed(line));
  return block;
}

// Three header sections arrive: 100 Continue, a 302 redirect and the final 200, and only the last
// one is kept. A line starting with a tab continues the header before it, and a line without a
// colon is dropped. A bare LF ends a line like CRLF, and lines after the final empty line are not
// headers.
TEST(HttpHeaderBlock, KeepsTheLastAnswersHeaders) {
  inet::HttpHeaderBlock block = Block({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n",
                                       "Location: /b\r\n", "\r\n", "HTTP/1.0 200 OK\r\n",
                                       "content-type:  text/plain; charset=gbk \r\n", "Set-Cookie: a=1\r\n",
                                       "X-Folded: one\r\n", "\t two\r\n", "Set-Cookie: b=2\n", "junk line\r\n",
                                       "Content-Length: 12\r\n", "\r\n", "Trailer: ignored\r\n"});
  EXPECT_TRUE(block.Complete());
  EXPECT_EQ(block.StatusCode(), 200);
  std::string v;
  EXPECT_FALSE(block.Find("Location", 0, &v));
  ASSERT_TRUE(block.Find("Content-Type", 0, &v));
  EXPECT_EQ(v, "text/plain; charset=gbk");
  // The index counts headers of one name in order, matching the name without regard to case. Index
  // 1 is the second Set-Cookie, and index 2 finds nothing because only two were sent.
  ASSERT_TRUE(block.Find("set-cookie", 1, &v));
  EXPECT_EQ(v, "b=2");
  EXPECT_FALSE(block.Find("Set-Cookie", 2, &v));
  ASSERT_TRUE(block.Find("X-Folded", 0, &v));
  EXPECT_EQ(v, "one two");
  EXPECT_FALSE(block.Find("Trailer", 0, &v));
  EXPECT_EQ(block.ContentLength(), 12u);
  // Raw rebuilds the kept section instead of echoing the input. Names keep the case they were sent
  // in, and values are trimmed and written after a single ": ". Folded lines are joined with one
  // space, the junk line is left out, and each line ends in CRLF.
  EXPECT_EQ(block.Raw(),
            "HTTP/1.0 200 OK\r\ncontent-type: text/plain; charset=gbk\r\nSet-Cookie: a=1\r\nX-Folded: one two\r\n"
            "Set-Cookie: b=2\r\nContent-Length: 12\r\n\r\n");
}

// The status is 0 unless the status line has a three-digit code from 100 up. Content-Length is 0
// unless it is plain digits that fit in 64 bits. So 5000000000, which is past 32 bits, is kept,
// while a twenty-digit value is refused.
TEST(HttpHeaderBlock, StatusAndLengthOnlyWhenWellFormed) {
  struct Case {
    std::vector<std::string> lines;
    int status;
    uint64_t length;
  } cases[] = {
      {{}, 0, 0},
      {{"Content-Length: 5"}, 0, 0},  // no status line yet: nothing counts
      {{"HTTP/1.1 404"}, 404, 0},
      {{"HTTP/1.1 20 OK"}, 0, 0},
      {{"HTTP/1.1 2000 OK"}, 0, 0},
      {{"HTTP/1.1 099 OK"}, 0, 0},
      {{"HTTP/1.1 200 OK", "Content-Length: -1"}, 200, 0},
      {{"HTTP/1.1 200 OK", "Content-Length: 1 2"}, 200, 0},
      {{"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999"}, 200, 0},
      {{"HTTP/1.1 200 OK", "Content-Length: 5000000000"}, 200, 5000000000u},
      {{"HTTP/1.1 200 OK", "Content-Length: 11\r\t\n"}, 200, 11},  // a stray CR before the tab
      {{"HTTP/1.1 200 OK", "Content-Length: 3", "\rHTTP/x: 1"}, 200, 3},  // not a header name
  };
  for (const Case& c : cases) {
    inet::HttpHeaderBlock block = Block(c.lines);
    EXPECT_EQ(block.StatusCode(), c.status) << ::testing::PrintToString(c.lines);
    EXPECT_EQ(block.ContentLength(), c.length) << ::testing::PrintToString(c.lines);
    // What the block writes out reads back as the same block.
    std::string raw = block.Raw();
    inet::HttpHeaderBlock again;
    // Raw is cut at each CRLF and each line is fed without its break, the same way the block takes
    // input. A length refused the first time must still read back as 0.
    for (size_t at = 0, end; (end = raw.find("\r\n", at)) != std::string::npos; at = end + 2)
      again.Feed(std::string_view(raw).substr(at, end - at));
    EXPECT_EQ(again.ContentLength(), c.length) << ::testing::PrintToString(c.lines);
  }
}

// Each line is 1003 bytes. The loop can feed one line more than kMaxHeaderBytes / 1003, enough to
// pass the limit, and it stops at the first Feed that refuses. A block that never refuses leaves
// ok true.
TEST(HttpHeaderBlock, RefusesAnAnswerPastTheHeaderLimit) {
  inet::HttpHeaderBlock block;
  ASSERT_TRUE(block.Feed("HTTP/1.1 200 OK"));
  std::string line = "X: " + std::string(1000, 'x');
  bool ok = true;
  for (size_t i = 0; ok && i <= inet::kMaxHeaderBytes / line.size(); ++i) ok = block.Feed(line);
  EXPECT_FALSE(ok);
}

// Pairs are joined with "&" and both sides are form-encoded: a space becomes "+", and "&", "=" and
// "%" become percent escapes. A non-ASCII name is written as its UTF-8 bytes, each escaped. An
// empty list gives an empty body.
TEST(FormBody, JoinsEncodedPairsWithoutATrailingAmpersand) {
  EXPECT_EQ(inet::BuildFormBody({{"a", "1"}, {"b", "2"}}), "a=1&b=2");
  EXPECT_EQ(inet::BuildFormBody({{"q", "x y&z=1"}, {u8"名", "100%"}}), "q=x+y%26z%3D1&%E5%90%8D=100%25");
  EXPECT_EQ(inet::BuildFormBody({}), "");
}

// The boundary is fixed. Each part is a boundary line, a Content-Disposition line, an empty line,
// the content and a CRLF, and the body ends with the boundary plus "--". A file part copies the
// file byte for byte, and its filename is only the last path component. Quotes, CR and LF in names
// are percent-escaped.
TEST(MultipartBody, LaysOutEveryPartExactly) {
  TempDir dir;
  std::string file = dir.File("we\"ird\r\nname.bin");
  // The content is built with an explicit length of 5 because its leading zero byte would end a
  // plain literal.
  std::ofstream(file, std::ios::binary) << std::string("\x00\x01\xFF\r\n", 5);
  std::string body, error;

  ASSERT_TRUE(inet::BuildMultipartBody({{"a", "1"}}, &body, &error));
  EXPECT_EQ(body,
            "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
            "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");

  // The third member set to true marks the value as a path whose file becomes the part's content.
  ASSERT_TRUE(inet::BuildMultipartBody({{"t", "v"}, {"f\"x", file, true}}, &body, &error));
  EXPECT_EQ(body,
            "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n"
            "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"f%22x\"; "
            "filename=\"we%22ird%0D%0Aname.bin\"\r\n\r\n" +
                std::string("\x00\x01\xFF\r\n", 5) + "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");

  ASSERT_TRUE(inet::BuildMultipartBody({}, &body, &error));
  EXPECT_EQ(body, "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");
}

// A part is refused when its path is missing or a folder, or when its content, from a file or a
// value, contains the boundary text. Each refusal fills error, but only the last one is checked.
TEST(MultipartBody, RefusesWhatWouldBreakTheBody) {
  TempDir dir;
  std::string clash = dir.File("clash.txt");
  std::ofstream(clash) << "x\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
  std::string body, error;
  EXPECT_FALSE(inet::BuildMultipartBody({{"f", dir.File("missing.bin"), true}}, &body, &error));
  EXPECT_FALSE(inet::BuildMultipartBody({{"f", dir.Path(), true}}, &body, &error));  // a folder
  EXPECT_FALSE(inet::BuildMultipartBody({{"f", clash, true}}, &body, &error));
  EXPECT_FALSE(inet::BuildMultipartBody({{"t", "a----MULTI-PARTS-FORM-DATA-BOUNDARY"}}, &body, &error));
  EXPECT_FALSE(error.empty());
}

TEST(WinInetClient, ConnectsByUrlAndBuildsItsAddresses) {
  WinInetClient c;
  // The URL has no scheme, so the split supplies http, and that wins over the kFtp argument. The
  // port comes out as 80 and the path as "/".
  ASSERT_TRUE(c.OpenServerUrl("example.test", nullptr, nullptr, WinInetClient::kFtp, "a"));
  EXPECT_EQ(c.GetKind(), WinInetClient::kHttp);
  EXPECT_EQ(c.GetPort(), 80);
  EXPECT_EQ(c.GetPath(), "/");
  EXPECT_EQ(c.CookieUrl("/x"), "http://example.test/x");
  EXPECT_EQ(c.QueryStatusCode(), 404);  // no request yet

  ASSERT_TRUE(c.OpenServerUrl("https://example.test:8443/p?q=1", nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_EQ(c.GetKind(), WinInetClient::kHttps);
  EXPECT_EQ(c.GetPort(), 8443);
  EXPECT_EQ(c.GetPath(), "/p?q=1");
  // CookieUrl writes the port only when it differs from the scheme's default, as 8443 does here,
  // while https on 443 further down leaves it out. RequestUrl percent-encodes the space and each
  // UTF-8 byte of the path.
  EXPECT_EQ(c.CookieUrl("/p"), "https://example.test:8443/p");
  EXPECT_EQ(c.RequestUrl("a b/\xE4\xB8\xAD"), "https://example.test:8443/a%20b/%E4%B8%AD");

  ASSERT_TRUE(c.OpenServerUrl("https://example.test/", nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_EQ(c.CookieUrl("/"), "https://example.test/");
  // An unknown scheme keeps the kind passed in, https here, but the split still gives port 80. So
  // the cookie address writes ":80", because 80 is not the https default.
  ASSERT_TRUE(c.OpenServerUrl("other://example.test/", nullptr, nullptr, WinInetClient::kHttps, "a"));
  EXPECT_EQ(c.GetKind(), WinInetClient::kHttps);
  EXPECT_EQ(c.GetPort(), 80);
  EXPECT_EQ(c.CookieUrl("/"), "https://example.test:80/");
  // Port 0 takes the kind's default, and an IPv6 host is bracketed in the request address.
  ASSERT_TRUE(c.ConnectServer("::1", 0, nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_EQ(c.RequestUrl("/x"), "http://[::1]:80/x");

  // What cannot be a server, a kind or an agent is refused before anything is sent.
  EXPECT_FALSE(c.ConnectServer("h/x", 0, nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_FALSE(c.ConnectServer("h@x", 0, nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_FALSE(c.ConnectServer("", 0, nullptr, nullptr, WinInetClient::kHttp, "a"));
  // Kind 3 is none of the client's kinds, and 70000 is past the largest port. An agent holding CR
  // LF would put a line break into the request head.
  EXPECT_FALSE(c.ConnectServer("h", 0, nullptr, nullptr, 3, "a"));
  EXPECT_FALSE(c.ConnectServer("h", 70000, nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_FALSE(c.ConnectServer("h", 0, nullptr, nullptr, WinInetClient::kHttp, "a\r\nX-Evil: 1"));
  EXPECT_FALSE(c.OpenServerUrl("http://h:99999/", nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_FALSE(c.SendGet("/", nullptr));  // nothing is connected after a refusal
}

// Each Add returns how many entries its own list holds now. Parameters and cookies are counted
// apart, and each Clear empties only its own list, so the next add returns 1.
TEST(WinInetClient, CountsParametersAndCookies) {
  WinInetClient c;
  EXPECT_EQ(c.AddParameter("i", 7), 1);
  EXPECT_EQ(c.AddParameter("f", 1.5f), 2);
  EXPECT_EQ(c.AddParameter("d", 2.25), 3);
  EXPECT_EQ(c.AddParameter("s", "text"), 4);
  EXPECT_EQ(c.AddParameter("file", "/tmp/x", true), 5);
  EXPECT_EQ(c.AddCookie("i", 7), 1);
  EXPECT_EQ(c.AddCookie("d", 0.5), 2);
  c.ClearParameters();
  EXPECT_EQ(c.AddParameter("again", 1), 1);
  c.ClearCookies();
  EXPECT_EQ(c.AddCookie("again", "x"), 1);
}

}  // namespace
