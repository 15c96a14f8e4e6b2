/*
 * Fills the idle RTSP record with the RTSP client module's operations.
 */
#include "player/core/rtsp_module_record.h"

#include "player/core/rtsp_module.h"

void rtsp_module_fill_idle(zv_module* module) { rtsp_module_fill(module); }
