// The editing state machine of the text boxes, without a display.
#include <gtest/gtest.h>

#include "platform/ui/input.h"
#include "platform/ui/text_edit.h"

namespace {

// Stands in for the system clipboard: Get hands back the stored text and reports whether anything
// was ever Set, so `has` tells a test whether an edit wrote to the clipboard at all.
class FakeClipboard : public ui::TextClipboard {
 public:
  bool Get(std::u16string* t) override {
    *t = text;
    return has;
  }
  bool Set(const std::u16string& t) override {
    text = t;
    has = true;
    return true;
  }
  std::u16string text;
  bool has = false;
};

// One key press; shift and ctrl default to false, so a row writes {L} for Left, {L, true} for
// Shift+Left and {L, false, true} for Ctrl+Left.
struct Key {
  int vk;
  bool shift = false, ctrl = false;
};

struct Case {
  const char* name;
  std::u16string start;          // the text, caret at its end
  std::vector<Key> keys;         // then these keys
  std::u16string typed;          // then this is typed
  std::u16string text;           // the text afterwards
  // Equal when nothing is selected; "shift+home selects to the start" ends with caret 0 and anchor
  // 3, selecting "abc".
  int caret, anchor;             // and the caret and selection anchor
  std::u16string clipboard;      // and what the clipboard holds
};

TEST(TextEditState, KeysTable) {
  // Short names keep each row of the table on one line.
  const int L = VK_LEFT, R = VK_RIGHT;
  std::vector<Case> cases = {
      {"typing appends", u"ab", {}, u"cd", u"abcd", 4, 4, u""},
      {"left then type inserts", u"abd", {{L}}, u"c", u"abcd", 3, 3, u""},
      {"home and end", u"abc", {{VK_HOME}}, u"x", u"xabc", 1, 1, u""},
      {"shift+left selects, typing replaces", u"abcd", {{L, true}, {L, true}}, u"X", u"abX", 3, 3, u""},
      {"shift+home selects to the start", u"abcd", {{L}, {VK_HOME, true}}, u"", u"abcd", 0, 3, u""},
      {"backspace and delete", u"abcd", {{L}, {L}, {VK_BACK}, {VK_DELETE}}, u"", u"ad", 1, 1, u""},
      {"delete at the end does nothing", u"ab", {{VK_DELETE}}, u"", u"ab", 2, 2, u""},
      {"backspace removes the selection", u"abcd", {{VK_HOME}, {R, true}, {R, true}, {VK_BACK}}, u"", u"cd", 0, 0, u""},
      {"left with a selection goes to its start", u"abcd", {{L, true}, {L, true}, {L}}, u"", u"abcd", 2, 2, u""},
      {"ctrl+left jumps words", u"one two three", {{L, false, true}, {L, false, true}}, u"", u"one two three", 4, 4, u""},
      {"ctrl+backspace deletes a word", u"one two", {{VK_BACK, false, true}}, u"", u"one ", 4, 4, u""},
      {"ctrl+a then copy", u"hello", {{'A', false, true}, {'C', false, true}}, u"", u"hello", 5, 0, u"hello"},
      {"cut", u"hello world", {{L, true, true}, {'X', false, true}}, u"", u"hello ", 6, 6, u"world"},
      {"paste", u"ab", {{'V', false, true}}, u"", u"abPASTE", 7, 7, u"PASTE"},
      {"shift+delete cuts, shift+insert pastes", u"abc", {{L, true}, {VK_DELETE, true}, {VK_HOME}, {VK_INSERT, true}}, u"",
       u"cab", 1, 1, u"c"},
      {"a surrogate pair moves and goes as one", u"a\U0001F600b", {{L}, {L}, {VK_BACK}}, u"", u"\U0001F600b", 0, 0, u""},
      {"delete takes the whole pair", u"\U0001F600", {{VK_HOME}, {VK_DELETE}}, u"", u"", 0, 0, u""},
      {"control characters are not typed", u"", {}, u"a\tb\x01", u"a\tb", 3, 3, u""},
  };
  for (const Case& c : cases) {
    ui::TextEditState e;
    FakeClipboard cb;
    // Only the paste row starts with text on the clipboard; every other row starts it empty, so an
    // expected u"" means no key wrote to it.
    if (std::string(c.name) == "paste") cb.Set(u"PASTE");
    e.SetText(c.start);
    // Keys come before the typed text; rows with nothing to type still call Insert(u""), which
    // must leave text, caret and anchor as the keys left them.
    for (const Key& k : c.keys) e.OnKey(k.vk, k.shift, k.ctrl, cb);
    e.Insert(c.typed);
    EXPECT_EQ(e.Text(), c.text) << c.name;
    EXPECT_EQ(e.Caret(), c.caret) << c.name;
    EXPECT_EQ(e.Anchor(), c.anchor) << c.name;
    EXPECT_EQ(cb.text, c.clipboard) << c.name;
  }
}

TEST(TextEditState, LimitsPasswordReadOnlyAndLines) {
  FakeClipboard cb;
  ui::TextEditState e;
  e.SetMaxChars(4);
  e.Insert(u"abcdef");
  EXPECT_EQ(e.Text(), u"abcd");
  e.SetText(u"ab");
  // Worked: limit 4 minus "ab" leaves 2 units; x takes one, the emoji is a 2-unit surrogate pair
  // that does not fit, and the text is cut there, so y is dropped too.
  e.Insert(u"x\U0001F600y");  // room for 2 units: x and no half pair
  EXPECT_EQ(e.Text(), u"abx");
  // Zero lifts the limit, as the 11-unit paste below is kept whole.
  e.SetMaxChars(0);
  e.SetText(u"");
  cb.Set(u"one\r\ntwo\nthree");
  e.Paste(cb);
  EXPECT_EQ(e.Text(), u"onetwothree") << "nothing pasted into a single line breaks it";

  // A multi-line state keeps line breaks, turning both "\r\n" and a lone "\r" into "\n".
  ui::TextEditState multi(true);
  multi.Insert(u"a\r\nb\rc");
  EXPECT_EQ(multi.Text(), u"a\nb\nc");
  // Offsets in "a\nb\nc": a 0, break 1, b 2, break 3; Home goes to 2, the start of b's line, and
  // End(true) selects back to 3.
  multi.SetCaret(3, false);  // after "b"
  multi.Home(false);
  EXPECT_EQ(multi.Caret(), 2);
  multi.End(true);
  EXPECT_EQ(multi.SelectedText(), u"b");

  // A fresh clipboard, so `has` starts false for the password checks.
  cb = FakeClipboard();
  ui::TextEditState pw;
  pw.SetPassword(true);
  pw.SetText(u"secret");
  pw.SelectAll();
  EXPECT_FALSE(pw.Copy(cb));
  EXPECT_FALSE(pw.Cut(cb));
  EXPECT_EQ(pw.Text(), u"secret");
  // Display masks each unit with the given character while Text keeps the real one.
  EXPECT_EQ(pw.Display(u'*'), u"******");
  EXPECT_FALSE(cb.has);

  ui::TextEditState ro;
  ro.SetText(u"fixed");
  ro.SetReadOnly(true);
  ro.SelectAll();
  // Read-only refuses every change but still lets Copy put the text on the clipboard.
  EXPECT_FALSE(ro.Insert(u"x"));
  EXPECT_FALSE(ro.Backspace(false));
  cb.Set(u"p");
  EXPECT_FALSE(ro.Paste(cb));
  EXPECT_TRUE(ro.Copy(cb));
  EXPECT_EQ(cb.text, u"fixed");
  EXPECT_EQ(ro.Text(), u"fixed");
}

TEST(TextEditState, CompositionShowsAtTheCaretUntilCommitted) {
  ui::TextEditState e;
  e.SetText(u"ab");
  e.SetCaret(1, false);
  // The composition shows at the caret without entering Text; DisplayCaret 7 is caret 1 plus the
  // composition cursor 6.
  e.SetComposition(u"ni'hao", 6);
  EXPECT_EQ(e.Text(), u"ab");
  EXPECT_EQ(e.Display(u'*'), u"ani'haob");
  EXPECT_EQ(e.DisplayCaret(), 7);
  // Clearing the composition and inserting commits it; the caret moves from 1 past the two
  // inserted units to 3.
  e.SetComposition(u"", 0);
  e.Insert(u"你好");
  EXPECT_EQ(e.Text(), u"a你好b");
  EXPECT_EQ(e.Display(u'*'), u"a你好b");
  EXPECT_EQ(e.DisplayCaret(), 3);
}

}  // namespace
