// The player's audio decoder: answers the core's audio-open event by decoding the AAC packets of
// the event's queue into 16-bit PCM blocks ("audio_pipe") that an output thread plays through the
// PCM output; the audio-close event stops both threads before the core destroys the queue.
// One decoder per process.
#pragma once
#include <stdint.h>

#include "player/core/zv_types.h"

struct AVPacket;

// Opens the AAC decoder and starts the decode and output threads on the event's queue.
// 0, or -1 when the audio is refused (unusable format, codec other than AAC, a decoder already
// open, or a resource that cannot be had).
int AudioDecoderOpen(const ZvAudioOpenEvent& event);
// Stops both threads and frees the decoder; returns when neither thread touches the queue any
// more. 0.
int AudioDecoderClose();
// Decodes one packet into `output` as interleaved 16-bit PCM of the open event's channel count
// and rate, writing at most `room` bytes. The bytes written, or -1. The packet's data is released.
int DecodeAudioPacket(AVPacket* packet, uint8_t* output, int room);
