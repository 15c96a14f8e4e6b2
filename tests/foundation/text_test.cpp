#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>

#include "foundation/encoding.h"
#include "foundation/json_map.h"
#include "foundation/text_checks.h"
#include "foundation/text_convert.h"
#include "platform/text/codepage.h"

namespace {

using Strings = std::vector<std::string>;

TEST(CodePage, NarrowTextsAreCodePage936WhateverTheThread) {
  const std::string zh = "\xD6\xD0\xCE\xC4";  // 中文
  EXPECT_EQ(StringToWString(zh), u"中文");
  EXPECT_EQ(WStringToString(u"中文abc"), zh + "abc");
  EXPECT_EQ(WStringToString(u""), "");
  // A narrow text ends at its first zero byte.
  EXPECT_EQ(StringToWString(std::string("ab\0cd", 5)), u"ab");
  // What code page 936 cannot hold is left out.
  EXPECT_EQ(WStringToString(u"a\u0E01b\U0001F600c"), "abc");
  // Bytes that form no character take code units reserved for them.
  EXPECT_EQ(StringToWString("ab\x81"), u"ab\xDC81");
  EXPECT_EQ(StringToWString("\xFF\x81\x30\xD6\xD0"), u"\xDCFF\xDC81" u"0中");
  // A character whose second half looks like a reserved unit is still one character 936 lacks.
  EXPECT_EQ(WStringToString(u"a\U0001F080b"), "ab");
  // Bytes of the user-defined areas survive a round trip, as any UTF-8 text read as 936 must.
  const std::string userDefined = "\xAA\xA1\xF8\xA1\xA1\x40";
  EXPECT_EQ(StringToWString(userDefined), u"\uE000\uE234\uE4C6");
  EXPECT_EQ(WStringToString(StringToWString(userDefined)), userDefined);
  // UTF-8 to the ANSI code page replaces what it lacks with the default character.
  EXPECT_EQ(Utf8ToAnsi(u8"中文\u0E01\U0001F600"), zh + "??");
  EXPECT_EQ(AnsiToUtf8(zh), u8"中文");
}

// Service answers are bytes read as code page 936 and narrowed back before they are parsed.
TEST(CodePage, AnyBytesSurviveTheRoundTripThroughUtf16) {
  std::string one(1, '\0'), two(2, '\0');
  for (int a = 1; a < 256; ++a) {
    one[0] = static_cast<char>(a);
    ASSERT_EQ(WStringToString(StringToWString(one)), one) << a;
    for (int b = 1; b < 256; ++b) {
      two = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(WStringToString(StringToWString(two)), two) << a << " " << b;
    }
  }
  // Random strings, weighted towards the bytes that matter: lead bytes, "\" and quotes.
  std::mt19937 rng(20240611);
  const char special[] = {'\\', '"', '\x80', '\xFF', '\x81', '0', 'A', '\x7F'};
  for (int i = 0; i < 20000; ++i) {
    std::string s(rng() % 40, '\0');
    for (char& c : s) c = (rng() % 4 == 0) ? special[rng() % sizeof special] : static_cast<char>(1 + rng() % 255);
    ASSERT_EQ(WStringToString(StringToWString(s)), s) << "string " << i;
  }
}

TEST(CodePage, RealCodePage936TextReadsAsBefore) {
  // Every two bytes that form a character give that character alone, and no reserved unit.
  int characters = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string dropped = codepage::Cp936ToUtf16(pair, codepage::Invalid::Drop);
      if (dropped.size() != 1 || codepage::Utf16ToCp936(dropped) != pair) continue;
      ++characters;
      ASSERT_EQ(StringToWString(pair), dropped) << lead << " " << trail;
    }
  }
  EXPECT_GT(characters, 23000);
  EXPECT_EQ(StringToWString("\x80"), u"\u20AC");
}

