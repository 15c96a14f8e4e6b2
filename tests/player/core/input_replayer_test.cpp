/*
 * Tests how the replayer turns controller messages into keyboard and mouse inputs, recorded by an
 * injector built for a 1920 by 1080 screen. The fixture attaches the injector before each test and
 * detaches it after. Blocked codes and the relative scale are global, so tests set them back.
 * Covered are the key table, up and down flags, blocked codes, buttons and wheels, absolute and
 * relative motion scaling, and the message length checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "player/core/input_replayer.h"

namespace {
class CoreInputReplayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ReplayerInit(&injector_), 0); }
  void TearDown() override { ReplayerInit(nullptr); }
  // This screen size drives the absolute and relative motion scaling below.
  RecordingInjector injector_{1920, 1080};
};

TEST_F(CoreInputReplayer, KeyTableFollowsTheUsKeyboard) {
  const std::pair<int32_t, uint16_t> rows[] = {
      {8, 8},           {13, 13},         {'0', '0'},       {'a', 'A'},       {'z', 'Z'},       {'"', 222},
      {'\'', 222},      {'+', 187},       {'/', 191},       {':', 186},       {'?', 191},       {'_', 189},
      {'`', 192},       {127, 46},        {0x40000062, 96}, {0x40000059, 97}, {0x40000061, 105}, {0x40000063, 110},
      {0x40000052, 38}, {0x40000050, 37}, {0x4000004B, 33}, {0x4000003A, 112}, {0x40000045, 123}, {0x40000068, 124},
      {0x4000006A, 126}, {0x40000053, 144}, {0x400000E1, 160}, {0x400000E7, 92}, {0x40000046, 3},   {0x40000076, 18},
  };
  // Lowercase letters map to the uppercase code, and several characters share one virtual key;
  // both quote characters give 222.
  for (const auto& row : rows) EXPECT_EQ(LookupVirtualKey(row.first), row.second) << row.first;
  EXPECT_EQ(LookupVirtualKey('A'), kNoVirtualKey);
  EXPECT_EQ(LookupVirtualKey(0x12345), kNoVirtualKey);
}

TEST_F(CoreInputReplayer, KeyboardMessagesBecomeKeyInputs) {
  LogCapture log;
  ControllerMessage m;
  BuildKeyboardMessage(&m, 1, 82, 0x40000052, 0, 0);
  EXPECT_EQ(ReplayMessage(&m, 18), 0);
  BuildKeyboardMessage(&m, 0, 82, 0x40000052, 0, 0);
  EXPECT_EQ(ReplayMessage(&m, 18), 0);
  ASSERT_EQ(injector_.inputs.size(), 2u);
  EXPECT_EQ(injector_.inputs[0].kind, ReplayInput::kKeyboard);
  EXPECT_EQ(injector_.inputs[0].virtual_key, 38);
  // Here the scan code is the virtual key plus 0x100, so 38 becomes 294.
  EXPECT_EQ(injector_.inputs[0].scan_code, 38 + 0x100);
  EXPECT_EQ(injector_.inputs[0].flags, 0u);
  EXPECT_EQ(injector_.inputs[1].flags, kKeyEventKeyUp);

  // A key code missing from the table yields no input and a log line giving each value in decimal
  // and hex.
  BuildKeyboardMessage(&m, 1, 5, 0x12345, 3, 0);
  EXPECT_EQ(ReplayMessage(&m, 18), 0);
  EXPECT_EQ(injector_.inputs.size(), 2u);
  EXPECT_TRUE(log.Has("sdl replayer: undefined key scan=5(0005) key=74565(12345) mod=3(0003) pressed=1\n"));
}

TEST_F(CoreInputReplayer, BlockedKeysAreIgnored) {
  ControllerMessage m;
  // A false second argument blocks the code and true lets it through again. Blocking scan code 5
  // drops the message even though its key is 'b'.
  BlockKeyCode('a', false);
  BuildKeyboardMessage(&m, 1, 4, 'a', 0, 0);
  ReplayMessage(&m, 18);
  BlockScanCode(5, false);
  BuildKeyboardMessage(&m, 1, 5, 'b', 0, 0);
  ReplayMessage(&m, 18);
  EXPECT_TRUE(injector_.inputs.empty());
  BlockKeyCode('a', true);
  BlockScanCode(5, true);
  BuildKeyboardMessage(&m, 1, 4, 'a', 0, 0);
  ReplayMessage(&m, 18);
  EXPECT_EQ(injector_.inputs.size(), 1u);
}

TEST_F(CoreInputReplayer, ButtonsAndWheelsBecomeMouseInputs) {
  struct Row {
    uint8_t pressed, button;
    uint32_t flags;
    int32_t data;
    bool sent;
  };
  // Buttons 1 to 3 give down and up flags, and 4 and 5 give a wheel step of 120 or -120 on press
  // and nothing on release. An unknown button still sends one input with no flags.
  const Row rows[] = {
      {1, 1, kMouseLeftDown, 0, true},   {0, 1, kMouseLeftUp, 0, true},     {1, 2, kMouseMiddleDown, 0, true},
      {0, 2, kMouseMiddleUp, 0, true},   {1, 3, kMouseRightDown, 0, true},  {0, 3, kMouseRightUp, 0, true},
      {1, 4, kMouseWheel, 120, true},    {0, 4, 0, 0, false},               {1, 5, kMouseWheel, -120, true},
      {0, 5, 0, 0, false},               {1, 9, 0, 0, true},
  };
  for (const Row& row : rows) {
    injector_.inputs.clear();
    ControllerMessage m;
    BuildMouseButtonExMessage(&m, row.pressed, row.button, 0, 0, 720, 1280);
    // The ex builder takes any button number; rewriting the type byte makes it a plain button
    // message, whose own builder fixes the button at 1.
    m.bytes[2] = CTRL_MSG_MOUSE_BUTTON;
    ASSERT_EQ(ReplayMessage(&m, 20), 0);
    ASSERT_EQ(injector_.inputs.size(), row.sent ? 1u : 0u) << int(row.button) << "/" << int(row.pressed);
    if (!row.sent) continue;
    EXPECT_EQ(injector_.inputs[0].flags, row.flags);
    EXPECT_EQ(injector_.inputs[0].mouse_data, row.data);
  }
  // Only the sign of the amount counts: 5 and -5 each give a step of 120 in their direction, and 0
  // sends nothing.
  for (int16_t amount : {5, -5, 0}) {
    injector_.inputs.clear();
    ControllerMessage m;
    BuildMouseWheelMessage(&m, amount, 0);
    ReplayMessage(&m, 20);
    ASSERT_EQ(injector_.inputs.size(), amount == 0 ? 0u : 1u);
    if (amount != 0) {
      EXPECT_EQ(injector_.inputs[0].mouse_data, amount > 0 ? 120 : -120);
    }
  }
}

TEST_F(CoreInputReplayer, MotionIsScaledToTheScreen) {
  ControllerMessage m;
  BuildMouseMotionMessage(&m, 360, 640, 720, 1280);  // the middle of the picture
  ReplayMessage(&m, 20);
  ASSERT_EQ(injector_.inputs.size(), 1u);
  EXPECT_EQ(injector_.inputs[0].flags, kMouseMove | kMouseAbsolute | kMouseVirtualDesk);
  // Absolute positions span 0 to 65536: 360 of 720 gives 360*65536/720 = 32768.
  EXPECT_EQ(injector_.inputs[0].dx, 32768);
  EXPECT_EQ(injector_.inputs[0].dy, 32768);

  // Relative with the screen scale (1920/720 and 1080/1280), then with the fixed scale 0.5.
  BuildMouseMotionMessage(&m, 0, 0, 720, 1280);
  // Byte 7 set to 1 selects relative motion with the screen scale, with the 16-bit moves 30 and
  // -100 in bytes 12 to 15.
  m.bytes[7] = 1;
  m.bytes[12] = 0x00, m.bytes[13] = 30;
  m.bytes[14] = 0xFF, m.bytes[15] = 0x9C;  // -100
  ReplayMessage(&m, 20);
  BuildMouseMotionMessage(&m, 0, 0, 720, 1280);
  m.bytes[7] = 2;
  m.bytes[13] = 30;
  ReplayMessage(&m, 20);
  ASSERT_EQ(injector_.inputs.size(), 3u);
  EXPECT_EQ(injector_.inputs[1].flags, kMouseMove);
  EXPECT_EQ(injector_.inputs[1].dx, 80);
  // 30*1920/720 = 80, and -100*1080/1280 = -84.375 is cut toward zero to -84.
  EXPECT_EQ(injector_.inputs[1].dy, -84);
  // Byte 7 set to 2 uses the fixed scale instead: 30*0.5 = 15.
  EXPECT_EQ(injector_.inputs[2].dx, 15);

  // 1.5 is refused and the earlier 0.5 stays.
  EXPECT_EQ(ReplayerSetRelativeScale(1.5f), -1);
  EXPECT_EQ(ReplayerRelativeScale(), 0.5f);
  EXPECT_EQ(ReplayerSetRelativeScale(0.25f), 0);
  EXPECT_EQ(ReplayerRelativeScale(), 0.25f);
  // The scale is global, so it is restored for later tests.
  ReplayerSetRelativeScale(0.5f);
}

TEST_F(CoreInputReplayer, ShortMessagesAreRefusedAndMismatchesReported) {
  LogCapture log;
  ControllerMessage m;
  BuildKeyboardMessage(&m, 1, 0, 'a', 0, 0);
  // Below the 18 bytes a keyboard message needs, nothing is replayed.
  EXPECT_EQ(ReplayMessage(&m, 10), -1);
  EXPECT_EQ(ReplayMessage(&m, 2), -1);
  EXPECT_TRUE(injector_.inputs.empty());
  EXPECT_TRUE(log.Has("sdl replayer: message too short. (10 < 18)\n"));
  BuildKeyboardMessage(&m, 1, 0, 'a', 0, 0);
  // A length above the type's size is only logged; the message is still replayed.
  EXPECT_EQ(ReplayMessage(&m, 20), 0);
  EXPECT_TRUE(log.Has("message length mismatched. (20 != 18)\n"));
  EXPECT_EQ(injector_.inputs.size(), 1u);
  BuildKeyboardMessage(&m, 1, 0, 'a', 0, 0);
  m.bytes[1] = 6;  // claims fewer bytes than its type has
  // With the header claiming only 6 bytes, the unchecked call still refuses the message.
  EXPECT_EQ(ReplayMessageNoCheck(&m), -1);
  EXPECT_EQ(ReplayMessage(nullptr, 18), -1);
}

TEST(CoreInputReplayerScreen, ZeroScreenSizeIsSurvived) {
  LogCapture log;
  RecordingInjector injector(0, 0);
  ASSERT_EQ(ReplayerInit(&injector), 0);
  ControllerMessage m;
  BuildMouseMotionMessage(&m, 10, 10, 720, 1280);
  // On a zero screen the absolute move is dropped but the call still succeeds, even for a zero
  // picture size.
  EXPECT_EQ(ReplayMessage(&m, 20), 0);
  BuildMouseMotionMessage(&m, 10, 10, 0, 0);
  EXPECT_EQ(ReplayMessage(&m, 20), 0);
  EXPECT_TRUE(injector.inputs.empty());
  BuildMouseMotionMessage(&m, 0, 0, 720, 1280);
  m.bytes[7] = 1;
  m.bytes[13] = 50;
  EXPECT_EQ(ReplayMessage(&m, 20), 0);
  ASSERT_EQ(injector.inputs.size(), 1u);
  // The relative move scales by 0/720, giving 0.
  EXPECT_EQ(injector.inputs[0].dx, 0);
  ReplayerInit(nullptr);
  EXPECT_EQ(ReplayMessage(&m, 20), -1);  // no replayer
}
}  // namespace
