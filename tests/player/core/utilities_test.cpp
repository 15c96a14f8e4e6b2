/*
 * Unit tests for the core's small helpers. A session URL parser keeps host, port and URL in shared
 * state, so its rows depend on one another. The tests also cover case-insensitive codec table
 * lookups that log one line per miss, and a splitter that appends pieces to an existing list. The
 * last group checks that comma-separated base64 parameter sets are appended to a codec context's
 * extradata as start-code-prefixed units with zeroed padding.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "player/core/codec_table.h"
#include "player/core/session_url.h"
#include "player/core/sprop_parameter_sets.h"
#include "player/core/text_split.h"

namespace {
TEST(CoreSessionUrl, HostAndPortFollowTheUrl) {
  // Applied in order: each row sees the port the previous rows left.
  struct Row {
    const char* url;
    int result;
    const char* host;
    int port;
  };
  // A URL with an unaccepted scheme returns -1 and changes nothing. An out-of-range or empty port
  // is ignored but the host is still taken. The scheme match ignores case, as the "ZVSP" row
  // shows.
  const Row rows[] = {
      {"rtsp://10.1.2.3/desktop", 0, "10.1.2.3", 8554},  // no port: the program start's 8554 stays
      {"rtsp://10.1.2.3:9000/desktop", 0, "10.1.2.3", 9000},
      {"ZVSP://dev.example:7000", 0, "dev.example", 7000},
      {"rtsp://other/desktop", 0, "other", 7000},
      {"http://ignored:1234/x", -1, "other", 7000},
      {"rtsp://bad:99999/x", 0, "bad", 7000},  // not a port
      {"rtsp://bad2:/x", 0, "bad2", 7000},
      {"rtsp://", 0, "", 7000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(ParseSessionUrl(row.url), row.result);
    EXPECT_EQ(core_session_host(), row.host);
    EXPECT_EQ(core_session_port(), row.port);
  }
  // The stored URL is the last one accepted, because the rejected http row did not replace it.
  EXPECT_EQ(core_session_url(), "rtsp://");
  EXPECT_EQ(ParseSessionUrl(nullptr), -1);
}

// A host longer than the limit is cut rather than refused, so the parse still returns 0.
TEST(CoreSessionUrl, LongHostIsCutAt1024Characters) {
  std::string url = "rtsp://" + std::string(3000, 'h');
  EXPECT_EQ(ParseSessionUrl(url.c_str()), 0);
  EXPECT_EQ(core_session_host().size(), 1024u);
}

TEST(CoreCodecTable, LookupsIgnoreCaseAndReportMissingNames) {
  // LogCapture collects the log lines, so the test can require silence on hits and exactly one
  // line per failed lookup.
  LogCapture log;
  const CodecTableEntry* row = ga_lookup("h264");
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, "H264");
  EXPECT_EQ(ga_lookup_codec_id("H264"), AV_CODEC_ID_H264);
  EXPECT_EQ(ga_lookup_codec_id("mpeg4-generic"), AV_CODEC_ID_AAC);
  EXPECT_EQ(ga_lookup_codec_id("H265"), AV_CODEC_ID_HEVC);
  EXPECT_EQ(ga_lookup_codec_id("MPA"), AV_CODEC_ID_MP3);
  EXPECT_STREQ(ga_lookup_mime("VP8"), "video/x-vnd.on2.vp8");
  EXPECT_STREQ(ga_lookup_mime("opus"), "audio/opus");
  // The decoder list ends with a null pointer, so callers walk it until null.
  const char* const* decoders = ga_lookup_ffmpeg_decoders("MPEG4-GENERIC");
  ASSERT_NE(decoders, nullptr);
  EXPECT_STREQ(decoders[0], "aac");
  EXPECT_EQ(decoders[1], nullptr);
  EXPECT_TRUE(log.Lines().empty());

  // A missing name yields 0 or null from each lookup, each with its own log line, in call order.
  EXPECT_EQ(ga_lookup_codec_id("PCMU"), 0);
  EXPECT_EQ(ga_lookup_mime("PCMU"), nullptr);
  EXPECT_EQ(ga_lookup_ffmpeg_decoders("PCMU"), nullptr);
  std::vector<std::string> expected = {"ga_lookup[PCMU]: codec id not found\n", "ga_lookup[PCMU]: mime not found\n",
                                       "ga_lookup[PCMU]: ffmpeg decoders not found\n"};
  EXPECT_EQ(log.Lines(), expected);
}

// Each character of the separator string splits on its own. A trailing separator leaves an empty
// last piece, and empty text yields one empty piece.
TEST(CoreSplitAtAny, PiecesIncludeEmptyOnes) {
  struct Row {
    const char* text;
    const char* separators;
    std::vector<std::string> pieces;
  };
  const Row rows[] = {
      {"a/b/", "/", {"a", "b", ""}},
      {"plain", "/", {"plain"}},
      {"", "/", {""}},
      {"x//y", "/", {"x", "", "y"}},
      {"a=rtpmap:97 MPEG4-GENERIC/48000/2\nb=AS:64\n", "\n", {"a=rtpmap:97 MPEG4-GENERIC/48000/2", "b=AS:64", ""}},
      {"1,2;3", ",;", {"1", "2", "3"}},
  };
  for (const Row& row : rows) {
    // The pre-filled "kept" entry shows that SplitAtAny appends to the list instead of clearing
    // it.
    std::vector<std::string> list = {"kept"};
    SplitAtAny(row.text, row.separators, list);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), row.pieces.begin(), row.pieces.end());
    EXPECT_EQ(list, expected) << row.text;
  }
}

class CoreSprop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context is allocated with no codec, because only its extradata fields are used, and it
    // is freed after each test.
    context_ = avcodec_alloc_context3(nullptr);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override { avcodec_free_context(&context_); }
  std::vector<uint8_t> Extradata() const {
    return std::vector<uint8_t>(context_->extradata, context_->extradata + context_->extradata_size);
  }
  // The padding behind the data is zero, as FFmpeg's parsers expect.
  void ExpectZeroPadding() const {
    for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) ASSERT_EQ(context_->extradata[context_->extradata_size + i], 0);
  }
  AVCodecContext* context_ = nullptr;
};

TEST_F(CoreSprop, TwoSetsBecomeTwoNalUnitsBehindStartCodes) {
  // "Z0IAKpY1" = 67 42 00 2A 96 35, "aM48gA==" = 68 CE 3C 80
  uint8_t* block = SetSpropParameterSets(context_, "Z0IAKpY1,aM48gA==");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block, context_->extradata);
  std::vector<uint8_t> expected = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x2A, 0x96, 0x35, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
  EXPECT_EQ(Extradata(), expected);
  ExpectZeroPadding();
}

TEST_F(CoreSprop, SetsThatCarryAStartCodeGetNoSecondOne) {
  // "AAAAAWdC" = 00 00 00 01 67 42
  ASSERT_NE(SetSpropParameterSets(context_, "AAAAAWdC"), nullptr);
  std::vector<uint8_t> expected = {0, 0, 0, 1, 0x67, 0x42};
  EXPECT_EQ(Extradata(), expected);
  ExpectZeroPadding();
}

TEST_F(CoreSprop, ExistingExtradataIsKeptInFront) {
  ASSERT_NE(SetSpropParameterSets(context_, "aM48gA=="), nullptr);
  ASSERT_NE(SetSpropParameterSets(context_, "Z0IA"), nullptr);
  std::vector<uint8_t> expected = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 1, 0x67, 0x42, 0x00};
  EXPECT_EQ(Extradata(), expected);
  ExpectZeroPadding();
}

// When no piece decodes, the result is null, and both the extradata pointer and its bytes stay as
// they were. A null context or text also gives null.
TEST_F(CoreSprop, TextsWithoutDecodablePiecesLeaveTheContextAlone) {
  ASSERT_NE(SetSpropParameterSets(context_, "aM48gA=="), nullptr);
  uint8_t* before = context_->extradata;
  const auto bytes = Extradata();
  for (const char* text : {",,,", "", "!!!,@@", ","}) {
    EXPECT_EQ(SetSpropParameterSets(context_, text), nullptr) << text;
    EXPECT_EQ(context_->extradata, before);
    EXPECT_EQ(Extradata(), bytes);
  }
  EXPECT_EQ(SetSpropParameterSets(nullptr, "aM48gA=="), nullptr);
  EXPECT_EQ(SetSpropParameterSets(context_, nullptr), nullptr);
}

// 200 pieces each add 5 bytes, a 4-byte start code plus one decoded byte, for 1000 in all. This
// checks that many small appends stay inside the block and keep its padding zero.
TEST_F(CoreSprop, ManyTinyPiecesStayInsideTheBlock) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "QQ,";
  ASSERT_NE(SetSpropParameterSets(context_, text.c_str()), nullptr);
  EXPECT_EQ(context_->extradata_size, 200 * 5);
  ExpectZeroPadding();
}
}  // namespace
