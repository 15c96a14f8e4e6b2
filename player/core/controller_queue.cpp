/*
 * Implements the fixed ring of equal-size units that carries messages from controller_ioctl to the
 * sender thread. Every operation takes the queue's mutex. put writes at write_offset and advances
 * it; peek copies the unit at read_offset out without advancing, and release_unit advances
 * read_offset afterwards. A released ring (size 0 or no buffer) makes put, peek, clear and
 * release_unit do nothing and log.
 */
#include "player/core/controller_queue.h"

#include <cstdlib>
#include <cstring>

#include "player/core/core_log.h"

namespace {
bool Released(const ControllerQueue* queue) {
  if (queue->size == 0 || queue->buffer == nullptr) {
    core_log("controller queue: buffer released.\n");
    return true;
  }
  return false;
}

int32_t Next(const ControllerQueue* queue, int32_t offset) {
  offset += queue->unit_size;
  // Wraps to 0 at the end: with 372 units of 88 bytes, the offset after 32648 is 0.
  return offset >= queue->size ? 0 : offset;
}
}  // namespace

int controller_queue_init(ControllerQueue* queue) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  // Freeing the old buffer first lets init run again, with or without an earlier release.
  free(queue->buffer);
  queue->buffer = static_cast<uint8_t*>(calloc(1, kControllerQueueSize));
  if (queue->buffer == nullptr) {
    queue->size = 0;
    return -1;
  }
  queue->unit_size = kControllerUnitSize;
  queue->size = kControllerQueueSize;
  queue->write_offset = 0;
  queue->read_offset = 0;
  core_log("controller queue: initialized size=%d (%d units)\n", kControllerQueueSize, kControllerUnits);
  return 0;
}

void controller_queue_release(ControllerQueue* queue) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  free(queue->buffer);
  queue->buffer = nullptr;
  queue->size = 0;
  queue->write_offset = 0;
  queue->read_offset = 0;
}

void controller_queue_clear(ControllerQueue* queue) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  if (Released(queue)) return;
  queue->write_offset = 0;
  queue->read_offset = 0;
}

int controller_queue_put(ControllerQueue* queue, const void* message, int length) {
  if (length < 0 || length + 4 > kControllerUnitSize) {
    core_log("controller queue: msg size exceeded (%d > %d).\n", length + 4, kControllerUnitSize);
    return 0;
  }
  std::lock_guard<std::mutex> lock(queue->mutex);
  if (Released(queue)) return 0;
  int32_t next = Next(queue, queue->write_offset);
  // The ring counts as full when advancing would meet read_offset, so one unit always stays empty
  // and equal offsets mean empty.
  if (next == queue->read_offset) return 0;
  uint8_t* unit = queue->buffer + queue->write_offset;
  uint16_t len16 = static_cast<uint16_t>(length);
  // The length goes into the first two bytes in host order; bytes 2-3 are not written, and the
  // message starts at byte 4.
  memcpy(unit, &len16, sizeof len16);
  if (length > 0) memcpy(unit + 4, message, static_cast<size_t>(length));
  queue->write_offset = next;
  return length;
}

bool controller_queue_peek(ControllerQueue* queue, ControllerUnit* out) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  if (Released(queue)) return false;
  if (queue->read_offset == queue->write_offset) return false;
  const uint8_t* unit = queue->buffer + queue->read_offset;
  out->offset = queue->read_offset;
  memcpy(&out->length, unit, sizeof out->length);
  // The cap keeps the copy inside the 84-byte bytes array.
  if (out->length > kControllerMaxMessage) out->length = kControllerMaxMessage;
  memcpy(out->bytes, unit + 4, out->length);
  return true;
}

void controller_queue_release_unit(ControllerQueue* queue, const ControllerUnit* unit) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  if (Released(queue)) return;
  if (queue->read_offset == queue->write_offset) return;  // nothing to release
  // A mismatched unit is only logged; the oldest unit is freed anyway.
  if (unit == nullptr || unit->offset != queue->read_offset) {
    core_log("controller queue: WARNING - release an incorrect msg?\n");
  }
  queue->read_offset = Next(queue, queue->read_offset);
}

bool controller_queue_empty(ControllerQueue* queue) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  return queue->size == 0 || queue->read_offset == queue->write_offset;
}
