// The core main thread's queue of core events; nodes are recycled, never freed while the process
// runs.
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <mutex>

enum {
  ZV_CORE_EVENT_START = 0,
  ZV_CORE_EVENT_EXIT = 1,
  ZV_CORE_EVENT_PAUSE = 2,
  ZV_CORE_EVENT_RESUME = 3,
};

struct zv_core_event {
  int32_t type;
  int32_t a;
  int32_t b;
};

struct zv_event_node {
  zv_core_event event;
  zv_event_node* next;
};

struct zv_event_queue {
  zv_event_node* first = nullptr;
  zv_event_node* last = nullptr;
  int32_t count = 0;
  int32_t abort = 1;
  std::mutex mutex;
  std::condition_variable cond;
  zv_event_node* recycled = nullptr;
  int32_t recycle_uses = 0;
  int32_t allocated = 0;

  zv_event_queue() = default;
  zv_event_queue(const zv_event_queue&) = delete;
  zv_event_queue& operator=(const zv_event_queue&) = delete;
  // The core's own queue lives as long as the process; a queue that ends frees its nodes.
  ~zv_event_queue();
};

// Empties the queue (nodes to the recycled list) and sets the abort flag.
void event_queue_reset(zv_event_queue* queue);
// Clears the abort flag and posts ZV_CORE_EVENT_START.
void event_queue_start(zv_event_queue* queue);
// -1 when the abort flag is set or no node can be had, else 0.
int event_queue_put(zv_event_queue* queue, const zv_core_event& event);
// Waits for the oldest event: 1 with it, -1 when the abort flag is set.
int event_queue_get(zv_event_queue* queue, zv_core_event* event);
// Removes pending ZV_CORE_EVENT_EXIT events (unless aborted) and posts one.
int event_queue_post_exit(zv_event_queue* queue);
