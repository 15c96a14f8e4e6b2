// The process-wide state of the streaming core, its mutex and the hooks through which its modules
// reach the current context and the host.
#pragma once
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "player/core/dpipe.h"
#include "player/core/event_queue.h"
#include "player/core/zv_types.h"

struct zv_core_state {
  int32_t started = 0;                   // under zv_core_mutex
  std::atomic<int32_t> state{ZV_STATE_IDLE};
  std::thread main_thread;
  zv_event_queue queue;
  std::atomic<zv_context*> context{nullptr};
  std::mutex video_lock[2];              // serialise a channel's pipe creation with its first use
  std::atomic<dpipe*> video_pipe[2] = {};
  // Guards the option fields of the current context: the host may set an option (and so free a
  // text) while a session's thread reads it. Readers copy texts out with core_option_text.
  std::mutex options_lock;
};

// Guards the current context pointer, the started flag, the player state and the module pointers;
// a host that calls a module's operations itself holds it for the whole call.
extern std::mutex zv_core_mutex;

zv_core_state* core_state();
zv_context* core_current_context();

// A copy of a text option of the current context ("user", "pass", "playarg"), taken under the
// options lock; false, *out empty, when there is no context or the option is unset.
bool core_option_text(char* zv_context::*field, std::string* out);

// The installed modules (NULL while no session runs); only under zv_core_mutex.
zv_module* core_controller_module();
zv_module* core_rtsp_module();

// The RTSP module record that the core main thread installs at every session start, in place of
// the RTSP client module's own (tests give theirs). NULL restores the RTSP client module.
void core_set_rtsp_module_template(const zv_module* record);

// Calls the host callback of the current context (outside any core lock); 0 without one.
int core_raise_event(int event, const void* data, int size);
// Raises a status event {state, detail} (ZV_EVENT_CTRL_STATUS or ZV_EVENT_RTSP_STATUS).
void raise_status_event(zv_module* module, int event, int state, int detail);
