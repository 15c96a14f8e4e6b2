// The remote output: queues and batches, URLs, base64, the machine id and the request bytes as
// a loopback listener receives them.
#include "foundation/kivo/log_upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/encoding.h"
#include "foundation/kivo/machine_id.h"
#include "form_listener.h"

namespace {

using namespace KivoUtil;
using Requests = std::vector<FormListener::Request>;

const char kMachineId[] = "02:FC:00:00:00:01";

std::string Request(const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\n"
         "Host: 127.0.0.1\r\n"
         "Accept-Encoding: identity\r\n"
         "Connection: keep-alive\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n"
         "Content-type: application/x-www-form-urlencoded\r\n"
         "Accept: text/plain\r\n"
         "\r\n" + body;
}

// After 1001 pushes the size equals kMaxUploadQueue, and the front is "1", so exactly one entry,
// the oldest "0", was dropped. The queue therefore drops from the front and keeps kMaxUploadQueue
// (1000) of the newest entries.
TEST(KivoUploadQueue, KeepsTheNewestThousand) {
  UploadQueue queue;
  for (int i = 0; i < 1001; ++i) QueueUpload(queue, "A", std::to_string(i));
  ASSERT_EQ(queue.size(), kMaxUploadQueue);
  EXPECT_EQ(queue.front().second, "1");
  EXPECT_EQ(queue.back().second, "1000");
}

// Only adjacent entries with the same name merge. A, A, B, A therefore gives three batches, and
// the last A does not join the first batch. Building the batches also drains the queue.
TEST(KivoUploadQueue, BatchesConsecutiveMessagesOfOneLog) {
  UploadQueue queue;
  for (const char* name : {"A", "A", "B", "A"}) QueueUpload(queue, name, std::string("m") + name);
  std::vector<UploadBatch> batches;
  BuildUploadBatches(queue, batches);
  EXPECT_TRUE(queue.empty());
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].name, "A");
  EXPECT_EQ(batches[0].messages, (std::vector<std::string>{"mA", "mA"}));
  EXPECT_EQ(batches[1].name, "B");
  EXPECT_EQ(batches[2].name, "A");
  EXPECT_EQ(batches[2].messages.size(), 1u);
  // Draining an empty queue appends nothing and leaves the existing batches as they are.
  BuildUploadBatches(queue, batches);
  EXPECT_EQ(batches.size(), 3u);
  // A second queue drained into the same list opens batches of its own.
  QueueUpload(queue, "A", "again");
  BuildUploadBatches(queue, batches);
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[3].messages, std::vector<std::string>{"again"});
}

