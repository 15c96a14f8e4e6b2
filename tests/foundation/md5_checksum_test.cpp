// MD5 digests against RFC 1321 and against md5sum, request signatures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/md5_checksum.h"
#include "foundation/md5_digest.h"
#include "foundation/request_sign.h"
#include "temp_dir.h"

namespace {

// The byte pattern the md5sum digests below were taken from.
std::vector<unsigned char> Pattern(size_t n) {
  // The kSamples digests were computed from these exact bytes: each byte is bits 16 to 23 of a
  // 32-bit linear congruential state after each step. Changing the recurrence or the seed
  // invalidates every sample.
  std::vector<unsigned char> out(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<unsigned char>((x >> 16) & 0xff);
  }
  return out;
}

struct Sample {
  size_t length;
  const char* md5sum;
};

// md5sum of Pattern(length): block edges (55/56/63/64/119/120) and read-chunk edges (1023-1025).
const Sample kSamples[] = {
    {1, "b96a24be7c40dc85f976c0f866b2cd3b"},     {55, "bb09419b848287c91a532eb1efc8628f"},
    {56, "8b3b8f957492230196b773f3dc29e52a"},    {57, "ce852625b4e170ce2af28371e438bc52"},
    {63, "0ffbbcff213794129c9133ec2c051894"},    {64, "9b7de4df9a621b460e55a1bd91d5d128"},
    {65, "df6bf98a0af8fd63ee9bc0e35a6928af"},    {119, "ec09e89761739f66e40d104cf7750e31"},
    {120, "f287470eb4d8966c5567b716ac5170dd"},   {1023, "c43445b8d24476b2833008aa5ddfe437"},
    {1024, "196993f0c2ff42ffcf45bcb67217d16b"},  {1025, "f6e3459c9cb30aae7f0f9a73135ed79f"},
    {100003, "c215937cb23828be242a6388f4c3b85c"},
};

// A failed open returns early through ASSERT, so fclose is never given a null pointer. For an
// empty byte list the file is created with nothing written.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

TEST(Md5Checksum, Rfc1321TestSuite) {
  const struct {
    const char* text;
    const char* digest;
  } kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kSuite) {
    std::string text = c.text;
    // The digest comes back as 32 lower-case hex digits.
    EXPECT_EQ(GetBufferMd5(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
              c.digest)
        << text;
    // Texts give "" instead of the digest of no bytes.
    EXPECT_EQ(GetTextMd5(text), text.empty() ? "" : c.digest) << text;
  }
}

TEST(Md5Checksum, NullAndEmptyInputs) {
  unsigned char byte = 0;
  // A real pointer with length 0 gives the digest of no bytes, while a null pointer gives ""
  // whatever the length. This lets a missing buffer be told apart from an empty one.
  EXPECT_EQ(GetBufferMd5(&byte, 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(GetBufferMd5(nullptr, 0), "");
  EXPECT_EQ(GetBufferMd5(nullptr, 5), "");
  EXPECT_EQ(GetStringMd5(CDuiString()), CDuiString());
  // Both a null path and an empty path give "".
  EXPECT_EQ(GetFileMd5(nullptr), "");
  EXPECT_EQ(GetFileMd5(""), "");
}

TEST(Md5Checksum, PiecesOfOddSizesMatchMd5sum) {
  // These odd sizes, together with the k % 3 variation, make piece edges fall at many different
  // offsets within the 64-byte blocks.
  const uint32_t kPieceSizes[] = {1, 3, 7, 13, 61, 67, 1021};
  for (const Sample& s : kSamples) {
    std::vector<unsigned char> data = Pattern(s.length);
    EXPECT_EQ(GetBufferMd5(data.data(), data.size()), s.md5sum) << s.length;
    for (uint32_t piece : kPieceSizes) {
      CMD5Checksum md5;
      size_t pos = 0;
      // Vary the piece a little so that pieces straddle block edges at every offset.
      for (uint32_t k = 0; pos < data.size(); ++k) {
        uint32_t n = piece + (k % 3);
        // The last piece is cut down to the bytes that remain. For example, 55 bytes in pieces of
        // 13, 14 and 15 end with a piece of 13.
        if (n > data.size() - pos) n = static_cast<uint32_t>(data.size() - pos);
        md5.Update(data.data() + pos, n);
        pos += n;
      }
      std::string hex;
      md5.Final(hex);
      EXPECT_EQ(hex, s.md5sum) << "length " << s.length << " piece " << piece;
    }
  }
}

TEST(Md5Digest, SamplesMatchMd5sumInOneGoAndInPieces) {
  for (const Sample& s : kSamples) {
    std::vector<unsigned char> data = Pattern(s.length);
    MD5Digest whole;
    whole.Compute(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(whole.HexDigest(), s.md5sum) << s.length;
    MD5Digest pieces;
    for (size_t pos = 0; pos < data.size(); pos += 7)
      pieces.Update(data.data() + pos, static_cast<uint32_t>(std::min<size_t>(7, data.size() - pos)));
    pieces.Final();
    pieces.Final();  // a second Final changes nothing
    EXPECT_EQ(pieces.HexDigest(), s.md5sum) << s.length;
  }
}

TEST(Md5Digest, UnfinishedDigestIsReportedNotFatal) {
  MD5Digest md5;
  const unsigned char abc[] = {'a', 'b', 'c'};
  md5.Update(abc, 3);
  ::testing::internal::CaptureStdout();
  // Before Final, HexDigest returns "" and prints the error line, and Print prints it again. That
  // is why the captured output holds the line twice.
  EXPECT_EQ(md5.HexDigest(), "");
  md5.Print();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: computation is not finished\nError: computation is not finished\n");
  md5.Final();
  ::testing::internal::CaptureStdout();
  md5.Print();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "MD5 Value: 900150983cd24fb0d6963f7d28e17f72\n");
  // The buffer also receives the raw digest at its start (0x90 through 0x72), so the returned hex
  // text does not begin at buffer[0]. The 16 raw bytes, 32 hex digits and a terminator make 49.
  char buffer[49];
  EXPECT_STREQ(md5.ToHex(buffer), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x90);
  EXPECT_EQ(static_cast<unsigned char>(buffer[15]), 0x72);
}

TEST(Md5Checksum, FilesMatchMd5sum) {
  TempDir dir;
  WriteFile(dir.File("empty"), {});
  // An empty file gives the digest of no bytes, unlike GetTextMd5(""), which gives "".
  EXPECT_EQ(GetFileMd5(dir.File("empty").c_str()), "d41d8cd98f00b204e9800998ecf8427e");
  for (const Sample& s : kSamples) {
    std::string path = dir.File("f" + std::to_string(s.length));
    WriteFile(path, Pattern(s.length));
    EXPECT_EQ(GetFileMd5(path.c_str()), s.md5sum) << s.length;
  }
}

TEST(Md5Checksum, UnreadableFilesAreFailures) {
  TempDir dir;
  EXPECT_EQ(GetFileMd5(dir.File("missing").c_str()), "");
  // A folder opens for reading but every read fails: no digest of "nothing".
  EXPECT_EQ(GetFileMd5(dir.Path().c_str()), "");
}

TEST(Md5Checksum, TextsAreDigestedAsCodePage936) {
  // The narrow literal is code page 936 here: D6 D0 CE C4.
  EXPECT_EQ(GetTextMd5("中文"), "bcce109775e8e1972e9f5fcda3e12895");
  // Wide text is turned into code page 936 bytes before it is digested, so the result matches the
  // narrow literal's digest, and ASCII text is unchanged.
  EXPECT_EQ(GetStringMd5(CDuiString(u"中文")), CDuiString(u"bcce109775e8e1972e9f5fcda3e12895"));
  EXPECT_EQ(GetStringMd5(CDuiString(u"abc")), CDuiString(u"900150983cd24fb0d6963f7d28e17f72"));
}

TEST(MakeSign, JoinsCountingValuesInNameOrderAndSortsTheList) {
  // The values "0" and "" are left out of the sign text. The others are joined in name order ("1"
  // for a, "2" for b) with the separator, followed by the salt.
  StringPairList params = {{u"b", u"2"}, {u"a", u"1"}, {u"c", u"0"}, {u"d", u""}};
  CDuiString sign = MakeSign(params, u"salt", u"#");
  EXPECT_EQ(sign, CDuiString(u"1472ea0ebb6bf75b9e4c4096ad9b8210"));  // md5 of "1#2#salt"
  // The list itself is sorted by name in place, including the entries whose values were left out.
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0].first, CDuiString(u"a"));
  EXPECT_EQ(params[1].first, CDuiString(u"b"));
  EXPECT_EQ(params[2].first, CDuiString(u"c"));
  EXPECT_EQ(params[3].first, CDuiString(u"d"));
}

TEST(MakeSign, NoCountingValueSignsTheSaltAlone) {
  StringPairList none;
  EXPECT_EQ(MakeSign(none, u"salt", u"#"), CDuiString(u"ceb20772e0c9d240c75eb26b0e37abee"));
  StringPairList zeros = {{u"x", u"0"}, {u"y", u""}};
  // An empty list and a list whose values all get skipped give the same digest.
  EXPECT_EQ(MakeSign(zeros, u"salt", u"#"), CDuiString(u"ceb20772e0c9d240c75eb26b0e37abee"));
}

TEST(MakeSign, NamesSortCaseSensitivelyByCodeUnit) {
  StringPairList params = {{u"b", u"x"}, {u"B", u"y"}, {u"a", u"z"}};
  MakeSign(params, u"", u"#");
  // 'B' (0x42) sorts before 'a' (0x61), so the order is by raw code unit and not case-folded.
  EXPECT_EQ(params[0].first, CDuiString(u"B"));
  EXPECT_EQ(params[1].first, CDuiString(u"a"));
  EXPECT_EQ(params[2].first, CDuiString(u"b"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
