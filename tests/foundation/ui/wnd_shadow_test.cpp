#include "foundation/ui/wnd_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/platform/ui/ui_test_util.h"

namespace {

// Reference: the shadow of a rectangular parent, computed pixel by pixel from the distance to
// the nearest edge pixel of the eroded outline, then cut out where the offset parent lies.
std::vector<uint32_t> Reference(int W, int H, int s, int k, int d, int xo, int yo) {
  int SW = W + 2 * s, SH = H + 2 * s;
  int erosions = k > s ? k - s : 0;
  // A rectangle erodes evenly: rows [s + e, s + H - e) keep columns [s + e, s + W - e).
  int top = s + erosions, bottom = s + H - erosions, left = s + erosions, right = s + W - erosions;
  int R = std::max(s, k), c = s > k ? s - k : 0;
  auto alphaAt = [&](double r) -> unsigned {
    if (r < c) return static_cast<unsigned>(d);
    if (r <= R) return static_cast<unsigned>((1 - (r - c) / (k + 1)) * d);
    return 0;
  };
  std::vector<uint32_t> img(static_cast<size_t>(SW) * SH, 0);
  for (int y = 0; y < SH; ++y)
    for (int x = 0; x < SW; ++x) {
      unsigned best = 0;
      for (int ey = std::max(top, R); ey < std::min(bottom, SH - R); ++ey) {
        // Edge pixels of a rectangle: its left and right columns, and whole first/last rows.
        bool edgeRow = ey == top || ey == bottom - 1;
        for (int ex = left; ex < right; ++ex) {
          if (!edgeRow && ex != left && ex != right - 1) continue;
          double r = std::sqrt(double((x - ex) * (x - ex) + (y - ey) * (y - ey)));
          best = std::max(best, r <= R ? alphaAt(r) : 0u);
        }
      }
      img[static_cast<size_t>(y) * SW + x] = best << 24;
    }
  int yBegin = std::min(std::max(s - yo, 0), R), yEnd = std::max(SH - R, std::min(SH, H + s - yo));
  for (int y = yBegin; y < yEnd; ++y) {
    int py = y + yo - s;
    if (y >= top && y < bottom)
      for (int x = left; x < right; ++x) {
        bool underParent = py >= 0 && py < H && x >= s - xo && x < W + s - xo;
        img[static_cast<size_t>(y) * SW + x] = underParent ? 0 : static_cast<uint32_t>(d) << 24;
      }
    if (py >= 0 && py < H)
      for (int x = std::max(0, s - xo); x < std::min(SW, W + s - xo); ++x) img[static_cast<size_t>(y) * SW + x] = 0;
  }
  return img;
}

struct ShadowCase {
  int size, xo, yo;
};

class MakeShadowTest : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(MakeShadowTest, MatchesReference) {
  const ShadowCase c = GetParam();
  CWndShadow shadow;
  ASSERT_TRUE(shadow.SetSize(c.size));
  ASSERT_TRUE(shadow.SetPosition(c.xo, c.yo));
  RECT rc{300, 200, 400, 300};
  int SW = 100 + 2 * c.size, SH = 100 + 2 * c.size;
  std::vector<uint32_t> img(static_cast<size_t>(SW) * SH, 0);
  shadow.MakeShadow(img.data(), 0, &rc);
  std::vector<uint32_t> ref = Reference(100, 100, c.size, 5, 150, c.xo, c.yo);
  int mismatches = 0;
  for (size_t i = 0; i < img.size(); ++i)
    if (img[i] != ref[i] && ++mismatches < 5)
      ADD_FAILURE() << "pixel (" << i % SW << "," << i / SW << ") " << std::hex << img[i] << " vs " << ref[i];
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, MakeShadowTest,
                         ::testing::Values(ShadowCase{0, 5, 5},   // the defaults
                                           ShadowCase{2, 0, 0}));  // the message box and player

TEST(MakeShadow, KnownValuesOfTheDefaults) {
  CWndShadow shadow;
  RECT rc{0, 0, 100, 100};
  std::vector<uint32_t> img(100 * 100, 0);
  shadow.MakeShadow(img.data(), 0, &rc);
  auto at = [&](int x, int y) { return img[static_cast<size_t>(y) * 100 + x]; };
  // The eroded outline's corner (94, 94) lies under the parent (offset 5, 5); five pixels below
  // it the kernel gives alpha 24 ((1 - 5/6) * 150 truncated), three right of its edge 75.
  EXPECT_EQ(at(94, 99), 24u << 24);
  EXPECT_EQ(at(97, 50), 75u << 24);
  EXPECT_EQ(at(94, 50), 0u);  // the edge itself is covered by the parent
  // Inside the parent the image is clear; above and left of the eroded outline too.
  EXPECT_EQ(at(50, 50), 0u);
  EXPECT_EQ(at(0, 0), 0u);
}

TEST(MakeShadow, ColourIsPremultiplied) {
  CWndShadow shadow;
  shadow.color = RGB(255, 128, 0);
  RECT rc{0, 0, 100, 100};
  std::vector<uint32_t> img(100 * 100, 0);
  shadow.MakeShadow(img.data(), 0, &rc);
  EXPECT_EQ(img[50 * 100 + 97], (75u << 24) | (75u << 16) | ((128u * 75 / 255) << 8));
}

TEST(MakeShadow, LargeAndNegativeSettingsStayInsideTheImage) {
  // ASan watches the writes; sizes at the edges of what the setters accept.
  const int sizes[] = {-20, -5, 0, 30, 127};
  for (int s : sizes) {
    CWndShadow shadow;
    ASSERT_TRUE(shadow.SetSize(s));
    ASSERT_TRUE(shadow.SetPosition(-20, 20));
    ASSERT_TRUE(shadow.SetSharpness(255));
    RECT rc{0, 0, 60, 50};
    int SW = 60 + 2 * s, SH = 50 + 2 * s;
    if (SW <= 0 || SH <= 0) continue;
    std::vector<uint32_t> img(static_cast<size_t>(SW) * SH, 0);
    shadow.MakeShadow(img.data(), 0, &rc);
  }
}

TEST(WndShadowSetters, RefuseValuesOutOfRange) {
  CWndShadow shadow;
  EXPECT_FALSE(shadow.SetSize(-21));
  EXPECT_EQ(shadow.size, 0);
  EXPECT_TRUE(shadow.SetSize(25));
  EXPECT_EQ(shadow.size, 25);
  EXPECT_FALSE(shadow.SetSize(128));  // would not fit a signed byte
  EXPECT_EQ(shadow.size, 25);
  EXPECT_TRUE(shadow.SetPosition(25, 0));
  EXPECT_EQ(shadow.xOffset, 25);
  EXPECT_FALSE(shadow.SetPosition(0, 25));
  EXPECT_FALSE(shadow.SetPosition(-21, 0));
  EXPECT_FALSE(shadow.SetPosition(200, 0));
  EXPECT_EQ(shadow.xOffset, 25);
  EXPECT_EQ(shadow.yOffset, 0);
  EXPECT_TRUE(shadow.SetDarkness(255));
  EXPECT_TRUE(shadow.SetSharpness(0));
}

TEST(WndShadow, WithoutCompositorThereIsNoShadow) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  // Xvfb runs no compositing manager: layered windows cannot be shown, and the shadow says so.
  EXPECT_FALSE(ui::PerPixelAlphaAvailable());
  EXPECT_FALSE(CWndShadow::Initialize(nullptr));
  ui::WindowParams p;
  p.style = WS_VISIBLE;
  p.width = 200;
  p.height = 100;
  HWND parent = ui::CreateNativeWindow(p, ui::DefWindowProc);
  ASSERT_NE(parent, 0);
  CWndShadow shadow;
  shadow.CreateShadow(parent);
  EXPECT_EQ(shadow.hShadowWnd, CWndShadow::kInvalidWindow);
  EXPECT_EQ(shadow.status, 0);
  EXPECT_TRUE(shadow.SetSize(3));  // setters still store
  EXPECT_EQ(shadow.size, 3);
  DestroyWindow(parent);
}

}  // namespace
