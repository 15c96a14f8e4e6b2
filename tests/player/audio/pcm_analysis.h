// Measurements of interleaved signed 16-bit PCM for the tests.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

// The samples of one channel of little-endian interleaved 16-bit PCM.
std::vector<double> ChannelSamples(const std::vector<uint8_t>& pcm, int channels, int channel);
// Power of the signal at `frequency` (Goertzel).
double GoertzelPower(const std::vector<double>& samples, int samplerate, double frequency);
// Number of samples whose magnitude exceeds `threshold`.
size_t LoudSamples(const std::vector<double>& samples, double threshold);