TEST(JsonMap, TwoThousandRandomChineseAnswersArriveWhole) {
  std::vector<std::u16string> messages = {u"账号或密码错误", u"验证码已发送"};
  std::mt19937 rng(936);
  const std::u16string punctuation = u"，。！？：、 0aZ\\\"/";
  while (messages.size() < 2000) {
    std::u16string m(1 + rng() % 24, u'\0');
    for (char16_t& c : m)
      c = (rng() % 6 == 0) ? punctuation[rng() % punctuation.size()] : static_cast<char16_t>(0x4E00 + rng() % (0x9FA6 - 0x4E00));
    messages.push_back(m);
  }
  int changed = 0;
  for (const std::u16string& m : messages) {
    // The service's UTF-8 answer, as HttpResult.text holds it.
    std::u16string escaped;
    for (char16_t c : m) {
      if (c == u'"' || c == u'\\') escaped += u'\\';
      escaped += c;
    }
    std::string answer = codepage::Utf16ToUtf8(u"{\"code\":1,\"msg\":\"" + escaped + u"\"}");
    JsonMap map;
    ASSERT_TRUE(GetJsonMap(StringToDuiString(answer), map, true));
    if (map[u"msg"].str() != m && ++changed <= 3) ADD_FAILURE() << "changed: " << codepage::Utf16ToUtf8(m);
  }
  EXPECT_EQ(changed, 0);
}

TEST(UrlEncoding, EncodesByteByByte) {
  const std::pair<std::string, std::string> cases[] = {
      {" ", "+"}, {"\xB0", "%B0"}, {"~", "~"}, {"aZ09-_.", "aZ09-_."}, {"a&b=c/d", "a%26b%3Dc%2Fd"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.first), c.second) << c.first;
  EXPECT_EQ(UrlDecode("a+b%41%4a%"), "a bAJ%");
}

TEST(Base64, EncodesAndDecodesAsTheStoredPasswordsNeed) {
  const std::pair<std::u16string, std::u16string> enc[] = {{u"abc", u"YWJj"}, {u"ab", u"YWI="}, {u"a", u"YQ=="}, {u"", u""}};
  for (const auto& c : enc) {
    EXPECT_EQ(Base64Encode(CDuiString(c.first)).str(), c.second);
    EXPECT_EQ(Base64Decode(CDuiString(c.second)).str(), c.first);
  }
  EXPECT_EQ(Base64Decode(CDuiString(u"YW\r\nJj")).str(), u"abc");
  EXPECT_EQ(Base64Decode(CDuiString(u"Y=Jj")).str(), u"");
  EXPECT_EQ(Base64Decode(CDuiString(u"YQBi")).str(), u"a");  // "a\0b": the text before the zero byte
  EXPECT_EQ(Base64Decode(Base64Encode(CDuiString(u"中文"))).str(), u"中文");
  Base64Codec codec;
  std::string bin("\x00\xFF\x10", 3);
  EXPECT_EQ(codec.Decode(codec.Encode(reinterpret_cast<const unsigned char*>(bin.data()), 3).c_str(), 4), bin);
}

TEST(Split, KeepsTheDocumentedPieces) {
  EXPECT_EQ(SplitString("##a##b#", "#"), (Strings{"a", "b"}));
  EXPECT_EQ(SplitString("a:b#c", ":#"), (Strings{"a", "b", "c"}));
  EXPECT_EQ(SplitString("", "#"), Strings{});
  EXPECT_EQ(SplitString("abc", ""), Strings{"abc"});
  EXPECT_EQ(SplitByString("a::b:", ":"), (Strings{"a", "", "b"}));
  EXPECT_EQ(SplitByString(":", ":"), (Strings{""}));
  EXPECT_EQ(SplitByString("abc", "::"), (Strings{"abc"}));
  EXPECT_EQ(SplitByString("", ":"), Strings{});
}

TEST(JsonMap, MapsMembersToTexts) {
  JsonMap map;
  ASSERT_TRUE(GetJsonMap(CDuiString(u"{\"code\":0,\"msg\":\"ok\",\"data\":{\"a\":1},\"code\":5}"), map, false));
  EXPECT_EQ(map[u"code"].str(), u"5\n");  // a repeated member keeps its later value
  EXPECT_EQ(map[u"msg"].str(), u"ok");
  EXPECT_EQ(map[u"data"].str(), u"{\n   \"a\" : 1\n}\n");

  JsonMap kept{{CDuiString(u"msg"), CDuiString(u"old")}};
  ASSERT_TRUE(GetJsonMap(CDuiString(u"{\"msg\":\"new\"}"), kept, false));
  EXPECT_EQ(kept[u"msg"].str(), u"old");

  for (const char16_t* notObject : {u"[1,2]", u"\"text\"", u"{}", u"{broken"}) {
    JsonMap m;
    EXPECT_TRUE(GetJsonMap(CDuiString(notObject), m, false));
    EXPECT_TRUE(m.empty());
  }
  JsonMap m;
  EXPECT_FALSE(GetJsonMap(CDuiString(), m, false));
}

