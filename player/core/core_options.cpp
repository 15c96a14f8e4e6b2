#include "player/core/core_options.h"

#include <cstddef>

extern "C" {
#include <libavutil/opt.h>
}

#include "player/core/zv_types.h"

namespace {
constexpr int kFlags = AV_OPT_FLAG_DECODING_PARAM;

#define ZV_OFFSET(field) offsetof(zv_context, field)

const AVOption kOptions[] = {
    {"port_ctrl", "port_ctrl", ZV_OFFSET(port_ctrl), AV_OPT_TYPE_INT, {.i64 = 6000}, 0, 65535, kFlags, nullptr},
    {"user", "set user", ZV_OFFSET(user), AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, kFlags, nullptr},
    {"pass", "set pass", ZV_OFFSET(pass), AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, kFlags, nullptr},
    {"playarg", "set playarg", ZV_OFFSET(playarg), AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, kFlags, nullptr},
    {"auth", "set auth", ZV_OFFSET(auth), AV_OPT_TYPE_INT, {.i64 = 0}, 0, 1, kFlags, nullptr},
    {"maxshow", "maxshow", ZV_OFFSET(maxshow), AV_OPT_TYPE_INT, {.i64 = 0}, 0, 1, kFlags, nullptr},
    {"decode_video_hw", "decode_video_by_hardware", ZV_OFFSET(decode_video_hw), AV_OPT_TYPE_INT, {.i64 = 0}, 0, 1, kFlags, nullptr},
    {"rtsp_over_tcp", "rtsp_over_tcp", ZV_OFFSET(rtsp_over_tcp), AV_OPT_TYPE_INT, {.i64 = 0}, 0, 1, kFlags, nullptr},
    {"control_over_tcp", "control_over_tcp", ZV_OFFSET(control_over_tcp), AV_OPT_TYPE_INT, {.i64 = 0}, 0, 1, kFlags, nullptr},
    {"b_show_yuv", "b_show_yuv", ZV_OFFSET(b_show_yuv), AV_OPT_TYPE_INT, {.i64 = 0}, 0, 1, kFlags, nullptr},
    {"live_check_timer", "live_check_timer", ZV_OFFSET(live_check_timer), AV_OPT_TYPE_INT, {.i64 = 0}, 0, 100, kFlags, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};

#undef ZV_OFFSET

AVClass MakeClass() {
  AVClass c{};
  c.class_name = "zv_player_context";
  c.item_name = core_options_item_name;
  c.option = kOptions;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}

const AVClass kClass = MakeClass();
}  // namespace

const char* core_options_item_name(void*) { return "zv_opt_class"; }

const AVClass* core_options_class() { return &kClass; }
