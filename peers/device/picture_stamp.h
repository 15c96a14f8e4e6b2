// The picture number that the device peer can draw into its pictures (--stamp-pictures), so that
// a benchmark reading the screen knows which picture it sees: a band along the top, one
// twentieth of the picture high, of 16 cells of equal width, each black (bit 0) or white
// (bit 1), most significant bit first. The first 12 bits are the number modulo 4096, the last 4
// a check of them, so that a cell misread (something drawn over the band) is not taken for
// another number. Header-only: the peer draws it, benchmarks read it.
#pragma once
#include <cstdint>

namespace stamp {

constexpr int kCells = 16;
constexpr int kBandDivisor = 20;  // band height = picture height / kBandDivisor
constexpr uint32_t kNumbers = 4096;

inline uint32_t Check(uint32_t number) { return (number ^ (number >> 4) ^ (number >> 8)) & 0xF; }

// The 16 cell bits of picture n, most significant first.
inline uint32_t Bits(int64_t n) {
  const uint32_t number = static_cast<uint32_t>(n) % kNumbers;
  return (number << 4) | Check(number);
}

// The number of a band read off the screen, -1 when the check does not hold.
inline int Decode(uint32_t bits) {
  const uint32_t number = (bits >> 4) & (kNumbers - 1);
  return Check(number) == (bits & 0xF) ? static_cast<int>(number) : -1;
}

}  // namespace stamp
