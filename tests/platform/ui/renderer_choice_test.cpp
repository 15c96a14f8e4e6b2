// The renderer a process's windows get: SDL's software renderer, drawing straight into the
// window's image, where OpenGL would draw on the processor; OpenGL where a graphics processor
// runs it; and always the driver named in SDL_RENDER_DRIVER.
#include "platform/ui/renderer_choice.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/native_window.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

TEST(RendererChoice, SoftwareRasterizersAreKnownByTheirName) {
  const struct {
    const char* glRenderer;
    bool software;
  } rows[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
      {"", false},
  };
  for (const auto& r : rows) EXPECT_EQ(ui::IsSoftwareOpenGl(r.glRenderer), r.software) << r.glRenderer;
}

std::string RendererOfANewWindow() {
  ui::WindowParams p;
  p.width = 120;
  p.height = 80;
  HWND h = ui::CreateNativeWindow(p, [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    return ui::DefWindowProc(hwnd, msg, w, l);
  });
  SDL_RendererInfo info{};
  std::string name = h && SDL_GetRendererInfo(ui::GetWindowRenderer(h), &info) == 0 ? info.name : "none";
  if (h) DestroyWindow(h);
  return name;
}

TEST(RendererChoice, TheProcessorDrawsWithTheSoftwareRendererAndANamedDriverIsKept) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  const struct {
    const char* named;  // SDL_RENDER_DRIVER, null: unset
    bool software;
    const char* renderer;
  } rows[] = {
      // The tests' X server is Xvfb: no graphics processor behind it, its OpenGL is Mesa's
      // rasterizer on the processor.
      {nullptr, true, "software"},
      {"opengl", false, "opengl"},
      {"software", true, "software"},
  };
  for (const auto& r : rows) {
    const std::string what = r.named ? r.named : "unset";
    if (r.named) setenv("SDL_RENDER_DRIVER", r.named, 1);
    else unsetenv("SDL_RENDER_DRIVER");
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    EXPECT_EQ(ui::PreferSoftwareRendererWithoutGpu(), r.software) << what;
    EXPECT_EQ(RendererOfANewWindow(), r.renderer) << what;
  }
  unsetenv("SDL_RENDER_DRIVER");
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
}

}  // namespace
