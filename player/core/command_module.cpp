/*
 * Turns media frames whose payload has the fixed command form into command events for the host.
 * The module needs no setup, so init and deinit share one function that does nothing, and only
 * ioctl does work.
 */
#include "player/core/command_module.h"

#include "player/core/core_state.h"

namespace {
constexpr int kCommandPayloadSize = 9;

int Nothing(void*) { return 0; }
}  // namespace

int command_payload_parse(const uint8_t* payload, int size, ZvCommandEvent* out) {
  if (payload == nullptr || size < kCommandPayloadSize) return 0;
  if (payload[0] != 0x00 || payload[1] != 0x10) return 0;
  if (payload[4] != 'C' || payload[5] != 'M' || payload[6] != 'D') return 0;
  out->value1 = payload[7];
  out->value2 = payload[8];
  return 1;
}

int command_module_ioctl(int cmd, void* data, int len) {
  if (cmd != ZV_IOCTL_MEDIA_DATA || data == nullptr || len != static_cast<int>(sizeof(ZvMediaFrame))) return 0;
  const auto* frame = static_cast<const ZvMediaFrame*>(data);
  ZvCommandEvent command{};
  // A frame with NULL data or fewer than 9 bytes fails the parse, so no event is raised for it.
  if (command_payload_parse(frame->data, frame->size, &command)) {
    core_raise_event(ZV_EVENT_COMMAND, &command, static_cast<int>(sizeof command));
  }
  return 0;
}

void command_module_fill(zv_module* module) {
  module->init = Nothing;
  module->deinit = Nothing;
  module->start = nullptr;
  module->stop = nullptr;
  module->ioctl = command_module_ioctl;
}
