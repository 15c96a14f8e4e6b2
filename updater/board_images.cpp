/*
 * Turns the PNG bytes built into the program into BoardImage pixel arrays through SDL_image. The
 * bytes are wrapped as a memory stream, decoded to a surface, converted to ARGB8888 and copied out
 * row by row.
 */
#include "updater/board_images.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>

BoardImage SurfaceToImage(SDL_Surface* surface) {
  BoardImage out;
  if (!surface) return out;
  // The pixels are copied out, so the image outlives the surface.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!argb) return out;
  out.width = argb->w;
  out.height = argb->h;
  out.pixels.resize(static_cast<size_t>(argb->w) * argb->h);
  SDL_LockSurface(argb);
  for (int y = 0; y < argb->h; ++y) {
    // Rows are stepped by pitch, which may exceed width times 4 bytes, so any row padding is left
    // out.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
    std::copy(row, row + argb->w, out.pixels.begin() + static_cast<size_t>(y) * argb->w);
  }
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
  return out;
}

BoardImage DecodePng(const unsigned char* bytes, size_t size) {
  if (!bytes || size == 0) return BoardImage();
  SDL_RWops* rw = SDL_RWFromConstMem(bytes, static_cast<int>(size));
  if (!rw) return BoardImage();
  SDL_Surface* loaded = IMG_LoadPNG_RW(rw);
  // The stream is closed here, and the decoded surface is freed after its copy, so no SDL object
  // outlives the call.
  SDL_RWclose(rw);
  BoardImage out = SurfaceToImage(loaded);
  if (loaded) SDL_FreeSurface(loaded);
  return out;
}

BoardImage LoadPngResource(int id) {
  size_t size = 0;
  const unsigned char* bytes = BoardPng(id, &size);
  return DecodePng(bytes, size);
}
