/*
 * Helpers that turn interleaved little-endian 16-bit PCM into one channel's sample values, measure
 * a signal's power at one frequency with the Goertzel recurrence, and count samples above a
 * magnitude.
 */
#include "tests/player/audio/pcm_analysis.h"

#include <cmath>

std::vector<double> ChannelSamples(const std::vector<uint8_t>& pcm, int channels, int channel) {
  std::vector<double> samples;
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  // Starts at the channel's byte offset and steps one whole frame; a trailing odd byte is ignored.
  // Bytes 0x18, 0xFC read as -1000.
  for (size_t at = static_cast<size_t>(channel) * 2; at + 1 < pcm.size(); at += frameBytes) {
    samples.push_back(static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8)));
  }
  return samples;
}

double GoertzelPower(const std::vector<double>& samples, int samplerate, double frequency) {
  const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / samplerate);
  double previous = 0.0;
  double beforePrevious = 0.0;
  for (double sample : samples) {
    const double current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

size_t LoudSamples(const std::vector<double>& samples, double threshold) {
  size_t count = 0;
  for (double sample : samples) {
    if (std::fabs(sample) > threshold) ++count;
  }
  return count;
}
