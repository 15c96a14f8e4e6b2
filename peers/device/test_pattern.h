// The moving picture the device shows: colour bars sliding sideways and a white square
// travelling down, so every picture differs from the one before.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AVFrame;

// Draws picture n into a YUV 4:2:0 (AV_PIX_FMT_YUV420P) frame.
void DrawTestPattern(AVFrame* frame, int64_t n);
// The PNG bytes of picture n at width x height.
bool EncodePatternPng(int width, int height, int64_t n, std::vector<uint8_t>* png,
                      std::string* error);