TEST(KivoUploadUrl, Parses) {
  struct Case {
    std::string url;
    bool ok;
    std::string host, path;
    int port;
  };
  // One '/' plus kMaxRequestPath - 1 characters makes a path of exactly kMaxRequestPath
  // characters, the longest that is accepted; the case with one more 'q' is refused.
  const std::string longestPath = "/" + std::string(kMaxRequestPath - 1, 'p');
  // As the table shows, the scheme is matched without regard to case and may be left out when a
  // port is given. A bare "/" path becomes "", a query stays in the path, and the port stops at
  // its first non-digit ("8x" gives 8). An empty, zero or above-65535 port, an empty host and any
  // scheme other than http are refused.
  const Case cases[] = {
      {"http://127.0.0.1:8080/log/up", true, "127.0.0.1", "/log/up", 8080},
      {"http://example.com/a?b=c", true, "example.com", "/a?b=c", 80},
      {"HTTP://h:90/x", true, "h", "/x", 90},
      {"example.com:81", true, "example.com", "", 81},
      {"http://h/", true, "h", "", 80},
      {"http://h:8x/p", true, "h", "/p", 8},
      {"http://h" + longestPath, true, "h", longestPath, 80},
      {"http://h" + longestPath + "q", false, "", "", 0},
      {"h:1", false, "", "", 0},
      {"http://", false, "", "", 0},
      {"http:///x", false, "", "", 0},
      {"http://h:/x", false, "", "", 0},
      {"http://h:0/x", false, "", "", 0},
      {"http://h:70000/x", false, "", "", 0},
      {"http://:80/x", false, "", "", 0},
      {"https://h/x", false, "", "", 0},
      {"ftp://h/x", false, "", "", 0},
  };
  for (const Case& c : cases) {
    std::string host, path;
    // -1 is not any expected port, so a parse that reported success without writing the port would
    // fail the port check.
    int port = -1;
    EXPECT_EQ(ParseUrl(c.url, host, path, port), c.ok) << c.url;
    // After a refused URL the outputs are not checked.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST(KivoBase64, EncodesAndDecodes) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xfb\xff", "+/8="}, {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes.data(), c.bytes.size()), c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
  }
  // The alphabet's '+' and '/' and the padding '=' must be percent-escaped before the text can go
  // into a form body, as the logData field below shows.
  EXPECT_EQ(UrlEncode(EncodeBase64("\xfb\xff", 2)), "%2B%2F8%3D");
  struct Decode {
    const char *text, *bytes;
  };
  // Decoding is lenient: missing padding is accepted, a lone character yields nothing, and
  // decoding ends at the first character outside the alphabet. So "YW Jj" keeps only "YW" ("a"),
  // and "YWJj=YWJj" and "YWJj\n" stop after "abc".
  const Decode decodes[] = {{"YQ", "a"}, {"Y", ""}, {"YW Jj", "a"}, {"YWJj=YWJj", "abc"}, {"YWJj\n", "abc"}};
  for (const Decode& d : decodes) EXPECT_EQ(DecodeBase64(d.text), d.bytes) << d.text;
  EXPECT_TRUE(IsBase64Char('+'));
  EXPECT_TRUE(IsBase64Char('z'));
  // '=' is padding, not an alphabet character.
  EXPECT_FALSE(IsBase64Char('='));
  EXPECT_FALSE(IsBase64Char('-'));
}

TEST(KivoUploadBody, FormFields) {
  std::string body = BuildUploadBody("A", true, kMachineId, "[A] -> x\r\n");
  // The fields come in the order logID, isText, machineID, logData. The machine id's colons stay
  // literal, and only the base64 message is percent-escaped.
  EXPECT_EQ(body, "logID=A&isText=1&machineID=02:FC:00:00:00:01&logData=W0FdIC0%2BIHgNCg%3D%3D");
  // 53 bytes of field names and values up to "logData=", plus 22 bytes of escaped base64, make 75.
  // That is the Content-Length of the first request below.
  EXPECT_EQ(body.size(), 75u);
  // An empty machine id still writes its field, and binary data gives isText=0.
  EXPECT_EQ(BuildUploadBody("bin", false, "", std::string("\0\1", 2)), "logID=bin&isText=0&machineID=&logData=AAE%3D");
}

TEST(KivoUpload, RequestBytesOnOneConnection) {
  FormListener listener(FormListener::Answering);
  UploadBatch batch{"A", {"[A] -> x\r\n", "[A] -> yz\r\n"}};
  // With the flag false each body carries isText=1; the true flag at 170 gives isText=0.
  UploadBatchToServer(batch, false, listener.Url("/log/upload"), kMachineId, nullptr);
  ASSERT_TRUE(listener.WaitFor([](const Requests& r, int) { return r.size() >= 2; }));
  Requests got = listener.Requests();
  // Each message of a batch goes as a separate POST with its own body, not as one combined body.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes,
            Request("/log/upload", "logID=A&isText=1&machineID=02:FC:00:00:00:01&logData=W0FdIC0%2BIHgNCg%3D%3D"));
  EXPECT_EQ(got[1].bytes,
            Request("/log/upload", "logID=A&isText=1&machineID=02:FC:00:00:00:01&logData=W0FdIC0%2BIHl6DQo%3D"));
  // Both requests arrive on the first accepted connection, so the client reuses the keep-alive
  // socket between messages.
  EXPECT_EQ(got[0].connection, 1);
  EXPECT_EQ(got[1].connection, 1);
  EXPECT_EQ(listener.Connections(), 1);
}

