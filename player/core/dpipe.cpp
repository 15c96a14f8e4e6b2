#include "player/core/dpipe.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "player/core/core_log.h"

namespace {
std::mutex g_registryLock;
std::map<std::string, dpipe*>& Registry() {
  static std::map<std::string, dpipe*>* registry = new std::map<std::string, dpipe*>();
  return *registry;
}

void FreeBuffers(dpipe_buffer* list) {
  while (list != nullptr) {
    dpipe_buffer* next = list->next;
    free(list->block);
    delete list;
    list = next;
  }
}

dpipe_buffer* NewBuffer(int frameSize) {
  dpipe_buffer* buffer = new (std::nothrow) dpipe_buffer();
  if (buffer == nullptr) return nullptr;
  buffer->block = malloc(static_cast<size_t>(frameSize) + 16);
  if (buffer->block == nullptr) {
    delete buffer;
    return nullptr;
  }
  uintptr_t address = reinterpret_cast<uintptr_t>(buffer->block);
  buffer->offset = static_cast<int32_t>(16 - (address & 15));
  buffer->pointer = static_cast<char*>(buffer->block) + buffer->offset;
  return buffer;
}

dpipe_buffer* TakeOldestData(dpipe* pipe) {
  dpipe_buffer* buffer = pipe->data_head;
  if (buffer == nullptr) return nullptr;
  pipe->data_head = buffer->next;
  if (pipe->data_head == nullptr) pipe->data_tail = nullptr;
  buffer->next = nullptr;
  --pipe->data_count;
  return buffer;
}

dpipe_buffer* TakeFree(dpipe* pipe) {
  dpipe_buffer* buffer = pipe->free_list;
  if (buffer == nullptr) return nullptr;
  pipe->free_list = buffer->next;
  buffer->next = nullptr;
  --pipe->free_count;
  return buffer;
}

// The monotonic clock of MonotonicMs is CLOCK_MONOTONIC, which is steady_clock's clock too.
std::chrono::steady_clock::time_point ToTimePoint(const dpipe_deadline& deadline) {
  return std::chrono::steady_clock::time_point(std::chrono::seconds(deadline.tv_sec) +
                                               std::chrono::nanoseconds(deadline.tv_nsec));
}
}  // namespace

dpipe_deadline dpipe_deadline_after_ms(int ms) {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(now) + std::chrono::milliseconds(ms);
  dpipe_deadline deadline;
  deadline.tv_sec = at.count() / 1000000000;
  deadline.tv_nsec = at.count() % 1000000000;
  return deadline;
}

dpipe* dpipe_create(int channel, const char* name, int count, int frame_size) {
  if (channel < 0 || count < 1 || frame_size < 1 || name == nullptr) return nullptr;
  std::lock_guard<std::mutex> registryLock(g_registryLock);
  auto& registry = Registry();
  if (registry.count(name) != 0) return nullptr;
  dpipe* pipe = new (std::nothrow) dpipe();
  if (pipe == nullptr) return nullptr;
  pipe->channel = channel;
  pipe->name = strdup(name);
  bool ok = pipe->name != nullptr;
  for (int i = 0; ok && i < count; ++i) {
    dpipe_buffer* buffer = NewBuffer(frame_size);
    if (buffer == nullptr) {
      ok = false;
      break;
    }
    buffer->next = pipe->free_list;
    pipe->free_list = buffer;
    ++pipe->free_count;
  }
  if (ok) {
    try {
      registry[name] = pipe;
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) {
    FreeBuffers(pipe->free_list);
    free(pipe->name);
    delete pipe;
    return nullptr;
  }
  core_log("dpipe: '%s' initialized, %d frames, framesize = %d\n", name, count, frame_size);
  return pipe;
}

dpipe* dpipe_lookup(const char* name) {
  if (name == nullptr) return nullptr;
  std::lock_guard<std::mutex> registryLock(g_registryLock);
  auto& registry = Registry();
  auto it = registry.find(name);
  return it == registry.end() ? nullptr : it->second;
}

int dpipe_destroy(dpipe* pipe) {
  if (pipe == nullptr) return 0;
  {
    std::lock_guard<std::mutex> registryLock(g_registryLock);
    auto& registry = Registry();
    auto it = registry.find(pipe->name);
    if (it != registry.end() && it->second == pipe) registry.erase(it);
  }
  FreeBuffers(pipe->free_list);
  FreeBuffers(pipe->data_head);
  free(pipe->name);
  delete pipe;
  return 0;
}

bool dpipe_wake(dpipe* pipe) {
  if (pipe == nullptr) return false;
  std::lock_guard<std::mutex> lock(pipe->lock);
  pipe->wake_free = true;
  pipe->wake_data = true;
  pipe->free_available.notify_all();
  pipe->data_available.notify_all();
  return true;
}

dpipe_buffer* dpipe_load_free(dpipe* pipe, const dpipe_deadline* deadline) {
  if (pipe == nullptr) return nullptr;
  std::unique_lock<std::mutex> lock(pipe->lock);
  bool waitedWithDeadline = false;
  while (!pipe->wake_free) {
    if (dpipe_buffer* buffer = TakeFree(pipe)) return buffer;
    if (deadline == nullptr) {
      pipe->waiting_free = true;
      pipe->free_available.wait(lock);
      pipe->waiting_free = false;
      continue;
    }
    if (!waitedWithDeadline) {
      waitedWithDeadline = true;
      pipe->waiting_free = true;
      pipe->free_available.wait_until(lock, ToTimePoint(*deadline));
      pipe->waiting_free = false;
      continue;
    }
    // The consumer is slow: reuse the oldest picture's buffer instead of stalling the producer.
    return TakeOldestData(pipe);
  }
  pipe->wake_free = false;
  return nullptr;
}

dpipe_buffer* dpipe_try_load_free(dpipe* pipe) {
  if (pipe == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(pipe->lock);
  if (dpipe_buffer* buffer = TakeFree(pipe)) return buffer;
  return TakeOldestData(pipe);
}

void dpipe_put_free(dpipe* pipe, dpipe_buffer* buffer) {
  if (pipe == nullptr || buffer == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pipe->lock);
    buffer->next = pipe->free_list;
    pipe->free_list = buffer;
    ++pipe->free_count;
  }
  pipe->free_available.notify_one();
}

dpipe_buffer* dpipe_load_data(dpipe* pipe) {
  if (pipe == nullptr) return nullptr;
  std::unique_lock<std::mutex> lock(pipe->lock);
  while (!pipe->wake_data) {
    if (dpipe_buffer* buffer = TakeOldestData(pipe)) return buffer;
    pipe->waiting_data = true;
    pipe->data_available.wait(lock);
    pipe->waiting_data = false;
  }
  pipe->wake_data = false;
  return nullptr;
}

dpipe_buffer* dpipe_try_load_data(dpipe* pipe) {
  if (pipe == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(pipe->lock);
  return TakeOldestData(pipe);
}

void dpipe_store_data(dpipe* pipe, dpipe_buffer* buffer) {
  if (pipe == nullptr || buffer == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pipe->lock);
    buffer->next = nullptr;
    if (pipe->data_tail != nullptr) {
      pipe->data_tail->next = buffer;
    } else {
      pipe->data_head = buffer;
    }
    pipe->data_tail = buffer;
    ++pipe->data_count;
  }
  pipe->data_available.notify_one();
}
