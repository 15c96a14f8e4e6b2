// The update board's images, built into the program as PNG bytes: 101 background (454 x 66),
// 102 bar groove (unused), 103 bar fill (385 x 17), 104 close button (21 x 84, four states),
// 105 glow (69 x 17). Drawn by updater/board/make_board_images.py.
#pragma once
#include <cstddef>

#include "updater/board_paint.h"

// The PNG bytes of an image, null (size 0) for an unknown number.
const unsigned char* BoardPng(int id, size_t* size);
struct SDL_Surface;
// A copy of a surface's pixels as straight ARGB; empty for none.
BoardImage SurfaceToImage(SDL_Surface* surface);
// Decodes PNG bytes into straight ARGB pixels; an empty image when they are not a PNG.
BoardImage DecodePng(const unsigned char* bytes, size_t size);
// LoadPngResource: the built-in image of that number, decoded; empty on any failure.
BoardImage LoadPngResource(int id);
