/*
 * Chooses the PcmOutput implementation for the whole process: a factory installed through
 * SetPcmOutputFactory wins, otherwise an SdlPcmOutput is made. The factory is copied under the
 * lock and called outside it, so a factory may itself call SetPcmOutputFactory.
 */
#include "platform/audio/pcm_output.h"

#include <SDL.h>

#include <mutex>

#include "platform/audio/sdl_pcm_output.h"

namespace {
std::mutex g_factoryLock;
PcmOutputFactory g_factory;
}  // namespace

std::unique_ptr<PcmOutput> CreatePcmOutput() {
  PcmOutputFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    factory = g_factory;
  }
  if (factory) return factory();
  return std::make_unique<SdlPcmOutput>();
}

PcmOutputFactory SetPcmOutputFactory(PcmOutputFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryLock);
  PcmOutputFactory previous = std::move(g_factory);
  g_factory = std::move(factory);
  return previous;
}

void EndPcmOutputThread() { SDL_TLSCleanup(); }
