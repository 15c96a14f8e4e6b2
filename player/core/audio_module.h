// The audio media module (core side): announces the process-wide audio packet queue to the host
// with ZV_EVENT_AUDIO_OPEN when the AAC subsession is configured, then puts every received AAC
// frame (ADTS header included) into it, stamped with its arrival tick in milliseconds.
#pragma once
#include "player/core/zv_types.h"

struct PacketQueue;

// Fills the module's operations: init clears the audio-open flag; deinit raises
// ZV_EVENT_AUDIO_CLOSE and then destroys the queue's content; ioctl 0 opens, ioctl 1 queues.
void audio_module_fill(zv_module* module);

int audio_module_init(void* arg);
int audio_module_deinit(void* arg);
// ZV_IOCTL_MEDIA_INIT (ZvMediaConfig with a codec name): 0 when the host accepted the audio,
// else -1. ZV_IOCTL_MEDIA_DATA (ZvMediaFrame): queues the frame while the audio is open; 0.
int audio_module_ioctl(int cmd, void* data, int len);

// The process-wide audio packet queue.
PacketQueue* audio_module_queue();
// 1 between an accepted open and the next init or deinit.
int audio_module_is_open();