TEST(KivoUpload, BinaryBatchWithoutPath) {
  FormListener listener(FormListener::Answering);
  UploadBatchToServer(UploadBatch{"bin", {std::string("\x01\x02\x03", 3)}}, true,
                      "127.0.0.1:" + std::to_string(listener.Port()), kMachineId, nullptr);
  ASSERT_TRUE(listener.WaitFor([](const Requests& r, int) { return r.size() >= 1; }));
  EXPECT_EQ(listener.Requests()[0].bytes,
            Request("/", "logID=bin&isText=0&machineID=02:FC:00:00:00:01&logData=AQID"));
}

TEST(KivoUpload, RefusedUrlsSendNothing) {
  FormListener listener(FormListener::Answering);
  std::string port = std::to_string(listener.Port());
  // None of these four URLs parses, so not even a connection is opened.
  for (const std::string& url : std::vector<std::string>{"https://127.0.0.1:" + port + "/x", "http://127.0.0.1:/x", "", "x"})
    UploadBatchToServer(UploadBatch{"A", {"m"}}, false, url, kMachineId, nullptr);
  EXPECT_EQ(listener.Connections(), 0);
}

TEST(KivoUpload, AListenerThatNeverAnswersEndsTheBatch) {
  FormListener listener(FormListener::Silent);
  // The reply wait runs out after the first message; the rest of the batch is dropped.
  UploadBatchToServer(UploadBatch{"A", {"one", "two", "three"}}, false, listener.Url("/u"), kMachineId, nullptr);
  ASSERT_TRUE(listener.WaitFor([](const Requests& r, int) { return r.size() >= 1; }));
  // Once the reply wait has run out, no new connection is made for the remaining two messages.
  EXPECT_EQ(listener.Requests().size(), 1u);
  EXPECT_EQ(listener.Connections(), 1);
}

TEST(KivoUpload, AStopRequestEndsTheReplyWait) {
  FormListener listener(FormListener::Silent);
  std::atomic<bool> stop{false};
  // The stop flag is raised only after the listener has seen the first request.
  // UploadBatchToServer polls the callback while it waits for the reply, so the wait ends early
  // and "two" is never sent.
  std::thread stopper([&] {
    listener.WaitFor([](const Requests& r, int) { return r.size() >= 1; });
    stop = true;
  });
  UploadBatchToServer(UploadBatch{"A", {"one", "two"}}, false, listener.Url("/u"), kMachineId,
                      [&] { return stop.load(); });
  // Joining before the check makes sure the flag was set and the upload has returned.
  stopper.join();
  EXPECT_EQ(listener.Requests().size(), 1u);
}

TEST(KivoUpload, SendsToAClosedConnectionFailWithoutSignal) {
  FormListener listener(FormListener::Hangup);
  HttpPostClient client("127.0.0.1", listener.Port());
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(listener.WaitFor([](const Requests&, int connections) { return connections >= 1; }));
  // The peer is gone: the first bytes draw a reset, a later send fails (and must not raise
  // SIGPIPE, which would end this test program).
  bool failed = false;
  // This retries for up to about one second (200 tries, 5 ms apart), because the first send after
  // the hang-up can still succeed locally until the reset arrives.
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = !client.Send("x", 1);
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(failed);
  // A failed send drops the client's socket.
  EXPECT_FALSE(client.HasSocket());
}

