/*
 * Checks three parts of the foundation layer: how SetRouteList turns a '#'-separated text into
 * IPv4 routes held in the shared AppContext, which paths DirectoryExists takes for folders, and
 * where EncodeSessionBlock puts each PlayerSessionBlock field. The route tests share that global
 * context, so Parse frees and clears its cached list before each text and every case starts from
 * no list.
 */
#include "foundation/app_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/session_block.h"
#include "platform/proc/process.h"
#include "platform/sys/file_attributes.h"

namespace {

struct Route {
  std::string ip;
  int port;
  bool operator==(const Route& o) const { return ip == o.ip && port == o.port; }
};

// Gives the parsed routes as address text and host-order ports, or the single route {"null", -1}
// when no list came back, which tells a missing list from an empty one.
std::vector<Route> Parse(const char16_t* text) {
  AppContext* ctx = GetAppContext();
  delete ctx->pRouteAddresses;
  ctx->pRouteAddresses = nullptr;
  SetRouteList(CDuiString(text));
  const auto* list = GetRouteAddresses();
  std::vector<Route> out;
  if (!list) return {{"null", -1}};
  for (const auto& a : *list) {
    EXPECT_EQ(a.sin_family, AF_INET);
    out.push_back({IPv4ToText(a.sin_addr.s_addr), ntohs(a.sin_port)});
  }
  return out;
}

TEST(RouteAddresses, ParsesHostPortPairsInOrder) {
  EXPECT_EQ(Parse(u"127.0.0.5:6000#:7000#127.0.0.6:abc#localhost:80#255.255.255.255:9#127.0.0.7"),
            (std::vector<Route>{{"127.0.0.5", 6000}, {"127.0.0.6", 0}, {"127.0.0.1", 80}}));
  // 70000 does not fit in 16 bits, and its route is left out; 65535, the largest port, is kept.
  EXPECT_EQ(Parse(u"127.0.0.1:70000#127.0.0.1:65535"), (std::vector<Route>{{"127.0.0.1", 65535}}));
  // Separators with nothing between them give an empty list, not a null one.
  EXPECT_EQ(Parse(u"##"), std::vector<Route>{});
  EXPECT_EQ(Parse(u""), (std::vector<Route>{{"null", -1}}));
  // Nothing was cached for the empty text: a later text is parsed.
  SetRouteList(CDuiString(u"127.0.0.9:1"));
  ASSERT_TRUE(GetRouteAddresses());
  EXPECT_EQ(GetRouteAddresses()->size(), 1u);
}

TEST(DirectoryExistsTest, OnlyPlainFoldersCount) {
  std::string base = ::testing::TempDir() + "zvdir-" + std::to_string(GetCurrentProcessId());
  mkdir(base.c_str(), 0755);
  mkdir((base + "/plain").c_str(), 0755);
  // Mode 0555 makes it read-only, and DirectoryExists refuses it just as it refuses a file or a
  // hidden folder.
  mkdir((base + "/ro").c_str(), 0555);
  mkdir((base + "/.hidden").c_str(), 0755);
  FILE* f = fopen((base + "/file").c_str(), "w");
  fclose(f);
  auto exists = [&](const std::string& p) { return DirectoryExists(CDuiString(std::u16string(p.begin(), p.end()))); };
  EXPECT_TRUE(exists(base + "/plain"));
  EXPECT_TRUE(exists(base + "/plain/"));
  EXPECT_TRUE(exists(base + "/plain\\"));
  EXPECT_FALSE(exists(base + "/file"));
  EXPECT_FALSE(exists(base + "/ro"));
  EXPECT_FALSE(exists(base + "/.hidden"));
  EXPECT_FALSE(exists(base + "/missing"));
  EXPECT_FALSE(exists(""));
}

TEST(SessionBlock, FieldsSitAtTheirOffsets) {
  PlayerSessionBlock b{};
  b.rtspPort = 554;
  b.controlPort = 0x01020304;
  b.idleLimit = -1;
  b.orientation = 2;
  ASSERT_TRUE(SetSessionText(b.deviceId, u"dev"));
  ASSERT_TRUE(SetSessionText(b.idx, u"中"));
  // The user slot takes at most 63 units of text; 64 units are refused.
  EXPECT_FALSE(SetSessionText(b.user, std::u16string(64, u'u')));
  EXPECT_TRUE(SetSessionText(b.user, std::u16string(63, u'u')));
  std::vector<uint8_t> bytes = EncodeSessionBlock(b);
  ASSERT_EQ(bytes.size(), 1944u);
  // Little-endian 32-bit fields: 554 is 0x022A and gives 2A 02 00 00, 0x01020304 gives 04 03 02
  // 01, and -1 gives four FF bytes.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
            (std::vector<uint8_t>{0x2A, 0x02, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(bytes[20], 2);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 32), (std::vector<uint8_t>{'d', 0, 'e', 0, 'v', 0, 0, 0}));
  EXPECT_EQ(bytes[792], 'u');
  // The UTF-16LE unit of 中 (U+4E2D), low byte first, at the start of idx.
  EXPECT_EQ(bytes[1816], 0x2D);
  EXPECT_EQ(bytes[1817], 0x4E);
  PlayerSessionBlock back{};
  ASSERT_TRUE(DecodeSessionBlock(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(EncodeSessionBlock(back), bytes);
  // A text without its terminator inside the slot is cut, never read past the slot.
  std::vector<uint8_t> full(1944, 'A');
  ASSERT_TRUE(DecodeSessionBlock(full.data(), full.size(), &back));
  EXPECT_EQ(SessionText(back.deviceId).size(), 255u);
}

}  // namespace
