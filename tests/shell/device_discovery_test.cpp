// Device discovery against responders on their own loopback addresses: the device peer's
// responder for the whole exchange, plain sockets for replies of every shape.
#include "shell/device_discovery.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "peers/device/discovery.h"
#include "peers/device/options.h"
#include "peers/device/record_log.h"
#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "tests/foundation/temp_dir.h"
#include "tests/shell/program_run.h"

namespace {

std::string U8(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }

// A block of loopback addresses 127.a.b.1-254 of its own, so that tests running side by side
// never share an address on the discovery port.
std::string RandomLoopbackBase() {
  std::random_device rd;
  return "127." + std::to_string(20 + rd() % 230) + "." + std::to_string(rd() % 256) + ".";
}

// A plain UDP socket on one loopback address: sends any reply, reads what comes to it.
class RawPeer {
 public:
  explicit RawPeer(const std::string& ip, uint16_t port = 0) : ip_(ip) {
    s_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ParseIPv4(ip, &a.sin_addr.s_addr);
    bound_ = bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawPeer() { closesocket(s_); }
  bool Bound() const { return bound_; }
  void SendTo(uint16_t port, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sendto(s_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(text.size()));
  }
  // The next datagram, or "<none>" when nothing comes within the wait.
  std::string Receive(int timeoutMs) {
    if (!WaitSocketReadable(s_, timeoutMs)) return "<none>";
    char buf[2048];
    ssize_t n = recv(s_, buf, sizeof buf, 0);
    return n < 0 ? "<error>" : std::string(buf, static_cast<size_t>(n));
  }

 private:
  std::string ip_;
  SOCKET s_;
  bool bound_ = false;
};

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = RandomLoopbackBase();
    ASSERT_TRUE(discovery_.OpenDiscoverySocket("127.0.0.1", Ip(2)));
    port_ = discovery_.LocalPort();
    ASSERT_NE(port_, 0);
  }
  std::string Ip(int n) const { return base_ + std::to_string(n); }
  // Reads what has come (replies sent over loopback are queued once sendto returns).
  void Poll() {
    ASSERT_TRUE(discovery_.WaitForReply(10000));
    discovery_.ReceiveDiscoveryReplies();
  }
  std::string LastScript() const { return scripts_.empty() ? "<none>" : scripts_.back(); }
  int Echoed(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : echoes_) n += e.rfind(prefix, 0) == 0;
    return n;
  }

  std::string base_;
  std::vector<std::string> scripts_, echoes_;
  DeviceDiscovery discovery_{[this](const CDuiString& s) { scripts_.push_back(U8(s)); },
                             [this](const CDuiString& s) { echoes_.push_back(U8(s)); }};
  uint16_t port_ = 0;
};

using zvtest::ReadRecords;

TEST_F(DiscoveryTest, DevicePeerIsFoundGetsTheTokenAndGoesOffLineAfterFiveSilentTicks) {
  TempDir dir;
  PeerOptions options;
  options.discoveryKey = "K1";
  RecordLog record;
  ASSERT_TRUE(record.Open(dir.File("record.jsonl")));
  auto responder = std::make_unique<DiscoveryResponder>(options, &record);
  std::string error;
  ASSERT_TRUE(responder->Start(Ip(2), kDiscoveryPort, &error)) << error;

  EXPECT_TRUE(discovery_.DiscoveryTick());  // the first tick probes the configured address
  Poll();
  EXPECT_EQ(Echoed("+++++++++++++++++++++++new device find:" + Ip(2)), 1);
  EXPECT_TRUE(scripts_.empty());  // the page hears of it on the next tick

  discovery_.SetToken(u"T");
  std::vector<Json::Value> tokens;
  for (int i = 0; i < 1000 && tokens.empty(); ++i) {  // hang guard only
    tokens = ReadRecords(dir.File("record.jsonl"), "discovery_token");
    if (tokens.empty()) Sleep(10);
  }
  responder.reset();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]["token"].asString(), "T");  // the whole datagram was "zvtoken:T"
  EXPECT_TRUE(ReadRecords(dir.File("record.jsonl"), "discovery_other").empty());

  discovery_.ReceiveDiscoveryReplies();  // nothing else is on its way now
  EXPECT_FALSE(discovery_.DiscoveryTick());
  EXPECT_EQ(scripts_, std::vector<std::string>{"ZV_DeviceFind('K1:" + Ip(2) + ":zorvane')"});
  scripts_.clear();
  for (int tick = 2; tick <= 4; ++tick) EXPECT_FALSE(discovery_.DiscoveryTick());
  EXPECT_EQ(Echoed("---------------------device off line:"), 0);
  EXPECT_TRUE(scripts_.empty());
  discovery_.DiscoveryTick();
  EXPECT_EQ(Echoed("---------------------device off line:" + Ip(2)), 1);
  EXPECT_EQ(scripts_, std::vector<std::string>{"ZV_DeviceFind('')"});
  for (int tick = 0; tick < 3; ++tick) discovery_.DiscoveryTick();
  EXPECT_EQ(Echoed("---------------------device off line:"), 1);
  EXPECT_EQ(discovery_.Devices().size(), 1u);  // entries stay, off line
}

