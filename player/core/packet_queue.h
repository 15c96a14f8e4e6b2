// An unbounded FIFO of compressed packets between two threads (the RTSP thread puts AAC packets
// in, the audio decoder takes them out). Exported with C linkage under these names.
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "player/core/core_log.h"

struct AVPacket;

struct PacketQueue {
  std::deque<AVPacket*> list;  // the queue owns these packets and their data
  uint32_t nb_packets = 0;
  int32_t size = 0;            // sum of the packets' sizes
  std::mutex mutex;
  std::condition_variable cond;
  int32_t initialised = 0;     // 1 between packet_queue_init and packet_queue_deinit
};

extern "C" {
// Makes the queue usable; a queue that is initialised already is left as it is.
ZV_EXPORT void packet_queue_init(PacketQueue* queue);
// Takes the packet's content into the queue (its data copied when it is not reference-counted);
// the caller's packet is left blank. -1 for a NULL or uninitialised queue or a failed copy.
ZV_EXPORT int packet_queue_put(PacketQueue* queue, AVPacket* packet);
// 1 with a packet, 0 when empty without block, -1 for a NULL or uninitialised queue, -2 after
// 50 ms without a packet. Drops packets whose pts trails the newest queued one by `window` or more.
ZV_EXPORT int packet_queue_get_by_self(PacketQueue* queue, AVPacket* out, int block, int window);
// As packet_queue_get_by_self, but a time-out gives -1, and a packet is dropped when `reference`
// is not 0 and `reference` minus its pts is `window` or more.
ZV_EXPORT int packet_queue_get_by_pts(PacketQueue* queue, AVPacket* out, int block, int reference,
                                      int window);
ZV_EXPORT int packet_queue_get(PacketQueue* queue, AVPacket* out, int block);
// Discards the queued packets; a waiting get returns -1.
ZV_EXPORT void packet_queue_deinit(PacketQueue* queue);
}
