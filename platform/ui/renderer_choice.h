// Which SDL renderer draws a process's windows. OpenGL stays the first choice wherever a graphics
// processor runs it. Where OpenGL itself would run on the processor (Mesa's llvmpipe or softpipe:
// a virtual X server, VNC, a virtual machine without 3D), SDL's software renderer draws instead,
// straight into the window's shared-memory image (the toolkit's windows turn SDL's OpenGL
// detour for it off): it converts and scales a video picture with SIMD code at about a third of
// what the software rasterizer spends on the same picture, and it needs neither the
// rasterizer's threads nor its compiler in memory.
//
//   ui::PreferSoftwareRendererWithoutGpu();   // UI thread, before the process's first window
//   HWND w = ui::CreateNativeWindow(...);      // gets the chosen renderer
//
// A renderer named in SDL_RENDER_DRIVER is always kept.
#pragma once
#include <string>

namespace ui {

// Makes SDL's software renderer the renderer of the windows made from now on when OpenGL would
// draw on the processor; true when the software renderer draws (chosen here or named in
// SDL_RENDER_DRIVER). UI thread.
bool PreferSoftwareRendererWithoutGpu();

// True for the renderer name (GL_RENDERER) of an OpenGL that draws on the processor.
bool IsSoftwareOpenGl(const std::string& glRenderer);

}  // namespace ui