TEST_F(DiscoveryTest, SearchDeviceProbesOnlyAddressesAndTheManualEntryTakesTheReplysKey) {
  EXPECT_FALSE(discovery_.SearchDevice(u"abc"));
  EXPECT_FALSE(discovery_.SearchDevice(u"1.2.3"));
  EXPECT_FALSE(discovery_.SearchDevice(u"127.0.0.1;x"));
  EXPECT_TRUE(discovery_.Devices().empty());
  EXPECT_EQ(Echoed("OnSearchDevice sendmsg:"), 0);

  RawPeer device(Ip(3), kDiscoveryPort);
  ASSERT_TRUE(device.Bound());
  ASSERT_TRUE(discovery_.SearchDevice(CDuiString(codepage::Utf8ToUtf16(Ip(3)))));
  EXPECT_EQ(device.Receive(10000), "zorvane");
  EXPECT_EQ(Echoed("OnSearchDevice sendmsg:zorvane"), 1);
  ASSERT_EQ(discovery_.Devices().size(), 1u);
  EXPECT_TRUE(discovery_.Devices()[0].manual);
  EXPECT_EQ(discovery_.Devices()[0].countdown, 0);

  discovery_.DiscoveryTick();  // manual entries are probed on every tick
  EXPECT_EQ(device.Receive(10000), "zorvane");

  discovery_.SetToken(u"tok");  // nobody on line yet: nothing sent
  device.SendTo(port_, "zorvane:K9:box");
  Poll();
  ASSERT_EQ(discovery_.Devices().size(), 1u);
  EXPECT_EQ(discovery_.Devices()[0].key, "K9");
  EXPECT_EQ(device.Receive(10000), "zvtoken:tok");
  discovery_.DiscoveryTick();
  EXPECT_EQ(LastScript(), "ZV_DeviceFind('K9:" + Ip(3) + ":zorvane:box')");

  // Searching the same address again overwrites the entry rather than adding one.
  ASSERT_TRUE(discovery_.SearchDevice(CDuiString(codepage::Utf8ToUtf16(Ip(3)))));
  EXPECT_EQ(discovery_.Devices().size(), 1u);
  EXPECT_EQ(discovery_.Devices()[0].key, "");
}

TEST_F(DiscoveryTest, RepliesOfEveryShape) {
  struct Case {
    const char* reply;
    bool kept;
    const char* listed;  // the page's entry, with IP for the sender's address
  };
  const Case cases[] = {
      {"zorvane:K1", true, "K1:IP:zorvane"},
      {"zorvane:K2:extra", true, "K2:IP:zorvane:extra"},
      {"zorvane:K3:a:b", true, "K3:IP:zorvane"},  // four fields: no extra
      {"zorvane:K4:", true, "K4:IP:zorvane"},     // the empty last field is dropped
      {"zorvaneX", true, ":IP:zorvaneX"},         // no key: known by its address
      {"zorvane2:K5", true, "K5:IP:zorvane2"},
      {"zorvane:K6:\xc9\xe8\xb1\xb8", true, "K6:IP:zorvane:\xe8\xae\xbe\xe5\xa4\x87"},  // 936 text
      {"zorvane", false, ""},
      {"Zorvane:K7", false, ""},
      {"zorvan", false, ""},
      {"zorvane:K'8", false, ""},
      {"zorvane:K8:a,b", false, ""},
      {"zorvane:K8:</script>", false, ""},
      {"zorvane:K8:a\\b", false, ""},
      {"zorvane:K8\n", false, ""},
      {"zorvane:K8:\xff\xff", false, ""},
  };
  RawPeer marker(Ip(200));  // a reply that is always kept shows that the one before was read
  marker.SendTo(port_, "zorvane:MARK");
  Poll();
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    RawPeer device(Ip(n++));
    ASSERT_TRUE(device.Bound());
    const size_t before = discovery_.Devices().size();
    scripts_.clear();
    device.SendTo(port_, c.reply);
    marker.SendTo(port_, "zorvane:MARK");
    Poll();
    discovery_.DiscoveryTick();
    if (c.kept) {
      ASSERT_EQ(discovery_.Devices().size(), before + 1);
      std::string listed = c.listed;
      listed.replace(listed.find("IP"), 2, Ip(n - 1));
      ASSERT_GE(scripts_.size(), 1u);
      EXPECT_NE(scripts_[0].find(listed), std::string::npos) << scripts_[0];
    } else {
      EXPECT_EQ(discovery_.Devices().size(), before);
    }
  }
}

