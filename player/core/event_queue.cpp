#include "player/core/event_queue.h"

#include <new>

namespace {
void Recycle(zv_event_queue* queue, zv_event_node* node) {
  node->next = queue->recycled;
  queue->recycled = node;
}

int PutLocked(zv_event_queue* queue, const zv_core_event& event) {
  if (queue->abort) return -1;
  zv_event_node* node = queue->recycled;
  if (node != nullptr) {
    queue->recycled = node->next;
    ++queue->recycle_uses;
  } else {
    node = new (std::nothrow) zv_event_node();
    if (node == nullptr) return -1;
    ++queue->allocated;
  }
  node->event = event;
  node->next = nullptr;
  if (queue->last != nullptr) {
    queue->last->next = node;
  } else {
    queue->first = node;
  }
  queue->last = node;
  ++queue->count;
  queue->cond.notify_one();
  return 0;
}
}  // namespace

zv_event_queue::~zv_event_queue() {
  for (zv_event_node* list : {first, recycled}) {
    while (list != nullptr) {
      zv_event_node* next = list->next;
      delete list;
      list = next;
    }
  }
}

void event_queue_reset(zv_event_queue* queue) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  while (zv_event_node* node = queue->first) {
    queue->first = node->next;
    Recycle(queue, node);
  }
  queue->last = nullptr;
  queue->count = 0;
  queue->abort = 1;
}

void event_queue_start(zv_event_queue* queue) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  queue->abort = 0;
  PutLocked(queue, zv_core_event{ZV_CORE_EVENT_START, 0, 0});
}

int event_queue_put(zv_event_queue* queue, const zv_core_event& event) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  return PutLocked(queue, event);
}

int event_queue_get(zv_event_queue* queue, zv_core_event* event) {
  std::unique_lock<std::mutex> lock(queue->mutex);
  queue->cond.wait(lock, [queue] { return queue->abort || queue->first != nullptr; });
  if (queue->abort) return -1;
  zv_event_node* node = queue->first;
  queue->first = node->next;
  if (queue->first == nullptr) queue->last = nullptr;
  --queue->count;
  *event = node->event;
  Recycle(queue, node);
  return 1;
}

int event_queue_post_exit(zv_event_queue* queue) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  if (!queue->abort) {
    zv_event_node** link = &queue->first;
    zv_event_node* previous = nullptr;
    while (zv_event_node* node = *link) {
      if (node->event.type == ZV_CORE_EVENT_EXIT) {
        *link = node->next;
        --queue->count;
        Recycle(queue, node);
      } else {
        previous = node;
        link = &node->next;
      }
    }
    queue->last = previous;
  }
  return PutLocked(queue, zv_core_event{ZV_CORE_EVENT_EXIT, 0, 0});
}
