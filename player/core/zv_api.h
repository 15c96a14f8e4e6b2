// The exported functions of the streaming core (C linkage, default visibility).
#pragma once
#include <stdint.h>

#include "player/core/core_log.h"
#include "player/core/zv_types.h"

#ifdef __cplusplus
extern "C" {
#endif
// A new option record with the defaults, made the current context; NULL on failure.
ZV_EXPORT zv_context* zv_init(zv_event_callback callback);
// Frees the record and its option texts. A record still in use by a running session is not
// freed (-1); stop the session first.
ZV_EXPORT int zv_deinit(zv_context* context);
ZV_EXPORT int zv_setoption(const char* name, const char* value);
ZV_EXPORT int zv_setoptInt(const char* name, int value);
// The option as text allocated with av_malloc (free it with av_free).
ZV_EXPORT int zv_getoption(const char* name, char** out);
ZV_EXPORT int zv_getoption_int(const char* name, int default_value);
// Starts a session: -1 without a current context or when its thread cannot be created, 1 while
// a session was started since the last zv_init (or still runs), 0 when started. `routes` points to
// a variable holding a const std::vector<sockaddr_in>* route list (copied), or is NULL.
ZV_EXPORT int zv_start(const char* url, void** routes);
// Ends the session and returns after its threads have ended; -1 when called on a core thread
// (from inside the host callback), else 0.
ZV_EXPORT int zv_stop(void);
ZV_EXPORT int zv_sendEvent(const void* msg, int len);
ZV_EXPORT uint32_t zv_tick(void);
ZV_EXPORT int zv_setClarity(int level);
ZV_EXPORT int zv_reconnect(void);
ZV_EXPORT int zv_shutdown(void);
#ifdef __cplusplus
}  // extern "C"
#endif