TEST_F(DiscoveryTest, RepeatedReplyRefreshesWithoutReportAndEveryWaitingReplyIsRead) {
  RawPeer a(Ip(5)), b(Ip(6)), c(Ip(7));
  a.SendTo(port_, "zorvane:A");
  b.SendTo(port_, "zorvane:B:x");
  c.SendTo(port_, "zorvane:C");
  Poll();  // one poll reads all three
  ASSERT_EQ(discovery_.Devices().size(), 3u);
  EXPECT_TRUE(scripts_.empty());
  discovery_.DiscoveryTick();  // and the tick tells the page once
  EXPECT_EQ(scripts_, std::vector<std::string>{"ZV_DeviceFind('A:" + Ip(5) + ":zorvane,B:" + Ip(6) + ":zorvane:x,C:" +
                                               Ip(7) + ":zorvane')"});

  scripts_.clear();
  a.SendTo(port_, "zorvane:A:new");
  Poll();
  EXPECT_EQ(discovery_.Devices()[0].extra, "new");
  EXPECT_EQ(discovery_.Devices()[0].countdown, kDeviceCountdown);
  EXPECT_EQ(discovery_.Devices()[1].countdown, kDeviceCountdown - 1);
  discovery_.DiscoveryTick();
  EXPECT_TRUE(scripts_.empty());  // still on line: refreshed quietly

  // A known key from another address moves the device there.
  RawPeer moved(Ip(8));
  moved.SendTo(port_, "zorvane:B");
  Poll();
  EXPECT_EQ(discovery_.Devices().size(), 3u);
  EXPECT_EQ(discovery_.Devices()[1].ip, Ip(8));
}

TEST_F(DiscoveryTest, KeylessReplyIsMatchedByItsAddressOnly) {
  RawPeer three(Ip(3), kDiscoveryPort), four(Ip(4), kDiscoveryPort);
  ASSERT_TRUE(three.Bound() && four.Bound());
  ASSERT_TRUE(discovery_.SearchDevice(CDuiString(codepage::Utf8ToUtf16(Ip(3)))));
  ASSERT_TRUE(discovery_.SearchDevice(CDuiString(codepage::Utf8ToUtf16(Ip(4)))));
  four.SendTo(port_, "zorvaneQ");
  Poll();
  ASSERT_EQ(discovery_.Devices().size(), 2u);
  EXPECT_EQ(discovery_.Devices()[0].countdown, 0);  // the page's other address is untouched
  EXPECT_EQ(discovery_.Devices()[1].tag, "zorvaneQ");
  EXPECT_EQ(discovery_.Devices()[1].countdown, kDeviceCountdown);
  discovery_.DiscoveryTick();
  EXPECT_EQ(LastScript(), "ZV_DeviceFind(':" + Ip(4) + ":zorvaneQ')");
}

TEST_F(DiscoveryTest, TokenIsSentOnlyWhenItFitsTheMessage) {
  RawPeer device(Ip(9));
  device.SendTo(port_, "zorvane:K");
  Poll();
  (void)device.Receive(0);

  const std::string longest(kMaxDeviceTokenMessage - 8, 't');
  discovery_.SetToken(CDuiString(codepage::Utf8ToUtf16(longest)));
  EXPECT_EQ(device.Receive(10000), "zvtoken:" + longest);
  discovery_.SetToken(CDuiString(codepage::Utf8ToUtf16(longest + "t")));
  EXPECT_EQ(device.Receive(200), "<none>");
  discovery_.SetToken(u"\u4e2d");  // sent in code page 936
  EXPECT_EQ(device.Receive(10000), "zvtoken:\xd6\xd0");
}

