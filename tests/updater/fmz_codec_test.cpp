// The FMZ codec on bytes: exact streams, refused streams and round trips.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "updater/fmz_codec.h"

namespace {

// Turns each int into one raw byte through the char cast. This lets values above 0x7F be written
// directly as hex.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Builds the 12-byte header the decoder reads: "FMZ", the header size as 16-bit little-endian, a
// zero byte, the unpacked length as 32-bit little-endian, then the revision as 16-bit
// little-endian. Header(9) puts the length bytes 09 00 00 00 at offsets 6 to 9. Negative values
// wrap, so Header(-1) writes FF FF FF FF as the length.
std::string Header(int length, int headerSize = 12, int revision = 0) {
  return Bytes({'F', 'M', 'Z', headerSize & 0xFF, (headerSize >> 8) & 0xFF, 0, length & 0xFF,
                (length >> 8) & 0xFF, (length >> 16) & 0xFF, (length >> 24) & 0xFF,
                revision & 0xFF, (revision >> 8) & 0xFF});
}

// Gives the same bytes for the same size and seed. Such data has few repeats, so most of it packs
// as literals.
std::string Random(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Picks words from a fixed list with seed 7. The text is repetitive and includes multibyte
// characters and CRLF, so the packer finds many matches across byte boundaries.
std::string Text(size_t size) {
  static const char* kWords[] = {"update ", "patch ", "version ", "file ", "the ", "程序 ",
                                 "\r\n", "folder ", "1.0.0.4 "};
  std::mt19937 gen(7);
  std::string s;
  while (s.size() < size) s += kWords[gen() % 9];
  s.resize(size);
  return s;
}

// Both directions must return Ok, and the unpacked bytes must equal the input exactly. `what`
// names the case in failure messages.
void ExpectRoundTrip(const std::string& data, const std::string& what) {
  std::string packed, unpacked;
  ASSERT_EQ(FmzPackBytes(data, packed), FmzStatus::Ok) << what;
  ASSERT_EQ(FmzUnpackBytes(packed, unpacked), FmzStatus::Ok) << what;
  EXPECT_TRUE(unpacked == data) << what << ": " << data.size() << " bytes";
}

TEST(FmzCodec, DecodesExactStreams) {
  const struct {
    const char* name;
    std::string packed;
    std::string data;
  } kCases[] = {
      {"literals then a match that overlaps its own output",
       Bytes({0x46, 0x4D, 0x5A, 0x0C, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x61,
              0x62, 0x63, 0x00, 0x03}),
       "abcabcabc"},
      {"a match from the zeroed ring", Header(4) + Bytes({0x00, 0x00, 0x11}), std::string(4, '\0')},
      {"bytes after the stream are ignored", Header(1) + Bytes({0x01, 'x', 0x99, 0x98}), "x"},
      {"an empty file", Header(0), ""},
      {"an older revision", Header(1, 12, -1) + Bytes({0x01, 'q'}), "q"},
  };
  // Each hand-made stream must decode to exactly its data. A match taken before anything was
  // written reads zeros from the initial ring. Bytes past the declared length are never read.
  for (const auto& c : kCases) {
    std::string out;
    EXPECT_EQ(FmzUnpackBytes(c.packed, out), FmzStatus::Ok) << c.name;
    EXPECT_EQ(out, c.data) << c.name;
  }
}

TEST(FmzCodec, AMatchThatWrapsTheRingCopiesByteByByte) {
  // `count` literals, then one match; the literals' values differ from their ring positions.
  auto literalsThenMatch = [](int count, int position, int length, std::string& data) {
    // The header length counts the literals plus the match, so the decoder stops right after the
    // match.
    std::string packed = Header(count + length);
    data.clear();
    for (int i = 0; i < count; ++i) {
      // A flag byte of 0xFF goes before each group of eight items and marks all eight as literals.
      // So 4200 literals need 525 flag bytes.
      if (i % 8 == 0) packed.push_back('\xFF');
      // Since 7i+3 minus i is always odd, each literal differs from the low byte of its own ring
      // position. A match that read the wrong slot would therefore show up in the output.
      char c = static_cast<char>((i * 7 + 3) & 0xFF);
      packed.push_back(c);
      data.push_back(c);
    }
    // A zero flag makes the next item a two-byte match. The first byte holds the low 8 bits of the
    // ring position. The second holds position bits 8 to 11 in its high nibble and length minus 3
    // in its low nibble. For position 4090 (0xFFA) and length 10, this gives 0xFA and then 0xF7.
    packed.push_back('\x00');
    packed.push_back(static_cast<char>(position & 0xFF));
    packed.push_back(static_cast<char>(((position >> 4) & 0xF0) | (length - 3)));
    return packed;
  };
  std::string data, out;
  // Position 4090, length 10, written at ring position 104: reads 4090..4095 and then 0..3, the
  // bytes that literals 4090 to 4099 left there.
  std::string packed = literalsThenMatch(4200, 4090, 10, data);
  ASSERT_EQ(FmzUnpackBytes(packed, out), FmzStatus::Ok);
  // Literal i went to ring slot i mod 4096. So the ten bytes the match reads are literals 4090 to
  // 4099, in that order.
  EXPECT_EQ(out, data + data.substr(4090, 10));
  // Position 4094, length 18, written at ring position 0: from its third byte on it reads what it
  // has just written, so the two bytes repeat.
  packed = literalsThenMatch(4096, 4094, 18, data);
  ASSERT_EQ(FmzUnpackBytes(packed, out), FmzStatus::Ok);
  std::string pair = data.substr(4094, 2), expected = data;
  // Nine copies of the two-byte pair make up the 18 bytes the match writes.
  for (int i = 0; i < 9; ++i) expected += pair;
  EXPECT_EQ(out, expected);
}

TEST(FmzCodec, RefusesBrokenStreamsWithoutOutput) {
  const struct {
    const char* name;
    std::string packed;
    FmzStatus status;
  } kCases[] = {
      {"no signature", Bytes({'F', 'M', 'X', 12, 0, 0, 1, 0, 0, 0, 0, 0, 1, 'a'}), FmzStatus::BadHeader},
      {"a short header", Bytes({'F', 'M', 'Z', 12, 0}), FmzStatus::BadHeader},
      {"header size 13", Header(1, 13) + Bytes({0x01, 'a'}), FmzStatus::BadHeader},
      {"a negative length", Header(-1) + Bytes({0x01, 'a'}), FmzStatus::BadHeader},
      {"revision 1", Header(1, 12, 1) + Bytes({0x01, 'a'}), FmzStatus::NewerRevision},
      {"the stream ends in a group", Header(5) + Bytes({0xFF, 'a', 'b'}), FmzStatus::Truncated},
      {"the stream ends before a flag byte", Header(9) + Bytes({0xFF, 1, 2, 3, 4, 5, 6, 7, 8}),
       FmzStatus::Truncated},
      {"the stream ends inside a match", Header(9) + Bytes({0x00, 0x00}), FmzStatus::Truncated},
      {"a match past the length", Header(5) + Bytes({0x01, 'a', 0x00, 0x02}), FmzStatus::Overrun},
  };
  for (const auto& c : kCases) {
    // The output starts non-empty so the check below can show that every refused stream also
    // clears it.
    std::string out = "stale";
    EXPECT_EQ(FmzUnpackBytes(c.packed, out), c.status) << c.name;
    EXPECT_EQ(out, "") << c.name;
  }
}

TEST(FmzCodec, PacksARunIntoTheExpectedStream) {
  // 100 bytes 'a': a literal, five 18-byte matches each one position back, and the last 9.
  std::string packed;
  ASSERT_EQ(FmzPackBytes(std::string(100, 'a'), packed), FmzStatus::Ok);
  // One literal plus five 18-byte matches covers 91 bytes. That leaves a final match of 9, stored
  // as 9 minus 3 = 6 in the low nibble.
  EXPECT_EQ(packed, Header(100) + Bytes({0x01, 'a', 0x00, 0x0F, 0x12, 0x0F, 0x24, 0x0F, 0x36,
                                         0x0F, 0x48, 0x0F, 0x5A, 0x06}));
}

TEST(FmzCodec, PackingRefusesShortAndPackedInputs) {
  std::string packed;
  // Input that starts with "FMZ" is refused whatever its length. Exactly 100 bytes is accepted and
  // round-trips.
  EXPECT_EQ(FmzPackBytes(std::string(99, 'x'), packed), FmzStatus::TooShort);
  EXPECT_EQ(FmzPackBytes("FMZ" + std::string(200, 'x'), packed), FmzStatus::AlreadyPacked);
  ExpectRoundTrip(std::string(100, 'x'), "100 bytes");
}

TEST(FmzCodec, OneMebibyteOfZerosPacksBelowFifteenPercent) {
  std::string zeros(1048576, '\0'), packed;
  ASSERT_EQ(FmzPackBytes(zeros, packed), FmzStatus::Ok);
  // The packed size must be under 157286 bytes, which is 1048576 × 15 / 100 in integer arithmetic.
  EXPECT_LT(packed.size(), zeros.size() * 15 / 100);
  ExpectRoundTrip(zeros, "zeros");
}

TEST(FmzCodec, RoundTripsRandomDataTextAndBufferEdges) {
  ExpectRoundTrip(Random(300000, 1), "random");
  ExpectRoundTrip(Text(300000), "text");
  ExpectRoundTrip(std::string(5000, ' ') + Text(5000), "leading blanks");
  ExpectRoundTrip(std::string(5000, '\0') + Random(5000, 2), "leading zeros");
  std::string mixed;
  // Alternates random and text blocks. The text sizes grow with i, so the block edges fall at
  // shifting offsets.
  for (int i = 0; i < 40; ++i) mixed += i % 2 ? Random(3000, i) : Text(3000 + i);
  ExpectRoundTrip(mixed, "mixed");
  // The sizes sit on both sides of 4096, the ring size, and of one and two times the 40960-byte
  // output buffer.
  for (size_t size : {100, 4095, 4096, 4097, 40959, 40960, 40961, 81919, 81920, 81921})
    ExpectRoundTrip(Random(size, static_cast<unsigned>(size)), "random " + std::to_string(size));
}

TEST(FmzCodec, PackedOutputThatFillsTheBufferExactlyOrOverflowsIt) {
  // Counting 16-bit numbers repeats no 3 bytes, so everything packs as literals, 9 bytes per 8:
  // among these sizes are those whose packed form ends exactly at the 40960-byte output buffer
  // and one byte past it.
  std::string base;
  // Writes each 16-bit count high byte first, starting at 0x1234, until there are 37000 bytes to
  // cut from.
  for (int i = 0x1234; base.size() < 37000; ++i) {
    base.push_back(static_cast<char>(i >> 8));
    base.push_back(static_cast<char>(i & 0xFF));
  }
  bool exact = false, over = false;
  // With literals only, the packed size is 12 + n + ceil(n/8). For n = 36398 that is 12 + 36398 +
  // 4550 = 40960, exactly the buffer. For n = 36399 it is 40961, one byte past it.
  for (size_t size = 36380; size <= 36420; ++size) {
    std::string data = base.substr(0, size), packed;
    ASSERT_EQ(FmzPackBytes(data, packed), FmzStatus::Ok);
    exact = exact || packed.size() == kFmzBufferSize;
    over = over || packed.size() == kFmzBufferSize + 1;
    ExpectRoundTrip(data, std::to_string(size));
  }
  EXPECT_TRUE(exact);
  EXPECT_TRUE(over);
}

TEST(FmzCodec, ReportsProgressUpToTheWhole) {
  std::string data = Text(20000), packed;
  std::vector<float> seen;
  ASSERT_EQ(FmzPackBytes(data, packed, [&](float f) { seen.push_back(f); }), FmzStatus::Ok);
  // 20000 bytes hold four whole 4096-byte blocks. Only whole blocks are reported, so no value of
  // 1.0 follows the last one.
  ASSERT_EQ(seen.size(), 4u);  // after 4096, 8192, 12288 and 16384 bytes
  EXPECT_FLOAT_EQ(seen[0], 4096.0f / 20000);
  EXPECT_FLOAT_EQ(seen[3], 16384.0f / 20000);
}

}  // namespace
