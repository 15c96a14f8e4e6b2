// Frame pipes: named pools of fixed-size buffers that circulate between a free list and a data
// list, handing pictures and sound blocks from a producer thread to a consumer thread.
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <mutex>

struct dpipe_buffer {
  void* pointer;      // usable data, aligned to 16 bytes
  void* block;        // as allocated: frame size + 16 bytes
  int32_t offset;     // pointer - block, 1 to 16
  dpipe_buffer* next;
  uint32_t value;     // for the producer (the video path stores the tick of storing)
};

struct dpipe {
  int32_t channel;
  char* name;
  std::mutex lock;
  std::condition_variable free_available;
  std::condition_variable data_available;
  dpipe_buffer* free_list;
  dpipe_buffer* data_head;
  dpipe_buffer* data_tail;
  int32_t free_count;
  int32_t data_count;
  bool waiting_free;
  bool waiting_data;
  bool wake_free;
  bool wake_data;
};

// An absolute deadline on the process's monotonic clock (the clock of MonotonicMs).
struct dpipe_deadline {
  int64_t tv_sec;
  int64_t tv_nsec;
};

dpipe_deadline dpipe_deadline_after_ms(int ms);

dpipe* dpipe_create(int channel, const char* name, int count, int frame_size);
dpipe* dpipe_lookup(const char* name);
// Unregisters and frees the pipe; no thread may still wait on it and every buffer taken out must
// have come back.
int dpipe_destroy(dpipe* pipe);
// Ends the next (or the current) dpipe_load_free and dpipe_load_data with NULL. A wake that comes
// before the consumer waits is kept until a wait of that kind takes it.
bool dpipe_wake(dpipe* pipe);

dpipe_buffer* dpipe_load_free(dpipe* pipe, const dpipe_deadline* deadline);
dpipe_buffer* dpipe_try_load_free(dpipe* pipe);
void dpipe_put_free(dpipe* pipe, dpipe_buffer* buffer);
dpipe_buffer* dpipe_load_data(dpipe* pipe);
dpipe_buffer* dpipe_try_load_data(dpipe* pipe);
void dpipe_store_data(dpipe* pipe, dpipe_buffer* buffer);