// Anyone on the network may answer with ever new keys: the table keeps its bound, the page's
// address and a device that keeps answering stay, and the page gets at most one list per tick,
// never longer than the table holds.
TEST_F(DiscoveryTest, AFloodOfNewKeysKeepsTheTableBoundedAndThePageHearsOncePerTick) {
  RawPeer page(Ip(3), kDiscoveryPort), real(Ip(4)), flood(Ip(5));
  ASSERT_TRUE(page.Bound() && real.Bound() && flood.Bound());
  ASSERT_TRUE(discovery_.SearchDevice(CDuiString(codepage::Utf8ToUtf16(Ip(3)))));
  real.SendTo(port_, "zorvane:REAL");
  Poll();
  const std::string padding(24, 'x');
  size_t longest = 0, largestTable = 0;
  int ticks = 0, sent = 0;
  while (sent < 30000) {
    for (int i = 0; i < 100; ++i, ++sent) flood.SendTo(port_, "zorvane:F" + std::to_string(sent) + ":" + padding);
    while (discovery_.WaitForReply(0)) discovery_.ReceiveDiscoveryReplies();
    largestTable = std::max(largestTable, discovery_.Devices().size());
    if (sent % 1000 == 0) {
      real.SendTo(port_, "zorvane:REAL");
      Poll();
      const size_t before = scripts_.size();
      discovery_.DiscoveryTick();
      ++ticks;
      ASSERT_LE(scripts_.size(), before + 1);
      if (scripts_.size() > before) longest = std::max(longest, scripts_.back().size());
    }
  }
  EXPECT_EQ(largestTable, kMaxDiscoveredDevices);
  EXPECT_LE(scripts_.size(), static_cast<size_t>(ticks));
  // Every list names at most the whole table: key, address and tag, the padding as extra.
  EXPECT_LT(longest, kMaxDiscoveredDevices * (std::string("F30000:") + Ip(5) + ":zorvane:" + padding + ",").size() + 32);
  const std::vector<DiscoveredDevice> table = discovery_.Devices();
  auto has = [&](auto match) { return std::any_of(table.begin(), table.end(), match); };
  EXPECT_TRUE(has([&](const DiscoveredDevice& d) { return d.manual && d.ip == Ip(3); }));
  EXPECT_TRUE(has([&](const DiscoveredDevice& d) { return d.key == "REAL" && d.countdown > 0; }));
  EXPECT_NE(LastScript().find("REAL:" + Ip(4) + ":zorvane"), std::string::npos);
  // Each batch that found room stayed on line five ticks, then gave its places to the next.
  EXPECT_TRUE(has([](const DiscoveredDevice& d) { return d.key == "F25000"; }));
  EXPECT_FALSE(has([](const DiscoveredDevice& d) { return d.key == "F20000"; }));
}

TEST(DiscoverySocketTest, OpensOnceAndDoesNothingWhileClosed) {
  std::vector<std::string> echoes, scripts;
  DeviceDiscovery d([&](const CDuiString& s) { scripts.push_back(U8(s)); },
                    [&](const CDuiString& s) { echoes.push_back(U8(s)); });
  EXPECT_FALSE(d.DiscoveryTick());
  EXPECT_FALSE(d.SearchDevice(u"127.0.0.1"));
  EXPECT_TRUE(d.Devices().empty());
  ASSERT_TRUE(d.OpenDiscoverySocket("", ""));  // any local address, broadcast
  EXPECT_EQ(echoes, std::vector<std::string>{"ip:"});
  EXPECT_FALSE(d.OpenDiscoverySocket("127.0.0.1", ""));
  d.CloseDiscoverySocket();
  EXPECT_TRUE(d.OpenDiscoverySocket("127.0.0.1", "not-an-address"));
  // Binding to an address that is not this machine's fails and may be tried again.
  d.CloseDiscoverySocket();
  EXPECT_FALSE(d.OpenDiscoverySocket("192.0.2.1", "127.0.0.1"));
  EXPECT_EQ(echoes.back(), "err udpSock bind");
  EXPECT_FALSE(d.IsOpen());
}

}  // namespace
