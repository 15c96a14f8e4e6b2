/*
 * Guards a packet list with one mutex and condition variable. put moves a packet's reference into
 * a newly allocated packet and appends it. Each get variant pops from the front and frees packets
 * its keep rule rejects until one passes or the list is empty. Blocking gets wait in 50 ms slices,
 * and deinit frees everything and wakes every waiter so it returns -1.
 */
#include "player/core/packet_queue.h"

#include <chrono>

extern "C" {
#include <libavcodec/packet.h>
}

namespace {
constexpr auto kGetWait = std::chrono::milliseconds(50);

// Runs with the queue's mutex held; each packet is freed with its data and both counters go back
// to zero.
void Clear(PacketQueue* queue) {
  for (AVPacket* packet : queue->list) av_packet_free(&packet);
  queue->list.clear();
  queue->nb_packets = 0;
  queue->size = 0;
}

// keep(packetPts, newestPts) says whether a packet is handed out or dropped.
template <typename Keep>
int Get(PacketQueue* queue, AVPacket* out, int block, int timeoutResult, Keep keep) {
  if (queue == nullptr || out == nullptr) return -1;
  std::unique_lock<std::mutex> lock(queue->mutex);
  for (;;) {
    if (!queue->initialised) {
      core_log("packet queue not initialized\n");
      return -1;
    }
    if (queue->list.empty()) {
      if (!block) return 0;
      auto deadline = std::chrono::steady_clock::now() + kGetWait;
      // A notify, or a time-out that finds a packet after all, goes back round with a fresh 50 ms
      // deadline; only a time-out with the list still empty ends the get.
      if (queue->cond.wait_until(lock, deadline) == std::cv_status::timeout && queue->list.empty()) {
        return queue->initialised ? timeoutResult : -1;
      }
      continue;
    }
    // Read before the pop, so a lone packet is compared with itself. pts values are cut to 32 bits
    // and compared by unsigned difference, so a wrapped counter still gives small distances:
    // newest 10 and stamp -20 give 30.
    const int32_t newest = static_cast<int32_t>(queue->list.back()->pts);
    AVPacket* packet = queue->list.front();
    queue->list.pop_front();
    --queue->nb_packets;
    queue->size -= packet->size;
    const int32_t stamp = static_cast<int32_t>(packet->pts);
    if (keep(stamp, newest)) {
      av_packet_move_ref(out, packet);
      av_packet_free(&packet);
      return 1;
    }
    // A rejected packet is freed and the loop takes the next one, so one get can discard several
    // stale packets.
    av_packet_free(&packet);
  }
}
}  // namespace

void packet_queue_init(PacketQueue* queue) {
  if (queue == nullptr) return;
  std::lock_guard<std::mutex> lock(queue->mutex);
  if (queue->initialised) {
    core_log("packet queue already initialized\n");
    return;
  }
  Clear(queue);
  queue->initialised = 1;
}

int packet_queue_put(PacketQueue* queue, AVPacket* packet) {
  if (queue == nullptr || packet == nullptr) return -1;
  AVPacket* copy = av_packet_alloc();
  // Done before locking, so any copying of the data does not hold the mutex.
  if (copy == nullptr || av_packet_make_refcounted(packet) < 0) {
    av_packet_free(&copy);
    core_log("packet queue put failed\n");
    return -1;
  }
  av_packet_move_ref(copy, packet);
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (!queue->initialised) {
      av_packet_free(&copy);
      core_log("packet queue not initialized\n");
      return -1;
    }
    queue->list.push_back(copy);
    ++queue->nb_packets;
    queue->size += copy->size;
  }
  // Outside the lock; one waiting getter is enough for one packet.
  queue->cond.notify_one();
  return 0;
}

int packet_queue_get_by_self(PacketQueue* queue, AVPacket* out, int block, int window) {
  // Newest 0 keeps every packet. Example: window 500 and newest 1000; stamp 600 (difference 400)
  // is handed out, stamp 400 (difference 600) is dropped.
  return Get(queue, out, block, -2, [window](int32_t stamp, int32_t newest) {
    return newest == 0 || static_cast<int32_t>(static_cast<uint32_t>(newest) - static_cast<uint32_t>(stamp)) < window;
  });
}

int packet_queue_get_by_pts(PacketQueue* queue, AVPacket* out, int block, int reference, int window) {
  return Get(queue, out, block, -1, [reference, window](int32_t stamp, int32_t) {
    return reference == 0 ||
           static_cast<int32_t>(static_cast<uint32_t>(reference) - static_cast<uint32_t>(stamp)) < window;
  });
}

int packet_queue_get(PacketQueue* queue, AVPacket* out, int block) {
  // Reference 0 keeps every packet, so this is a plain FIFO get whose time-out gives -1.
  return packet_queue_get_by_pts(queue, out, block, 0, 0);
}

void packet_queue_deinit(PacketQueue* queue) {
  if (queue == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (!queue->initialised) return;
    queue->initialised = 0;
    Clear(queue);
  }
  queue->cond.notify_all();
}
