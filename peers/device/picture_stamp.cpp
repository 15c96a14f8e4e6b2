/*
 * Draws and reads the number stamp. Each bit is a pair of 16x16 luma blocks, the top one white for
 * a 1 and the bottom one its inverse, so reading compares the two blocks instead of trusting an
 * absolute level. Only the inner 8x8 of each block is averaged, and any pair that differs by 64 or
 * less makes the whole read fail.
 */
#include "peers/device/picture_stamp.h"

#include <cstring>

namespace {
constexpr uint8_t kWhite = 235, kBlack = 16;
// Average of a block's inner samples: the encoder may soften its edges.
int InnerMean(const uint8_t* luma, int linesize, int bx, int by) {
  int sum = 0;
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) sum += luma[(by * kStampBlock + y) * linesize + bx * kStampBlock + x];
  return sum / 64;
}
}  // namespace

void DrawPictureNumber(uint8_t* const planes[3], const int linesize[3], int width, int height, int64_t n) {
  // A picture smaller than 320x32 is left unchanged.
  if (width < kStampBits * kStampBlock || height < 2 * kStampBlock) return;
  for (int bit = 0; bit < kStampBits; ++bit) {
    const bool one = (n >> bit) & 1;
    for (int row = 0; row < 2; ++row) {
      // Row 0 is white for a 1 and row 1 is the opposite; e.g. bit value 1 gives white over black.
      const uint8_t value = (one != (row == 1)) ? kWhite : kBlack;
      for (int y = 0; y < kStampBlock; ++y)
        std::memset(planes[0] + (row * kStampBlock + y) * linesize[0] + bit * kStampBlock, value, kStampBlock);
    }
  }
  // Chroma is half width and half height, so 160 samples by 16 rows cover the 320x32 luma stamp;
  // 128 is the neutral value.
  for (int p = 1; p < 3; ++p)  // no colour
    for (int y = 0; y < kStampBlock; ++y)
      std::memset(planes[p] + y * linesize[p], 128, kStampBits * kStampBlock / 2);
}

int64_t ReadPictureNumber(const uint8_t* luma, int linesize, int width, int height) {
  if (width < kStampBits * kStampBlock || height < 2 * kStampBlock) return -1;
  int64_t n = 0;
  for (int bit = 0; bit < kStampBits; ++bit) {
    const int top = InnerMean(luma, linesize, bit, 0), bottom = InnerMean(luma, linesize, bit, 1);
    // More than 64 brighter on top is a 1, more than 64 brighter below is a 0, and anything in
    // between means no stamp.
    if (top - bottom > 64) n |= int64_t{1} << bit;
    else if (bottom - top <= 64) return -1;
  }
  return n;
}
