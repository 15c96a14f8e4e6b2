#include "player/core/rtsp_module_record.h"

namespace {
int Nothing(void*) { return 0; }
int NoIoctl(int, void*, int) { return 0; }
}  // namespace

void rtsp_module_fill_idle(zv_module* module) {
  module->init = Nothing;
  module->deinit = Nothing;
  module->start = Nothing;
  module->stop = Nothing;
  module->ioctl = NoIoctl;
}
