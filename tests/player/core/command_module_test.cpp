// The command module: zvcmd payloads of the command form become ZV_EVENT_COMMAND, others nothing.
#include "player/core/command_module.h"

#include <gtest/gtest.h>

#include <vector>

#include "event_recorder.h"
#include "player/core/zv_api.h"

namespace {

// One payload, whether it must raise ZV_EVENT_COMMAND, and the two values that event must then
// carry.
struct PayloadCase {
  const char* what;
  std::vector<uint8_t> payload;
  bool raises;
  int value1, value2;
};

TEST(CoreCommandModule, CommandPayloadsRaiseTheirTwoValues) {
  EventRecorder::Instance().Reset();
  zv_context* context = zv_init(EventRecorder::Callback);
  ASSERT_NE(context, nullptr);
  // As the cases show, the command form is byte 0 zero, byte 1 0x10, bytes 4 to 6 'C', 'M', 'D',
  // then two values read unsigned from bytes 7 and 8 (0xFF gives 255); bytes 2 and 3 and anything
  // past byte 8 are ignored.
  const PayloadCase cases[] = {
      {"command 1, 5", {0x00, 0x10, 0x00, 0x00, 0x43, 0x4D, 0x44, 0x01, 0x05}, true, 1, 5},
      {"bytes 2-3 are not looked at, longer payload", {0x00, 0x10, 0xAB, 0xCD, 'C', 'M', 'D', 0xFF, 0x80, 0x01}, true, 255, 128},
      {"byte 1 is not 0x10", {0x00, 0x11, 0x00, 0x00, 0x43, 0x4D, 0x44, 0x01, 0x05}, false, 0, 0},
      {"byte 0 is not 0", {0x01, 0x10, 0x00, 0x00, 0x43, 0x4D, 0x44, 0x01, 0x05}, false, 0, 0},
      {"not CMD", {0x00, 0x10, 0x00, 0x00, 0x43, 0x4D, 0x45, 0x01, 0x05}, false, 0, 0},
      {"second value missing", {0x00, 0x10, 0x00, 0x00, 0x43, 0x4D, 0x44, 0x01}, false, 0, 0},
      {"empty", {}, false, 0, 0},
  };
  for (const PayloadCase& c : cases) {
    // Reset per case so the statuses seen belong to this payload alone.
    EventRecorder::Instance().Reset();
    ZvPresentationTime pts{1, 2};
    ZvMediaFrame frame{0, c.payload.data(), static_cast<int32_t>(c.payload.size()), &pts, 0};
    // The ioctl answers 0 whether or not a command was raised.
    EXPECT_EQ(command_module_ioctl(ZV_IOCTL_MEDIA_DATA, &frame, sizeof frame), 0) << c.what;
    auto commands = EventRecorder::Instance().Statuses(ZV_EVENT_COMMAND);
    if (c.raises) {
      ASSERT_EQ(commands.size(), 1u) << c.what;
      EXPECT_EQ(commands[0], std::make_pair(c.value1, c.value2)) << c.what;
    } else {
      EXPECT_TRUE(commands.empty()) << c.what;
    }
    // No event other than the command may appear.
    EXPECT_EQ(EventRecorder::Instance().Events().size(), commands.size()) << c.what;
  }
  // A record of the wrong size or another command is not read at all.
  const uint8_t good[] = {0x00, 0x10, 0x00, 0x00, 0x43, 0x4D, 0x44, 0x01, 0x05};
  ZvMediaFrame frame{0, good, sizeof good, nullptr, 0};
  EventRecorder::Instance().Reset();
  // A record one byte short, a MEDIA_INIT request and null data must each raise nothing.
  EXPECT_EQ(command_module_ioctl(ZV_IOCTL_MEDIA_DATA, &frame, sizeof frame - 1), 0);
  EXPECT_EQ(command_module_ioctl(ZV_IOCTL_MEDIA_INIT, &frame, sizeof frame), 0);
  EXPECT_EQ(command_module_ioctl(ZV_IOCTL_MEDIA_DATA, nullptr, sizeof frame), 0);
  EXPECT_TRUE(EventRecorder::Instance().Events().empty());
  zv_deinit(context);
}

}  // namespace
