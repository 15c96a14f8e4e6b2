// The audio output thread: plays the blocks of the audio pipe through the PCM output with two
// alternating buffers, keeping the device at most two blocks ahead.
#pragma once
#include <atomic>

struct dpipe;

// Size of one PCM block of the audio pipe.
constexpr int kAudioBlockSize = 10240;

// Runs until `stop` is set or the pipe is woken. Without a usable device the blocks are taken and
// given back unplayed.
void AudioOutputThread(dpipe* pipe, const std::atomic<int>* stop, int channels, int samplerate);
