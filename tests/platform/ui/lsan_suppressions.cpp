// Leaks inside the display libraries (SDL's video and input-method code, D-Bus, font shaping,
// the OpenGL driver) are theirs, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\nleak:libdbus\nleak:libharfbuzz\nleak:libfreetype\nleak:libX11\nleak:libGLX\n"
         "leak:libGL\nleak:dri\nleak:libLLVM\nleak:libglapi\nleak:libfontconfig\n";
}
