// The RTSP module record that the core installs while no RTSP client module is provided: its
// start does nothing and its ioctls change nothing.
#pragma once
#include "player/core/zv_types.h"

void rtsp_module_fill_idle(zv_module* module);
