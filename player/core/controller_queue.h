// The controller channel's ring of 372 units of 88 bytes: a 16-bit length in host order and up
// to 84 message bytes. One unit always stays free, so at most 371 messages wait.
#pragma once
#include <stdint.h>

#include <mutex>

constexpr int kControllerUnitSize = 88;
constexpr int kControllerUnits = 372;
constexpr int kControllerQueueSize = kControllerUnitSize * kControllerUnits;  // 32736
constexpr int kControllerMaxMessage = kControllerUnitSize - 4;                 // 84

struct ControllerQueue {
  std::mutex mutex;
  uint8_t* buffer = nullptr;
  int32_t unit_size = 0;
  int32_t size = 0;  // 0 while released
  int32_t write_offset = 0;
  int32_t read_offset = 0;
};

struct ControllerUnit {
  int32_t offset;  // of the unit in the ring; -1 for none
  uint16_t length;
  uint8_t bytes[kControllerMaxMessage];
};

int controller_queue_init(ControllerQueue* queue);
void controller_queue_release(ControllerQueue* queue);
void controller_queue_clear(ControllerQueue* queue);
// The bytes queued: `length`, or 0 when the message is too long or the ring is full.
int controller_queue_put(ControllerQueue* queue, const void* message, int length);
// Copies the oldest unit out; false when the ring is empty (or released).
bool controller_queue_peek(ControllerQueue* queue, ControllerUnit* unit);
// Frees the oldest unit after it was sent.
void controller_queue_release_unit(ControllerQueue* queue, const ControllerUnit* unit);
bool controller_queue_empty(ControllerQueue* queue);
