#include "platform/ui/renderer_choice.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

#include "platform/ui/window_internal.h"

namespace ui {
namespace {

// An X server through which a client reaches a graphics processor offers one of these; one
// without them (Xvfb, Xvnc) leaves OpenGL nothing but a software rasterizer.
constexpr const char* kGpuExtensions[] = {"DRI3", "DRI2", "NV-GLX"};

bool ServerMayOfferGpu() {
  for (const char* name : kGpuExtensions) {
    const int has = detail::x11::HasServerExtension(name);
    if (has < 0) return true;  // not an X server we can ask: OpenGL itself answers
    if (has) return true;
  }
  return false;
}

using GetStringFunction = const unsigned char* (*)(unsigned int);
constexpr unsigned int kGlRenderer = 0x1F01;

// GL_RENDERER of a context on a hidden window; empty when OpenGL cannot be had.
std::string OpenGlRendererName() {
  SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) return std::string();
  std::string name;
  if (SDL_GLContext context = SDL_GL_CreateContext(w)) {
    auto getString = reinterpret_cast<GetStringFunction>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    if (text) name = reinterpret_cast<const char*>(text);
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(w);
  return name;
}

bool OpenGlDrawsOnProcessor() {
  if (!ServerMayOfferGpu()) return true;
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // Loaded once more than the probe's window needs: where a graphics processor draws, the
  // renderers made next find the library loaded.
  if (SDL_GL_LoadLibrary(nullptr) != 0) return true;
  const std::string name = OpenGlRendererName();
  const bool software = name.empty() || IsSoftwareOpenGl(name);
  if (software) SDL_GL_UnloadLibrary();
  return software;
}

}  // namespace

bool IsSoftwareOpenGl(const std::string& glRenderer) {
  std::string name = glRenderer;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* rasterizer : {"llvmpipe", "softpipe", "software rasterizer"})
    if (name.find(rasterizer) != std::string::npos) return true;
  return false;
}

bool PreferSoftwareRendererWithoutGpu() {
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  bool software;
  if (named && *named) {
    software = SDL_strcasecmp(named, "software") == 0;
  } else {
    software = OpenGlDrawsOnProcessor();
    if (software) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  }
  return software;
}

}  // namespace ui
