/*
 * Tests KeyInput, which turns key presses and releases with millisecond timestamps into decisions.
 * A decision says whether the key was handled, whether a command of some class and code is sent,
 * and whether copy or cut is requested. Ctrl is tracked across calls, so each case builds a fresh
 * KeyInput. Also covered are which UTF-16 units count as typed text and the toolbar button to
 * device key mapping.
 */
#include "player/input/key_input.h"

#include <gtest/gtest.h>

#include "platform/ui/input.h"
#include "player/input/pointer_input.h"

namespace {

TEST(KeyInputTest, KeysDownWithoutCtrl) {
  struct Case {
    int vk;
    bool handled, command;
    uint32_t cls, code;
  };
  // The arrows, Backspace, Delete and Enter become edit commands and are handled. Escape sends the
  // device back key but stays unhandled. Space is handled without a command, and letters are
  // neither.
  const Case cases[] = {
      {VK_BACK, true, true, kEditKeyClass, kEditKeyDelete},   {VK_DELETE, true, true, kEditKeyClass, kEditKeyDelete},
      {VK_RETURN, true, true, kEditKeyClass, kEditKeyEnter},  {VK_RIGHT, true, true, kEditKeyClass, kEditKeyRight},
      {VK_LEFT, true, true, kEditKeyClass, kEditKeyLeft},     {VK_UP, true, true, kEditKeyClass, kEditKeyUp},
      {VK_DOWN, true, true, kEditKeyClass, kEditKeyDown},     {VK_ESCAPE, false, true, kDeviceKeyClass, kDeviceKeyBack},
      {VK_SPACE, true, false, 0, 0},                           {'A', false, false, 0, 0},
      {'C', false, false, 0, 0},
  };
  for (const Case& c : cases) {
    KeyInput keys;
    KeyDecision d = keys.OnKeyDown(c.vk, 1000);
    EXPECT_EQ(d.handled, c.handled) << c.vk;
    EXPECT_EQ(d.sendCommand, c.command) << c.vk;
    EXPECT_EQ(d.commandClass, c.cls) << c.vk;
    EXPECT_EQ(d.commandCode, c.code) << c.vk;
    EXPECT_EQ(d.request, ClipboardRequest::None) << c.vk;
  }
}

TEST(KeyInputTest, CtrlSwallowsCAndXAndStopsEditingKeys) {
  KeyInput keys;
  // Ctrl goes down first; the C and X presses are then consumed, and edit keys produce neither a
  // command nor a handled result.
  keys.OnKeyDown(VK_CONTROL, 1000);
  EXPECT_TRUE(keys.OnKeyDown('C', 1010).handled);
  EXPECT_TRUE(keys.OnKeyDown('X', 1010).handled);
  KeyDecision left = keys.OnKeyDown(VK_LEFT, 1010);
  EXPECT_FALSE(left.sendCommand);
  EXPECT_FALSE(left.handled);
  EXPECT_TRUE(keys.OnKeyDown(VK_ESCAPE, 1010).sendCommand);  // Esc goes to the device regardless
}

TEST(KeyInputTest, CopyAndCutOnKeyUp) {
  struct Case {
    const char* name;
    int key;
    uint32_t keyUpAt;
    bool releaseCtrlFirst, ctrlPhysicallyDown;
    ClipboardRequest expected;
  };
  // Ctrl goes down at 1000 and the key at 1050, and with releaseCtrlFirst Ctrl comes up at 1100. A
  // key-up at 1400 still counts as copy but one at 1500 does not, so the time window closes
  // between them.
  const Case cases[] = {
      {"C while Ctrl is held", 'C', 5000, false, true, ClipboardRequest::Copy},
      {"X while Ctrl is held", 'X', 5000, false, true, ClipboardRequest::Cut},
      {"Ctrl released first, C within 500 ms", 'C', 1400, true, false, ClipboardRequest::Copy},
      {"Ctrl released first, C after 500 ms", 'C', 1500, true, false, ClipboardRequest::None},
      {"another key", 'V', 1100, false, true, ClipboardRequest::None},
  };
  for (const Case& c : cases) {
    KeyInput keys;
    keys.OnKeyDown(VK_CONTROL, 1000);
    keys.OnKeyDown(c.key, 1050);
    if (c.releaseCtrlFirst) {
      EXPECT_EQ(keys.OnKeyUp(VK_CONTROL, 1100, false).request, ClipboardRequest::None);
    }
    KeyDecision d = keys.OnKeyUp(c.key, c.keyUpAt, c.ctrlPhysicallyDown);
    EXPECT_EQ(d.request, c.expected) << c.name;
    EXPECT_EQ(d.handled, c.expected != ClipboardRequest::None) << c.name;
  }
  KeyInput never;  // no Ctrl at all, right after start
  // A key-up at an early timestamp must not fall inside the copy window when no Ctrl was ever
  // seen.
  EXPECT_EQ(never.OnKeyUp('C', 100, false).request, ClipboardRequest::None);
}

TEST(KeyInputTest, WhichCharactersAreText) {
  // Printable units, punctuation and CJK count as text; control characters, DEL and NUL do not.
  for (char16_t c : std::u16string(u"%&'(.a中")) EXPECT_TRUE(KeyInput::IsTextUnit(c, false)) << int(c);
  for (char16_t c : {u'\b', u'\r', u'\t', u'\n', char16_t(27), char16_t(0x7F), char16_t(0)})
    EXPECT_FALSE(KeyInput::IsTextUnit(c, false)) << int(c);
  // With the second argument true, even a plain letter is not text.
  EXPECT_FALSE(KeyInput::IsTextUnit(u'a', true));
}

TEST(KeyInputTest, ToolbarDeviceKeys) {
  // These codes are asserted exactly; btn_snap has no device key, and the lookup returns false for
  // it.
  const std::pair<const char16_t*, uint32_t> buttons[] = {{u"btn_back", 5}, {u"btn_home", 6}, {u"btn_vol_add", 8},
                                                          {u"btn_vol_min", 9}, {u"btn_clean", 11}};
  for (const auto& b : buttons) {
    uint32_t code = 0;
    EXPECT_TRUE(DeviceKeyOfButton(b.first, &code));
    EXPECT_EQ(code, b.second);
  }
  uint32_t code = 0;
  EXPECT_FALSE(DeviceKeyOfButton(u"btn_snap", &code));
}

}  // namespace
