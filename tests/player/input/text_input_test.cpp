/*
 * Tests of the text path: BuildTextPieces cuts UTF-8 into whole-character pieces of at most 59
 * bytes, and SplitUtf8Chars sizes characters by their lead byte. TextInput queues UTF-16 units up
 * to 2048, refuses to split a surrogate pair at that bound, and holds back a high half until its
 * low half comes. After Start, its thread sends queued text in order as 66-byte text messages, and
 * after Stop it sends nothing while Append still queues.
 */
#include "player/input/text_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/text/codepage.h"
#include "recording_sink.h"

namespace {

// Checks the message shape, that the length is at most 59 and that every byte after the text is
// zero, then returns the text.
std::string TextOf(const Bytes& m) {
  EXPECT_EQ(m.size(), 66u);
  EXPECT_EQ(m[2], 5);
  size_t n = Be16(m, 4);
  EXPECT_LE(n, 59u);
  for (size_t i = 6 + n; i < m.size(); ++i) EXPECT_EQ(m[i], 0) << "byte " << i;
  return std::string(m.begin() + 6, m.begin() + 6 + static_cast<long>(n));
}

std::vector<size_t> Sizes(const std::vector<std::string>& pieces) {
  std::vector<size_t> out;
  for (const std::string& p : pieces) out.push_back(p.size());
  return out;
}

TEST(TextPieces, WholeCharactersOfAtMost59Bytes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> sizes;
  };
  // 150 ASCII split 59 + 59 + 32. Twenty three-byte characters give 57 + 3, because a twentieth
  // makes 60. 58 + 4 is 62, so the emoji goes alone. A cut character stays in the last piece;
  // joined, the pieces always equal the input.
  const Case cases[] = {
      {"150 ASCII", std::string(150, 'a'), {59, 59, 32}},
      {"three-byte characters: 19 fit", u8"中中中中中中中中中中中中中中中中中中中中", {57, 3}},
      {"58 ASCII then a four-byte emoji", std::string(58, 'a') + u8"😀", {58, 4}},
      {"empty", "", {}},
      {"a character cut at the end", std::string("ab\xE4\xB8"), {4}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces = BuildTextPieces(c.text);
    EXPECT_EQ(Sizes(pieces), c.sizes) << c.name;
    std::string joined;
    for (const std::string& p : pieces) joined += p;
    EXPECT_EQ(joined, c.text) << c.name;
  }
}

TEST(TextPieces, SplitUtf8CharsByLeadByte) {
  std::vector<std::string> chars;
  // Each lead byte sets a length, from 1 to 5 here; a lone continuation byte counts as one, and a
  // 0xFC lead that runs past the end takes the 2 bytes left, so 7 pieces.
  EXPECT_EQ(SplitUtf8Chars(std::string("a\x80\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF8\x81\x82\x83\x84\xFC\x81"), &chars), 7);
  EXPECT_EQ(Sizes(chars), (std::vector<size_t>{1, 1, 2, 3, 4, 5, 2}));
}

TEST(TextQueue, BoundedWithoutCuttingAPair) {
  RecordingSink sink;
  InputSender sender(sink.Sink());
  TextInput text(sender);
  // 2047 of 2048 units used: the two-unit pair does not fit in one and is refused whole (0), then
  // only y of "yz" fits (1). All ASCII, so the pieces total 2048 bytes.
  std::u16string fill(2047, u'x');
  EXPECT_EQ(text.Append(fill.data(), static_cast<int>(fill.size())), 2047);
  const std::u16string pair = u"😀";
  EXPECT_EQ(text.Append(pair.data(), 2), 0);  // only one unit left: the pair is not cut
  EXPECT_EQ(text.QueuedUnits(), 2047);
  EXPECT_EQ(text.Append(u"yz", 2), 1);
  EXPECT_EQ(text.QueuedUnits(), 2048);
  std::vector<std::string> pieces = text.TakePieces();
  size_t total = 0;
  for (const std::string& p : pieces) total += p.size();
  EXPECT_EQ(total, 2048u);
  EXPECT_EQ(text.QueuedUnits(), 0);
}

TEST(TextQueue, AHighSurrogateWaitsForItsOtherHalf) {
  RecordingSink sink;
  InputSender sender(sink.Sink());
  TextInput text(sender);
  const std::u16string emoji = u"a😀";
  // u"a😀" is three units; appending two gives 'a' and a high half, and the half stays queued until
  // the third unit arrives.
  text.Append(emoji.data(), 2);  // typed one unit a message: the low half is not there yet
  EXPECT_EQ(text.TakePieces(), std::vector<std::string>{"a"});
  EXPECT_EQ(text.QueuedUnits(), 1);
  text.Append(emoji.data() + 2, 1);
  EXPECT_EQ(text.TakePieces(), std::vector<std::string>{u8"😀"});
}

TEST(TextThread, SendsQueuedTextInOrder) {
  RecordingSink sink;
  InputSender sender(sink.Sink());
  TextInput text(sender);
  ASSERT_TRUE(text.Start());
  const std::u16string typed = codepage::Utf8ToUtf16(std::string(100, 'q') + u8"中文😀%&'(.");
  // From the UI thread, one unit at a time as WM_CHAR brings them.
  std::thread ui([&] {
    for (char16_t c : typed) text.Append(&c, 1);
  });
  ui.join();
  const std::string expected = codepage::Utf16ToUtf8(typed);
  std::string got;
  // Polls up to 2000 × 10 ms, about 20 s, until as many bytes as expected have arrived.
  for (int i = 0; i < 2000 && got.size() < expected.size(); ++i) {
    for (const Bytes& m : sink.Take()) got += TextOf(m);
    if (got.size() < expected.size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  text.Stop();
  EXPECT_EQ(got, expected);
}

TEST(TextThread, StopsPromptlyAndSendsNothingAfter) {
  RecordingSink sink;
  InputSender sender(sink.Sink());
  TextInput text(sender);
  ASSERT_TRUE(text.Start());
  text.Stop();
  // Append still queues after Stop (all 4 units), but nothing is sent during the 150 ms wait.
  text.Append(u"late", 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_EQ(text.QueuedUnits(), 4);
}

}  // namespace
