// Test material: a sine tone encoded with libavcodec's native AAC encoder, each frame behind a
// 7-byte ADTS header as the device's stream carries it.
#pragma once
#include <stdint.h>

#include <vector>

// One ADTS frame per encoder packet; empty when the encoder cannot be set up.
std::vector<std::vector<uint8_t>> EncodeToneAdts(int channels, int samplerate, double frequency, double seconds);

// Samples per AAC frame.
constexpr int kAacFrameSamples = 1024;
