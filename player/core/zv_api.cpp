/*
 * Implements the exported API on top of one core state for the whole process. zv_init makes an
 * option record with defaults and makes it the current context; the option calls read and write
 * that record under options_lock. zv_start copies the url and route list into a new main thread.
 * That thread installs the RTSP and controller module records, starts both, serves the event queue
 * until an exit event, and then stops the controller and the RTSP module. zv_stop posts that exit,
 * joins the thread and clears the module pointers; after that, zv_sendEvent, zv_setClarity,
 * zv_reconnect and zv_shutdown do nothing.
 */
#include "player/core/zv_api.h"

#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "platform/net/socket.h"
#include "platform/sys/tick.h"
#include "player/core/controller.h"
#include "player/core/core_log.h"
#include "player/core/core_options.h"
#include "player/core/core_state.h"
#include "player/core/core_thread.h"
#include "player/core/rtsp_module_record.h"
#include "player/core/session_url.h"

// Guards the module pointers, the RTSP template and the start bookkeeping (context, started,
// state) of the core state.
std::mutex zv_core_mutex;

namespace {
zv_core_state& State() {
  // Never destroyed: a session may still run when the process ends.
  static zv_core_state* state = new zv_core_state();
  return *state;
}

// Serialises zv_stop calls, which wait for the main thread without holding zv_core_mutex.
std::mutex g_stopMutex;

zv_module g_rtspRecord;
zv_module g_controllerRecord;
zv_module* g_rtspModule = nullptr;        // under zv_core_mutex
zv_module* g_controllerModule = nullptr;  // under zv_core_mutex
bool g_haveRtspTemplate = false;          // under zv_core_mutex
zv_module g_rtspTemplate;                 // under zv_core_mutex

// Locking can throw std::system_error. Here it becomes false, so the C entry points return an
// error instead of throwing.
bool LockCore(std::unique_lock<std::mutex>& lock) {
  try {
    lock = std::unique_lock<std::mutex>(zv_core_mutex);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Holds owned copies of zv_start's arguments, moved into the thread, so the caller's string and
// vector may go away once zv_start returns.
struct MainThreadArg {
  bool hasUrl;
  std::string url;
  bool hasRoutes;
  std::vector<sockaddr_in> routes;
};

// Builds fresh records for each session. The RTSP record comes from the template set by
// core_set_rtsp_module_template, or from the idle fill when none was set. Word 1 of both records
// points at the core state. The pointers are set last, under the lock, so the forwarders only ever
// see filled records.
void InstallModules(zv_core_state* state) {
  std::lock_guard<std::mutex> lock(zv_core_mutex);
  g_rtspRecord = zv_module{};
  if (g_haveRtspTemplate) {
    g_rtspRecord = g_rtspTemplate;
  } else {
    rtsp_module_fill_idle(&g_rtspRecord);
  }
  g_rtspRecord.data[1] = state;
  g_controllerRecord = zv_module{};
  controller_fill_module(&g_controllerRecord);
  g_controllerRecord.data[1] = state;
  g_rtspModule = &g_rtspRecord;
  g_controllerModule = &g_controllerRecord;
}

void MainThread(MainThreadArg arg) {
  zv_core_state* state = &State();
  InstallModules(state);
  // Other schemes are handed to the RTSP module unparsed.
  if (arg.hasUrl) ParseSessionUrl(arg.url.c_str());
  // The controller gets a pointer to this thread's own copy of the routes, which lives until
  // MainThread returns.
  if (g_rtspRecord.start) g_rtspRecord.start(arg.hasUrl ? const_cast<char*>(arg.url.c_str()) : nullptr);
  if (g_controllerRecord.start) g_controllerRecord.start(arg.hasRoutes ? &arg.routes : nullptr);

  zv_core_event event;
  // The loop ends when the queue returns anything but 1 or when an exit event arrives. Pause and
  // resume only change the state; other event types pass without effect.
  while (event_queue_get(&state->queue, &event) == 1) {
    if (event.type == ZV_CORE_EVENT_EXIT) {
      core_log("exit player loop\n");
      break;
    }
    if (event.type == ZV_CORE_EVENT_PAUSE) {
      core_log("player pause");
      state->state = ZV_STATE_PAUSED;
    } else if (event.type == ZV_CORE_EVENT_RESUME) {
      core_log("player resume");
      state->state = ZV_STATE_RESUMED;
    }
  }
  // The controller is stopped before RTSP, the reverse of the order of start.
  if (g_controllerRecord.stop) g_controllerRecord.stop(nullptr);
  if (g_rtspRecord.stop) g_rtspRecord.stop(nullptr);
}
}  // namespace

zv_core_state* core_state() { return &State(); }

zv_context* core_current_context() { return State().context.load(); }

// The field named by the member pointer is copied under options_lock, so zv_setoption cannot
// change it during the copy. Returns false, with out empty, when there is no context or the field
// is null.
bool core_option_text(char* zv_context::*field, std::string* out) {
  out->clear();
  zv_core_state& state = State();
  std::lock_guard<std::mutex> lock(state.options_lock);
  zv_context* context = state.context.load();
  if (context == nullptr || context->*field == nullptr) return false;
  *out = context->*field;
  return true;
}

zv_module* core_controller_module() { return g_controllerModule; }

zv_module* core_rtsp_module() { return g_rtspModule; }

// A null record clears the template, so the next session falls back to the idle fill.
void core_set_rtsp_module_template(const zv_module* record) {
  std::lock_guard<std::mutex> lock(zv_core_mutex);
  g_haveRtspTemplate = record != nullptr;
  if (record != nullptr) g_rtspTemplate = *record;
}

// Returns 0 when there is no context or no callback, otherwise whatever the callback returns.
int core_raise_event(int event, const void* data, int size) {
  zv_context* context = core_current_context();
  if (context == nullptr || context->callback == nullptr) return 0;
  return context->callback(event, data, size);
}

void raise_status_event(zv_module*, int event, int state, int detail) {
  ZvStatusEvent status{state, detail};
  core_raise_event(event, &status, static_cast<int>(sizeof status));
}

zv_context* zv_init(zv_event_callback callback) {
  // The record is zero-filled so every text option starts null. options_class must be set before
  // av_opt_set_defaults, which finds the option table through it.
  zv_context* context = static_cast<zv_context*>(av_mallocz(sizeof(zv_context)));
  if (context == nullptr) return nullptr;
  context->options_class = core_options_class();
  context->callback = callback;
  av_opt_set_defaults(context);
  std::unique_lock<std::mutex> lock;
  if (!LockCore(lock)) {
    av_opt_free(context);
    av_free(context);
    return nullptr;
  }
  zv_core_state& state = State();
  // The new record becomes current, and started is cleared so that a new zv_start is accepted.
  state.context = context;
  state.started = 0;
  avformat_network_init();
  return context;
}

int zv_deinit(zv_context* context) {
  if (context == nullptr) return 0;
  {
    std::lock_guard<std::mutex> lock(zv_core_mutex);
    zv_core_state& state = State();
    // A record that is not current is freed at once. The current one is freed only when no session
    // runs, and it is detached first so core_current_context stops returning it.
    if (state.context.load() == context) {
      if (state.state != ZV_STATE_IDLE) {
        core_log("zv_deinit: the session still runs, its context is kept\n");
        return -1;
      }
      state.context = nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(State().options_lock);
    av_opt_free(context);
  }
  av_free(context);
  return 0;
}

int zv_setoption(const char* name, const char* value) {
  zv_context* context = core_current_context();
  if (context == nullptr || name == nullptr) return -1;
  std::lock_guard<std::mutex> lock(State().options_lock);
  av_opt_set(context, name, value, 0);
  return 0;
}

int zv_setoptInt(const char* name, int value) {
  zv_context* context = core_current_context();
  if (context == nullptr || name == nullptr) return -1;
  std::lock_guard<std::mutex> lock(State().options_lock);
  av_opt_set_int(context, name, value, 0);
  return 0;
}

int zv_getoption(const char* name, char** out) {
  zv_context* context = core_current_context();
  if (context == nullptr || name == nullptr || out == nullptr) return -1;
  uint8_t* text = nullptr;
  std::lock_guard<std::mutex> lock(State().options_lock);
  // A failed lookup still returns 0 but leaves *out null, so callers must test the text rather
  // than the result.
  if (av_opt_get(context, name, 0, &text) < 0) text = nullptr;
  *out = reinterpret_cast<char*>(text);
  return 0;
}

int zv_getoption_int(const char* name, int default_value) {
  zv_context* context = core_current_context();
  if (context == nullptr || name == nullptr) return default_value;
  int64_t value = 0;
  std::lock_guard<std::mutex> lock(State().options_lock);
  // An unknown option yields the default; the 64-bit value is narrowed to int.
  if (av_opt_get_int(context, name, 0, &value) < 0) return default_value;
  return static_cast<int>(value);
}

int zv_start(const char* url, void** routes) {
  if (core_current_context() == nullptr) return -1;
  std::unique_lock<std::mutex> lock;
  if (!LockCore(lock)) return -1;
  zv_core_state& state = State();
  // One session at a time: a session that still runs is never replaced.
  if (state.started == 1 || state.state != ZV_STATE_IDLE || state.main_thread.joinable()) return 1;

  // The queue is made ready before the thread that reads it is created, and it is reset again if
  // creation fails.
  event_queue_reset(&state.queue);
  event_queue_start(&state.queue);

  MainThreadArg arg;
  arg.hasUrl = url != nullptr;
  if (url != nullptr) arg.url = url;
  // routes points to the caller's pointer variable. The vector it names is copied, so it need not
  // outlive the call.
  const auto* list = routes != nullptr ? static_cast<const std::vector<sockaddr_in>*>(*routes) : nullptr;
  arg.hasRoutes = list != nullptr;
  if (list != nullptr) arg.routes = *list;
  if (!core_start_thread(state.main_thread, [arg = std::move(arg)]() mutable { MainThread(std::move(arg)); })) {
    core_log("cannot create main thread\n");
    event_queue_reset(&state.queue);
    return -1;
  }
  // state and started change only once the thread exists, still under zv_core_mutex.
  state.state = ZV_STATE_RUNNING;
  state.started = 1;
  return 0;
}

int zv_stop(void) {
  // On the core's own threads the stop would wait for itself.
  if (core_on_core_thread()) {
    core_log("zv_stop: refused on a thread of the core\n");
    return -1;
  }
  std::lock_guard<std::mutex> stopLock(g_stopMutex);
  zv_core_state& state = State();
  if (state.state == ZV_STATE_IDLE) return 0;
  core_log("stop ready");
  event_queue_post_exit(&state.queue);
  if (state.main_thread.joinable()) state.main_thread.join();
  // zv_core_mutex is taken only after the join, so forwarders called while the session ends still
  // reach the modules.
  std::lock_guard<std::mutex> lock(zv_core_mutex);
  state.state = ZV_STATE_IDLE;
  // With these pointers null, zv_sendEvent returns -1 and the other forwarders return without
  // calling a module.
  g_rtspModule = nullptr;
  g_controllerModule = nullptr;
  return 0;
}

int zv_sendEvent(const void* msg, int len) {
  std::lock_guard<std::mutex> lock(zv_core_mutex);
  if (g_controllerModule == nullptr || g_controllerModule->ioctl == nullptr) return -1;
  return g_controllerModule->ioctl(ZV_IOCTL_CTRL_SENDMSG, const_cast<void*>(msg), len);
}

uint32_t zv_tick(void) { return GetTickCount(); }

int zv_setClarity(int level) {
  std::lock_guard<std::mutex> lock(zv_core_mutex);
  // Both modules must be installed, and only an ioctl result of exactly 1 counts as success.
  if (g_rtspModule == nullptr || g_controllerModule == nullptr || g_rtspModule->ioctl == nullptr) return 0;
  return g_rtspModule->ioctl(ZV_IOCTL_RTSP_SETCLARITY, nullptr, level) == 1 ? 1 : 0;
}

int zv_reconnect(void) {
  std::lock_guard<std::mutex> lock(zv_core_mutex);
  if (g_rtspModule != nullptr && g_controllerModule != nullptr && g_rtspModule->ioctl != nullptr) {
    g_rtspModule->ioctl(ZV_IOCTL_RTSP_RECONNECT, nullptr, 0);
  }
  return 0;
}

int zv_shutdown(void) {
  std::lock_guard<std::mutex> lock(zv_core_mutex);
  if (g_rtspModule != nullptr && g_controllerModule != nullptr && g_rtspModule->ioctl != nullptr) {
    g_rtspModule->ioctl(ZV_IOCTL_RTSP_SHUTDOWN, nullptr, 0);
  }
  return 0;
}