TEST(JsonMap, ConvertsUtf8ValuesToTheAnsiCodePageOnRequest) {
  JsonMap map;
  // The service's UTF-8 bytes of 中文 arrive as code page 936 text of those bytes.
  std::string utf8 = u8"{\"name\":\"中文\"}";
  ASSERT_TRUE(GetJsonMap(StringToDuiString(utf8), map, true));
  EXPECT_EQ(map[u"name"].str(), u"中文");
}

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonMap, NestingAndMemberTextsAreBounded) {
  JsonMap map;
  std::string deepest = "{\"code\":0,\"data\":" + Nested(kMaxJsonDepth - 1) + "}";
  ASSERT_TRUE(GetJsonMap(StringToDuiString(deepest), map, true));
  EXPECT_EQ(map[u"data"].str().back(), u'\n');

  // The record of a hostile page: 45 arrays nested 999 deep in one member, 90 KB. Its styled text
  // would hold more than 120 million characters.
  std::string hostile = "{\"id\":\"d1\",\"name\":[";
  for (int i = 0; i < 45; ++i) hostile += (i ? "," : "") + Nested(999);
  hostile += "]}";
  // The same size nested just within the bound: its text would still pass the member limit.
  std::string wide = "{\"id\":\"d1\",\"name\":[";
  for (int i = 0; i < 700; ++i) wide += (i ? "," : "") + Nested(kMaxJsonDepth - 2);
  wide += "]}";
  for (const std::string& text : {Nested(kMaxJsonDepth + 1), "{\"a\":" + Nested(kMaxJsonDepth) + "}", hostile, wide}) {
    JsonMap kept{{CDuiString(u"msg"), CDuiString(u"old")}};
    auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(GetJsonMap(StringToDuiString(text), kept, true));
    std::string log = ::testing::internal::GetCapturedStderr();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << text.size() << " bytes refused in " << ms << " ms\n";
    // Refused whole: nothing of it reaches the map, and the log says so.
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(log.rfind("GetJsonMap error length=" + std::to_string(text.size()) + ": ", 0), 0u) << log;
  }
}

TEST(JsonMap, AParserErrorLogsTheLengthAndTheErrorButNoneOfTheText) {
  const std::string texts[] = {
      "{\"token\":\"s3cr3t-T0ken\",\"pass\":98765e99999}",  // the parser quotes a bad number
      "{\"token\":\"s3cr3t-T0ken\" \"pass\":\"98765e99999\"}",
      "{\"token\":\"s3cr3t-T0ken\",\"pass\":\"98765e99999\"",
  };
  for (const std::string& text : texts) {
    JsonMap map;
    ::testing::internal::CaptureStderr();
    GetJsonMap(StringToDuiString(text), map, true);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("length=" + std::to_string(text.size()) + ": "), std::string::npos) << log;
    EXPECT_GT(log.size(), 30u) << "the error itself is missing: " << log;
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    EXPECT_EQ(log.find("98765"), std::string::npos) << log;
  }
  ::testing::internal::CaptureStderr();
  JsonMap map;
  EXPECT_FALSE(GetJsonMap(CDuiString(), map, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "GetJsonMap error length=0\r\n");
}

TEST(TextChecks, NumbersAndIntegers) {
  for (const char* yes : {"1.5e3", "1.", "2f", "-3", "+4.25", "1e-5"}) EXPECT_TRUE(IsNumberText(yes)) << yes;
  for (const char* no : {".5", "1e", "1.5E3", "", "1f2", "1..2", "e5", "1-2"}) EXPECT_FALSE(IsNumberText(no)) << no;
  EXPECT_FALSE(IsNumberText(nullptr));
  EXPECT_TRUE(IsIntegerText("-12"));
  EXPECT_FALSE(IsIntegerText("-"));
  EXPECT_FALSE(IsIntegerText("1.0"));
  int d, h, m;
  SplitSeconds(90061, d, h, m);
  EXPECT_EQ(d * 10000 + h * 100 + m, 10101);
}

}  // namespace
