// The command media module: payloads of the device's "zvcmd" subsession become
// ZV_EVENT_COMMAND events for the host.
#pragma once
#include <stdint.h>

#include "player/core/zv_types.h"

// Fills the module's operations (init and deinit do nothing).
void command_module_fill(zv_module* module);

// For ZV_IOCTL_MEDIA_DATA with a ZvMediaFrame of the right size: raises ZV_EVENT_COMMAND when the
// payload has the command form. Always 0.
int command_module_ioctl(int cmd, void* data, int len);

// The command form: byte 0 = 0x00, byte 1 = 0x10, bytes 4-6 = "CMD", byte 7 and byte 8 the two
// values. 1 with the values in *out, else 0 (also for a payload shorter than 9 bytes).
int command_payload_parse(const uint8_t* payload, int size, ZvCommandEvent* out);
