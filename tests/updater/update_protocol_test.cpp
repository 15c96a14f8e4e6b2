// The updater's wire texts and parsers: request bytes, addresses, answer headers, binary frames,
// description files, version texts and the run a self-update hands on; and the watch that tells a
// stalled race.
#include <gtest/gtest.h>

#include <cstdlib>

#include "updater/binary_protocol.h"
#include "updater/description_files.h"
#include "updater/race_watch.h"
#include "updater/update_http.h"
#include "updater/update_run.h"
#include "updater/version_text.h"

namespace {

// The request is compared byte for byte: fixed fields in the order shown, then a blank line. The
// path is passed without its leading slash and the request line adds one.
TEST(UpdateHttp, RequestBytesAreExact) {
  const std::string ua =
      "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET CLR 2.0.50727)\r\n";
  const std::string head =
      "GET /vemxml/publish/sp1001/ver/1.0.0.3.xml HTTP/1.1\r\nAccept: */*\r\nCache-Control: no-cache\r\n"
      "Connection: Keep-Alive\r\nHost: up.example\r\nPragma: no-cache\r\n";
  // A start offset of 0 writes no Range field at all.
  EXPECT_EQ(head + ua + "\r\n", BuildGetRequest("vemxml/publish/sp1001/ver/1.0.0.3.xml", "up.example", 0));
  EXPECT_EQ(head + "Range: bytes=1048576-\r\n" + ua + "\r\n",
            BuildGetRequest("vemxml/publish/sp1001/ver/1.0.0.3.xml", "up.example", 1048576));
}

// The scheme is optional and a missing port means 80. An empty host, a second colon, and the ports
// 0 and 70000 are all refused.
TEST(UpdateHttp, SplitUrl) {
  struct Row {
    const char* url;
    bool ok;
    const char* host;
    int port;
  } rows[] = {
      {"http://h:81/a/b", true, "h", 81}, {"h", true, "h", 80},         {"http://", false, "", 0},
      {"http://a:b:c/", false, "", 0},    {"http://h:0/", false, "", 0}, {"http://h:70000/", false, "", 0},
      {"http://:81/", false, "", 0},      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
  };
  for (const Row& r : rows) {
    std::string host;
    int port = 0;
    // Host and port are checked only on success, because a refused address leaves them unchecked
    // by this test.
    EXPECT_EQ(r.ok, SplitUrl(r.url, &host, &port)) << r.url;
    if (r.ok) {
      EXPECT_EQ(r.host, host) << r.url;
      EXPECT_EQ(r.port, port) << r.url;
    }
  }
  // UrlPath gives the path without its leading slash, and "" when the address has no path.
  EXPECT_EQ("p/x.exe", UrlPath("http://h:81/p/x.exe"));
  EXPECT_EQ("", UrlPath("http://h"));
}

// Field names match regardless of case or space after the colon. Usable needs a 200 or 206 code
// and a nonzero length, and the Server field of the fourth row also makes it false. Without the
// blank line that ends the header, the result is Incomplete.
TEST(UpdateHttp, AnswerHeader) {
  struct Row {
    const char* bytes;
    HeaderParse parse;
    int code;
    double length;
    bool usable;
  } rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nbody", HeaderParse::Complete, 200, 12, true},
      {"HTTP/1.1 206 Partial\r\ncontent-length:5\r\n\r\n", HeaderParse::Complete, 206, 5, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", HeaderParse::Complete, 200, 0, false},
      {"HTTP/1.1 200 OK\r\nServer: KAV/6\r\nContent-Length: 9\r\n\r\n", HeaderParse::Complete, 200, 9, false},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", HeaderParse::Complete, 404, 9, false},
      // A field name inside another field's value does not count.
      {"HTTP/1.1 200\r\nX-Note: content-length: 7\r\n\r\n", HeaderParse::Complete, 200, 0, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n", HeaderParse::Incomplete, 0, 0, false},
  };
  for (const Row& r : rows) {
    HttpAnswerHeader h;
    ASSERT_EQ(r.parse, ParseAnswerHeader(r.bytes, &h)) << r.bytes;
    // Only a complete header has fields worth checking.
    if (r.parse != HeaderParse::Complete) continue;
    EXPECT_EQ(r.code, h.code) << r.bytes;
    EXPECT_EQ(r.length, h.length) << r.bytes;
    EXPECT_EQ(r.usable, h.Usable()) << r.bytes;
  }
  HttpAnswerHeader h;
  ASSERT_EQ(HeaderParse::Complete,
            ParseAnswerHeader("HTTP/1.1 302 Found\r\nLocation: http://Mirror.Example/P/X.zvp\r\n"
                              "Content-Range: bytes 1000-1999/2000\r\n\r\n", &h));
  EXPECT_EQ("http://Mirror.Example/P/X.zvp", h.location);  // the address keeps its case
  // RangeStart reads the first byte of "bytes 1000-1999/2000", here 1000.
  EXPECT_EQ(1000, h.RangeStart());
  // A buffer of kMaxAnswerHeader bytes with no end of header is TooLong, not Incomplete, so the
  // reader stops waiting.
  EXPECT_EQ(HeaderParse::TooLong, ParseAnswerHeader(std::string(kMaxAnswerHeader, 'x'), &h));
}

// The request is 0x01 0x01, then the four spids bytes (233 is 0xE9), then each version part as one
// byte. The text form gives the same ten bytes in decimal, joined by dots.
TEST(BinaryProtocol, VersionRequestBytes) {
  uint8_t spids[4] = {233, 3, 0, 0};
  std::string bytes, text;
  ASSERT_TRUE(BuildVersionRequest(spids, "1.0.0.3", &bytes, &text));
  EXPECT_EQ(std::string("\x01\x01\xE9\x03\x00\x00\x01\x00\x00\x03", 10), bytes);
  EXPECT_EQ("1.1.233.3.0.0.1.0.0.3", text);
  // A part of 300 does not fit a byte, so the request is refused.
  EXPECT_FALSE(BuildVersionRequest(spids, "1.0.0.300", &bytes, &text));
  // The server list request is 0x02 0x01 followed by the four spids bytes.
  EXPECT_EQ(std::string("\x02\x01\xE9\x03\x00\x00", 6), BuildServerListRequest(spids));
}

// The five-byte frame head is two zero bytes, then the total length e low byte first, then the
// command. For the 37-byte `ok` payload, e is 42, giving 0x2A 0x00.
std::string Frame(uint8_t command, const std::string& data) {
  size_t e = 5 + data.size();
  return std::string{0, 0, static_cast<char>(e & 0xFF), static_cast<char>(e >> 8), static_cast<char>(command)} + data;
}

TEST(BinaryProtocol, ReplyFrames) {
  std::string ok = std::string("\x01\x01\x00\x00\x04", 5) + std::string(32, 'a');
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    BinaryResult result;
  } rows[] = {
      {"version", {Frame(1, ok)}, BinaryResult::Version},
      {"split over two reads", {Frame(1, ok).substr(0, 20), Frame(1, ok).substr(20)}, BinaryResult::Version},
      {"result not 1", {Frame(1, std::string(1, 0) + ok.substr(1))}, BinaryResult::Failed},
      {"41 bytes", {Frame(1, ok.substr(0, 36))}, BinaryResult::Failed},
      {"length 0", {std::string("\0\0\0\0\x01", 5)}, BinaryResult::Failed},
      {"list in two frames", {Frame(2, std::string("\x00\x01" "ab", 4)) + Frame(2, std::string("\x01\x01" "cd", 4))},
       BinaryResult::ServerList},
      {"list frame without its count", {Frame(2, std::string(1, 0))}, BinaryResult::Failed},
      {"list frame without its count, then a list",
       {Frame(2, std::string(1, 0)) + Frame(2, std::string("\x00\x00" "ab", 4))}, BinaryResult::ServerList},
  };
  // Pieces are appended in order and parsed after each one, so a reply split over reads only
  // counts once it is whole. NeedMore stands when no piece completes a frame.
  for (const Row& r : rows) {
    BinaryReply reply;
    BinaryResult result = BinaryResult::NeedMore;
    for (const std::string& p : r.pieces) {
      ASSERT_TRUE(reply.Append(p)) << r.name;
      result = reply.Parse();
    }
    EXPECT_EQ(r.result, result) << r.name;
  }
  BinaryReply reply;
  // Bytes after the digest come back as the version file's text.
  reply.Append(Frame(1, ok + "<ver n=\"0\"/>"));
  ASSERT_EQ(BinaryResult::Version, reply.Parse());
  std::string version, digest, file;
  ASSERT_TRUE(ReadVersionPayload(reply.msgData, &version, &digest, &file));
  EXPECT_EQ("1.0.0.4", version);
  EXPECT_EQ(std::string(32, 'a'), digest);
  EXPECT_EQ("<ver n=\"0\"/>", file);
  BinaryReply big;
  // Append refuses input larger than kRecvBufferSize, so a reply cannot grow the buffer past its
  // size.
  EXPECT_FALSE(big.Append(std::string(kRecvBufferSize + 1, 'x')));
}

// n gives how many u1..un addresses are read. A name holding "../", a negative length, an n of
// 100000 and text that is not XML are each refused.
TEST(DescriptionFiles, VersionInfo) {
  struct Row {
    const char* xml;
    bool ok;
    int urls;
  } rows[] = {
      {"<v na=\"p.zvp\" c=\"x\" leng=\"10\" n=\"2\" u1=\"http://a/p\" u2=\"http://b/p\"/>", true, 2},
      {"<v n=\"0\"/>", true, 0},
      {"<v na=\"../p.zvp\" leng=\"10\" n=\"1\" u1=\"http://a/p\"/>", false, 0},
      {"<v na=\"p.zvp\" leng=\"-1\" n=\"1\" u1=\"http://a/p\"/>", false, 0},
      {"<v na=\"p.zvp\" leng=\"10\" n=\"100000\"/>", false, 0},
      {"not xml", false, 0},
  };
  for (const Row& r : rows) {
    VersionInfo v;
    std::string text, error;
    EXPECT_EQ(r.ok, ParseVersionInfoBytes(r.xml, &v, &text, &error)) << r.xml;
    if (r.ok) {
      EXPECT_EQ(r.urls, static_cast<int>(v.urls.size())) << r.xml;
    }
  }
  NewInfo info;
  std::string text;
  ASSERT_TRUE(ParseNewInfoBytes("<n v=\"1.0.0.4\" lv=\"1.0.0.2\" c=\"abc\"/>", &info, &text));
  EXPECT_EQ("1.0.0.4", info.version);
  EXPECT_EQ("1.0.0.2", info.lowestVersion);
  // Empty bytes are refused rather than read as an empty record.
  EXPECT_FALSE(ParseNewInfoBytes("", &info, &text));

  // Answers that would cost TinyXML seconds of work are refused before it sees them.
  std::string deep, crowded = "<v n=\"0\"";
  // 33000 nested opening tags form one costly answer.
  for (int i = 0; i < 33000; ++i) deep += "<a>";
  // 40000 attributes on one element form the other.
  for (int i = 0; i < 40000; ++i) crowded += " a" + std::to_string(i) + "=\"\"";
  for (const std::string& costly : {deep, crowded + "/>"}) {
    VersionInfo v;
    std::string error;
    EXPECT_FALSE(ParseVersionInfoBytes(costly, &v, &text, &error));
    EXPECT_FALSE(ParseNewInfoBytes(costly, &info, &text));
  }
}

// Four parts of 0 to 255 are required, and spaces around the whole text are allowed. "300e-2" (3)
// and "+3" are accepted as whole numbers. "25e-1" (2.5) and "0x3" are refused.
TEST(VersionText, ValidityAndOrder) {
  struct Row {
    const char* text;
    bool valid;
  } rows[] = {{"1.0.0.3", true},  {"1.0.0", false},  {".1.0.0.3", false}, {"1.0.0.3.", false},
              {"256.0.0.1", false}, {"1..0.3", false}, {" 1.0.0.3 ", true}, {"a.b.c.d", false},
              {"1.0.0.300e-2", true}, {"1.0.0.+3", true}, {"1.0.0.25e-1", false}, {"1.0.0.0x3", false}};
  for (const Row& r : rows) EXPECT_EQ(r.valid, isValidIP(r.text)) << r.text;
  // A valid text means one number to the test and to the comparison.
  EXPECT_EQ(2, CompareVersion("1.0.0.300e-2", "1.0.0.3"));
  EXPECT_EQ(2, CompareVersion("1.0.0.+3", "1.0.0.3"));
  EXPECT_EQ(3, CompareVersion("1.0.0.300e-2", "1.0.0.4"));
  // Parts compare as numbers, so 10 is above 9 even though "10" sorts before "9" as text.
  EXPECT_EQ(1, CompareVersion("1.0.0.10", "1.0.0.9"));
  EXPECT_EQ(1, CompareVersion("200.0.0.1", "1.0.0.0"));
  EXPECT_EQ(2, CompareVersion("1.0.0.3", "1.0.0.3"));
  EXPECT_EQ(3, CompareVersion("1.0.0.3", "1.0.0.5"));
  // A text of only two parts yields 0.
  EXPECT_EQ(0u, get_long("1.2"));
}

// The run that a self-update hands the new updater in its environment: only a record within its
// bounds and of its one form is taken; the variable is gone once taken.
TEST(UpdateRun, OnlyARecordWithinItsBoundsIsTaken) {
  // `many` holds one version more than a record may carry, so it must be refused.
  std::string many = "1";
  for (uint32_t v = 1; v <= kMaxUpdateRunVersions + 1; ++v) many += " " + VersionText(v);
  struct Row {
    std::string text;
    bool taken;
    bool mainQuit;
    size_t versions;
  } rows[] = {
      {"1 1.0.0.4 1.0.0.3", true, true, 2},
      {"0", true, false, 0},
      {"0 255.255.255.255", true, false, 1},
      {"", false, false, 0},
      {"2 1.0.0.4", false, false, 0},
      {"1 1.0.0.4 ", false, false, 0},
      {"1  1.0.0.4", false, false, 0},
      {"1 01.0.0.4", false, false, 0},
      {"1 1.0.0.256", false, false, 0},
      {"1 1.0.0.4 1.0.0.4", false, false, 0},
      {"1 1.0.0.4\n1.0.0.3", false, false, 0},
      {many, false, false, 0},
      {"0" + std::string(kMaxUpdateRunBytes, ' '), false, false, 0},
  };
  for (const Row& r : rows) {
    // Whether taken or refused, TakeUpdateRun removes the variable. `why` is empty exactly when
    // the record is taken.
    setenv(kUpdateRunVariable, r.text.c_str(), 1);
    UpdateRun run;
    std::string why;
    EXPECT_EQ(r.taken ? CarriedRun::Taken : CarriedRun::Refused, TakeUpdateRun(&run, &why)) << r.text.substr(0, 40);
    EXPECT_EQ(nullptr, getenv(kUpdateRunVariable));
    EXPECT_EQ(r.taken, why.empty()) << why;
    EXPECT_EQ(r.mainQuit, run.mainQuit);
    EXPECT_EQ(r.versions, run.installed.size());
    if (r.taken) {
      // A taken record formats back to the identical text.
      EXPECT_EQ(r.text, FormatUpdateRun(run));
    }
  }
  UpdateRun run;
  std::string why;
  // With the variable gone, the result is None, which is distinct from Refused.
  EXPECT_EQ(CarriedRun::None, TakeUpdateRun(&run, &why));
  // A run that has installed more than the record holds hands on the most recent ones.
  UpdateRun longRun{true, {}};
  // Formatting kMaxUpdateRunVersions+10 versions keeps only the last kMaxUpdateRunVersions. The
  // versions 1 to 10 are dropped, so the first kept is 11.
  for (uint32_t v = 1; v <= kMaxUpdateRunVersions + 10; ++v) longRun.installed.push_back(v);
  ASSERT_TRUE(ParseUpdateRun(FormatUpdateRun(longRun), &run, &why)) << why;
  ASSERT_EQ(kMaxUpdateRunVersions, run.installed.size());
  EXPECT_EQ(11u, run.installed.front());
  EXPECT_EQ(kMaxUpdateRunVersions + 10, run.installed.back());
  // The entry is "name=text", and version number 11 is written as 0.0.0.11.
  EXPECT_EQ(std::string(kUpdateRunVariable) + "=1 0.0.0.11", UpdateRunEntry({true, {11}}));
}

// Each row feeds the watch, on a clock of its own, `burst` bytes at once and then `bytes` every
// `everyMs` from the race's start, and asks at `askMs` whether the race is idle (idle time 3 s: at
// least 3 KiB over the last 3 s keep it going).
TEST(RaceWatch, ARaceUnderOneKibASecondForTheIdleTimeIsIdle) {
  struct Row {
    const char* name;
    uint64_t burst, everyMs, bytes, untilMs, askMs;
    bool idle;
  } rows[] = {
      {"nothing yet, before the idle time", 0, 0, 0, 0, 2900, false},
      {"nothing at all", 0, 0, 0, 0, 3000, true},
      {"one byte a second", 0, 1000, 1, 60000, 60000, true},
      {"900 bytes a second", 0, 100, 90, 60000, 60000, true},
      {"two KiB a second", 0, 100, 205, 60000, 60000, false},
      {"fast, then a stall shorter than the idle time", 0, 100, 100000, 10000, 12500, false},
      {"fast, then a stall of the idle time", 0, 100, 100000, 10000, 13100, true},
      {"a burst, then a trickle: the burst still counts", 10000, 1000, 1, 60000, 3000, false},
      {"a burst, then a trickle for the idle time", 10000, 1000, 1, 60000, 4100, true},
  };
  for (const Row& r : rows) {
    // Traced with an idle time of 3000 ms: bytes stop at 10000, so asking at 12500 still sees
    // those at 9600 to 10000 and the race is not idle. Asking at 13100, the window from 10100
    // holds nothing and the race is idle. The burst at +10 carries the race to 3000 but not to
    // 4100.
    RaceWatch watch(3000);
    const uint64_t start = 1000000;
    watch.Start(start);
    if (r.burst) watch.Add(start + 10, r.burst);
    // `bytes` is added at each multiple of everyMs up to untilMs and never after askMs. An everyMs
    // of 0 adds nothing.
    for (uint64_t t = r.everyMs; r.everyMs && t <= r.untilMs && t <= r.askMs; t += r.everyMs) watch.Add(start + t, r.bytes);
    EXPECT_EQ(r.idle, watch.Idle(start + r.askMs)) << r.name;
  }
  // A new race starts the count again.
  RaceWatch watch(3000);
  watch.Start(0);
  // With no bytes at all, 5000 ms is past the idle time.
  EXPECT_TRUE(watch.Idle(5000));
  watch.Start(5000);
  // Start(5000) restarts the count, so at 7000 only 2 s have passed and the race is not idle
  // despite no bytes.
  EXPECT_FALSE(watch.Idle(7000));
}

}  // namespace
