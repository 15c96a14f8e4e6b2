// The named options of zv_context as an FFmpeg option class.
#pragma once

struct AVClass;

const char* core_options_item_name(void* object);  // "zv_opt_class"
const AVClass* core_options_class();           // class "zv_player_context"
