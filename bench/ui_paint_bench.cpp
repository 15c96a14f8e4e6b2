// Paint cost of a skinned window: a full repaint of a skin with 22 texts and images, with the
// toolkit's per-renderer texture caches (warm) and without them (texts rasterised and images
// uploaded on every paint, as a toolkit without caches does); and the repaint for one new video
// picture (only the video area drawn again) beside a full repaint for the same picture.
// Needs an X display (bench/run ui starts a virtual one). Each paint ends with a read-back of one
// pixel so that the renderer has really drawn (ZV_BENCH_NOSYNC=1 leaves it out). Prints figures,
// never fails.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/native_window.h"
#include "platform/ui/render.h"
#include "platform/ui/video_area.h"
#include "platform/ui/window_impl_base.h"

namespace {

std::string Skin(const std::string& skinDir) {
  std::string s = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="800,550"><Font id="0" size="13" default="true"/><Font id="1" size="16" bold="true"/>
<VerticalLayout bkcolor="#FFF4F6F8">
  <HorizontalLayout height="40" bkimage="file=')" + skinDir + R"(msgbox/title_bg.png'">
    <Label text="设备 Device 0001 · 当前设备" font="1" textcolor="#FFFFFFFF" textpadding="10,0,0,0"/>
    <Button width="34" normalimage="file=')" + skinDir + R"(msgbox/close_normal.png'"/></HorizontalLayout>
  <HorizontalLayout>
    <VideoArea name="video"/>
    <VerticalLayout width="220" inset="8,8,8,8" childpadding="4">)";
  for (int i = 0; i < 20; ++i)
    s += "<Label height=\"20\" text=\"状态 " + std::to_string(i) + " · status line number " + std::to_string(i) + "\"/>";
  s += R"(</VerticalLayout></HorizontalLayout></VerticalLayout></Window>)";
  return s;
}

class BenchWindow : public WindowImplBase {
 public:
  explicit BenchWindow(std::string dir) : m_dir(std::move(dir)) {}
  const char16_t* GetWindowClassName() const override { return u"BenchWindow"; }
  CDuiString GetSkinFolder() override { return CDuiString(std::u16string(m_dir.begin(), m_dir.end())); }
  CDuiString GetSkinFile() override { return u"bench.xml"; }
  std::string m_dir;
};

using Clock = std::chrono::steady_clock;

struct Stats {
  double min, median, max;
};

Stats Measure(int runs, int paints, const std::function<void()>& one) {
  std::vector<double> perPaint;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < paints; ++i) one();
    perPaint.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / paints);
  }
  std::sort(perPaint.begin(), perPaint.end());
  return Stats{perPaint.front(), perPaint[perPaint.size() / 2], perPaint.back()};
}

void Print(const char* what, const Stats& s) {
  printf("  %-44s %7.3f ms  (min %.3f, max %.3f)\n", what, s.median, s.min, s.max);
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    fprintf(stderr, "ui_paint_bench needs an X display (bench/run ui starts one)\n");
    return 0;
  }
  std::string skinDir = argc > 1 ? argv[1] : "skin/";
  if (skinDir.back() != '/') skinDir += '/';
  char tmp[] = "/tmp/zv-ui-bench-XXXXXX";
  if (!mkdtemp(tmp)) return 1;
  std::string dir = std::string(tmp) + "/";
  std::ofstream(dir + "bench.xml") << Skin(skinDir);

  BenchWindow w(dir);
  HWND h = w.Create(0, u"bench", WS_VISIBLE, 0, 50, 50);
  if (!h) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  for (int i = 0; i < 30; ++i) ui::PumpOnce(5, nullptr);
  auto* video = dynamic_cast<CVideoAreaUI*>(w.m_PaintManager.FindControl(u"video"));
  SDL_Renderer* r = ui::GetWindowRenderer(h);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(r, &info);
  // Each paint ends with a read of one pixel, so that the drawing has really been done.
  auto finish = [&] {
    uint32_t px;
    SDL_Rect one{0, 0, 1, 1};
    if (!getenv("ZV_BENCH_NOSYNC")) SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &px, 4);
  };
  auto full = [&] {
    w.m_PaintManager.Invalidate();
    w.m_PaintManager.Paint();
    finish();
  };
  std::vector<uint8_t> Y(720 * 1280, 80), U(360 * 640, 100), V(360 * 640, 160);
  const uint8_t* planes[3] = {Y.data(), U.data(), V.data()};
  const int lines[3] = {720, 360, 360};
  int frame = 0;
  auto put = [&] {
    Y[static_cast<size_t>(frame++ % 1000) * 7] ^= 0xFF;
    video->Slot().Put(planes, lines, 720, 1280);
  };
  LRESULT ignored;
  const int runs = 7, paints = 60;
  printf("Paint of an 800x550 window with 22 texts, 2 images and a video area (renderer %s)\n", info.name);
  full();
  Stats cached = Measure(runs, paints, full);
  Stats uncached = Measure(runs, paints, [&] {
    ui::ClearRenderCaches();
    full();
  });
  Stats videoOnly = Measure(runs, paints, [&] {
    put();
    w.m_PaintManager.MessageHandler(ui::kVideoFrameReady, 0, 0, ignored);
    w.m_PaintManager.Paint();
    finish();
  });
  Stats videoFull = Measure(runs, paints, [&] {
    put();
    full();
  });
  Print("full repaint, texts and images cached", cached);
  Print("full repaint, nothing cached (reference)", uncached);
  printf("  ratio reference / cached: %.2f\n", uncached.median / cached.median);
  Print("video picture, video area only", videoOnly);
  Print("video picture, full repaint (reference)", videoFull);
  printf("  ratio reference / video area only: %.2f\n", videoFull.median / videoOnly.median);
  w.Close(0);
  for (int i = 0; i < 20; ++i) ui::PumpOnce(5, nullptr);
  unlink((dir + "bench.xml").c_str());
  rmdir(tmp);
  return 0;
}