TEST(KivoUpload, NoListenerSendsNothing) {
  // The listener is destroyed at once, so its port has nothing listening on it: the send fails, no
  // socket is kept, and no reply can be read.
  int port;
  { FormListener gone(FormListener::Answering); port = gone.Port(); }
  HttpPostClient client("127.0.0.1", port);
  EXPECT_FALSE(client.Send("x", 1));
  EXPECT_FALSE(client.HasSocket());
  EXPECT_FALSE(client.ReceiveReply());
}

TEST(KivoMachineId, PicksTheNetworkCard) {
  // Each built adapter has the address 02:FC:00:00:00:<last>, so a case names the chosen adapter
  // by its last byte alone.
  auto adapter = [](const char* name, unsigned index, uint8_t last, bool physical, bool loopback = false,
                    int macLength = 6) {
    NetworkAdapter a;
    a.name = name;
    a.index = index;
    uint8_t mac[6] = {0x02, 0xFC, 0, 0, 0, last};
    std::copy(mac, mac + 6, a.mac);
    a.macLength = macLength;
    a.physical = physical;
    a.loopback = loopback;
    return a;
  };
  NetworkAdapter zero = adapter("zero", 5, 0, true);
  // An all-zero address on an otherwise eligible physical adapter.
  std::fill(zero.mac, zero.mac + 6, 0);
  struct Case {
    const char* what;
    std::vector<NetworkAdapter> list;
    int last;  // last byte of the chosen address, -1 for none
  };
  // As the cases show, the loopback is never chosen. A physical card wins over any virtual
  // interface, even an earlier one. Among cards the first in list order wins, and a virtual
  // interface is used only when there is no card.
  const Case cases[] = {
      {"none", {}, -1},
      {"loopback only", {adapter("lo", 1, 9, false, true)}, -1},
      {"a card beats an earlier virtual interface", {adapter("br0", 2, 1, false), adapter("eth0", 3, 2, true)}, 2},
      {"the first card in order", {adapter("eth0", 2, 3, true), adapter("eth1", 3, 4, true)}, 3},
      {"a virtual interface when there is no card", {adapter("lo", 1, 9, false, true), adapter("veth", 4, 5, false)}, 5},
      {"empty and short addresses never count", {zero, adapter("ib0", 6, 7, true, false, 4)}, -1},
  };
  for (const Case& c : cases) {
    uint8_t address[6] = {0};
    bool found = PickMachineAddress(c.list, address);
    EXPECT_EQ(found, c.last >= 0) << c.what;
    if (found) {
      EXPECT_EQ(address[5], c.last) << c.what;
    }
  }
  const uint8_t address[6] = {0x02, 0xfc, 0x0a, 0xb0, 0x00, 0x01};
  // The id is formatted as six upper-case hex pairs joined by colons.
  EXPECT_EQ(FormatMachineId(address), "02:FC:0A:B0:00:01");
}

TEST(KivoMachineId, LiveIdAndBitsAgree) {
  std::string id = GetMachineId();
  MachineIdBits bits;
  int result = GetMachineIdBits(bits);
  // On a machine with no usable adapter, both calls must agree that there is no id.
  if (id.empty()) {
    EXPECT_EQ(result, -1);
    return;
  }
  ASSERT_EQ(result, 0);
  // first4 holds bytes 0 to 3 of the address with byte 0 in its lowest 8 bits, and last2 holds
  // bytes 4 and 5 the same way. Put back in that order, the bytes must format to the same id.
  uint8_t bytes[6] = {static_cast<uint8_t>(bits.first4), static_cast<uint8_t>(bits.first4 >> 8),
                      static_cast<uint8_t>(bits.first4 >> 16), static_cast<uint8_t>(bits.first4 >> 24),
                      static_cast<uint8_t>(bits.last2), static_cast<uint8_t>(bits.last2 >> 8)};
  EXPECT_EQ(FormatMachineId(bytes), id);
  // A second call must return the same id.
  EXPECT_EQ(GetMachineId(), id);
}

}  // namespace
