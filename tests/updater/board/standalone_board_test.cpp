// The updater run by hand (no argument): its board shows on the screen while it works, and its
// close button ends it.
#include <gtest/gtest.h>

#include "platform/proc/process.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"
#include "tests/updater/update_site.h"
#include "updater/board_paint.h"
#include "updater/update_board.h"

namespace {

TEST(StandaloneBoard, ShowsWhileWaitingAndItsCloseButtonEndsTheUpdater) {
  if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
  uitest::XInput x;
  ASSERT_TRUE(x.Ok());
  zvtest::SiteOptions s;
  s.serverArgs = {"--stall", "/patches/p1.zvp"};  // the patch never comes: the updater waits
  s.idleSeconds = 120;
  zvtest::UpdateSite site;
  std::string reason;
  ASSERT_TRUE(site.Start(s, &reason)) << reason;
  SpawnOptions o;
  o.program = site.prog + "/zorvane_update";
  o.argv = {o.program};
  o.nullStdin = true;
  ProcessPtr p = Spawn(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(zvtest::UpdateSite::WaitFor(site.prog + "/debug.log", "p1.zvp")) << site.DebugLog();
  // The board is in the middle of the work area.
  RECT work = ui::GetWorkArea();
  long left = work.left + (RectWidth(work) - kBoardWidth) / 2, top = work.top + (RectHeight(work) - kBoardHeight) / 2;
  std::vector<uint32_t> px;
  auto bluish = [](uint32_t c) { return (c & 0xFF) > ((c >> 16) & 0xFF) + 30; };
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::CaptureScreen(RECT{left, top, left + kBoardWidth, top + kBoardHeight}, &px);
    return px.size() == size_t(kBoardWidth) * kBoardHeight && bluish(px[size_t(20) * kBoardWidth + 200]);
  }, 60000));
  uitest::Shot("standalone_board");
  EXPECT_FALSE(p->HasEnded());
  // The board may be painted a moment before it takes input: the click is repeated until the
  // updater has ended.
  ASSERT_TRUE(uitest::PumpUntil([&] {
    x.MoveTo(left + kCloseButtonX + 10, top + kCloseButtonY + 10);
    uitest::PumpFor(100);
    x.Click();
    return p->Wait(1000) == WaitResult::Signaled;
  }, 60000)) << site.DebugLog();
  EXPECT_NE(std::string::npos, site.DebugLog().find("updater ends: board closed")) << site.DebugLog();
}

}  // namespace
