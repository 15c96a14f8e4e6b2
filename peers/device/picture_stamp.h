// A picture's own number written into its pixels, so that whoever decodes the stream can say
// which picture it holds without relying on timestamps or order: kStampBits blocks of 16x16
// luma samples along the top left (white for a 1), and below them the same bits inverted.
#pragma once
#include <cstdint>

constexpr int kStampBits = 20;
constexpr int kStampBlock = 16;

// Writes n (modulo 2^kStampBits) into a YUV 4:2:0 picture at least kStampBits blocks wide and
// two high; a smaller picture is left as it is.
void DrawPictureNumber(uint8_t* const planes[3], const int linesize[3], int width, int height, int64_t n);
// The number in a decoded picture's luma plane; -1 when it carries none (too small, or a block
// pair that does not differ clearly).
int64_t ReadPictureNumber(const uint8_t* luma, int linesize, int width, int height);
