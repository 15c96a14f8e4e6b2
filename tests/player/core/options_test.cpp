#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>

#include "player/core/zv_api.h"

namespace {
struct OptionRow {
  const char* name;
  const char* help;
  AVOptionType type;
  int64_t def;
  double min;
  double max;
};

const OptionRow kRows[] = {
    {"port_ctrl", "port_ctrl", AV_OPT_TYPE_INT, 6000, 0, 65535},
    {"user", "set user", AV_OPT_TYPE_STRING, 0, 0, 0},
    {"pass", "set pass", AV_OPT_TYPE_STRING, 0, 0, 0},
    {"playarg", "set playarg", AV_OPT_TYPE_STRING, 0, 0, 0},
    {"auth", "set auth", AV_OPT_TYPE_INT, 0, 0, 1},
    {"maxshow", "maxshow", AV_OPT_TYPE_INT, 0, 0, 1},
    {"decode_video_hw", "decode_video_by_hardware", AV_OPT_TYPE_INT, 0, 0, 1},
    {"rtsp_over_tcp", "rtsp_over_tcp", AV_OPT_TYPE_INT, 0, 0, 1},
    {"control_over_tcp", "control_over_tcp", AV_OPT_TYPE_INT, 0, 0, 1},
    {"b_show_yuv", "b_show_yuv", AV_OPT_TYPE_INT, 0, 0, 1},
    {"live_check_timer", "live_check_timer", AV_OPT_TYPE_INT, 0, 0, 100},
};

class CoreOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = zv_init(nullptr);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override { zv_deinit(context_); }
  zv_context* context_ = nullptr;
};

TEST_F(CoreOptions, TableHasTheNamesHelpTextsTypesDefaultsAndRangesInOrder) {
  const AVOption* option = nullptr;
  size_t i = 0;
  while ((option = av_opt_next(context_, option)) != nullptr) {
    ASSERT_LT(i, std::size(kRows));
    const OptionRow& row = kRows[i++];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(option->name, row.name);
    EXPECT_STREQ(option->help, row.help);
    EXPECT_EQ(option->type, row.type);
    EXPECT_TRUE(option->flags & AV_OPT_FLAG_DECODING_PARAM);
    if (row.type == AV_OPT_TYPE_INT) {
      EXPECT_EQ(option->default_val.i64, row.def);
      EXPECT_EQ(option->min, row.min);
      EXPECT_EQ(option->max, row.max);
      EXPECT_EQ(zv_getoption_int(row.name, -7), row.def);
    } else {
      EXPECT_EQ(option->default_val.str, nullptr);
    }
  }
  EXPECT_EQ(i, std::size(kRows));
  EXPECT_STREQ(context_->options_class->class_name, "zv_player_context");
  EXPECT_STREQ(context_->options_class->item_name(context_), "zv_opt_class");
}

TEST_F(CoreOptions, OptionsReachTheRecordFields) {
  EXPECT_EQ(zv_setoption("user", "alice"), 0);
  EXPECT_EQ(zv_setoption("pass", "secret"), 0);
  EXPECT_EQ(zv_setoption("playarg", "imagelevel#3#platform#1"), 0);
  EXPECT_EQ(zv_setoption("control_over_tcp", "1"), 0);
  EXPECT_EQ(zv_setoptInt("port_ctrl", 7001), 0);
  EXPECT_EQ(zv_setoptInt("live_check_timer", 5), 0);
  EXPECT_EQ(zv_setoptInt("auth", 1), 0);
  EXPECT_STREQ(context_->user, "alice");
  EXPECT_STREQ(context_->pass, "secret");
  EXPECT_STREQ(context_->playarg, "imagelevel#3#platform#1");
  EXPECT_EQ(context_->control_over_tcp, 1);
  EXPECT_EQ(context_->port_ctrl, 7001);
  EXPECT_EQ(context_->live_check_timer, 5);
  EXPECT_EQ(context_->auth, 1);

  char* text = nullptr;
  ASSERT_EQ(zv_getoption("playarg", &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "imagelevel#3#platform#1");
  av_free(text);
  ASSERT_EQ(zv_getoption("port_ctrl", &text), 0);
  EXPECT_STREQ(text, "7001");
  av_free(text);
}

TEST_F(CoreOptions, OutOfRangeAndUnknownOptionsAreRefusedButReportZero) {
  ASSERT_EQ(zv_setoptInt("live_check_timer", 5), 0);
  EXPECT_EQ(zv_setoption("live_check_timer", "150"), 0);
  EXPECT_EQ(zv_getoption_int("live_check_timer", -1), 5);
  EXPECT_EQ(zv_setoptInt("port_ctrl", 70000), 0);
  EXPECT_EQ(zv_getoption_int("port_ctrl", -1), 6000);
  EXPECT_EQ(zv_setoption("no_such_option", "1"), 0);
  EXPECT_EQ(zv_getoption_int("no_such_option", -3), -3);
}

TEST(CoreOptionsWithoutContext, CallsFailAndTheDefaultComesBack) {
  zv_context* context = zv_init(nullptr);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(zv_deinit(context), 0);  // no current context any more
  char* text = nullptr;
  EXPECT_EQ(zv_setoption("user", "x"), -1);
  EXPECT_EQ(zv_setoptInt("auth", 1), -1);
  EXPECT_EQ(zv_getoption("user", &text), -1);
  EXPECT_EQ(zv_getoption_int("port_ctrl", 42), 42);
  EXPECT_EQ(zv_start("rtsp://127.0.0.1:8554/desktop", nullptr), -1);
  EXPECT_EQ(zv_deinit(nullptr), 0);
}
}  // namespace
