// The RTSP module record that the core installs unless another was given
// (core_set_rtsp_module_template): the RTSP client module of rtsp_module.h.
#pragma once
#include "player/core/zv_types.h"

void rtsp_module_fill_idle(zv_module* module);
