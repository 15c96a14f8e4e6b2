// The player window's logic that needs no display: the stall and idle checks, the quality table,
// the notice texts and the sizes the window gives itself.
#include <gtest/gtest.h>

#include "player/window/monitor.h"
#include "player/window/picture_stats.h"
#include "player/window/player_window_size.h"
#include "player/window/quality.h"
#include "player/window/render_thread.h"

namespace {

// Runs checks every 300 ms from `start`; frames[i] is the newest picture tick at check i.
int CountDrops(const std::vector<uint64_t>& frames, uint64_t start, int* firstDropAt = nullptr) {
  MonitorState s;
  s.lastInputTick = start;
  int drops = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    // Input keeps coming: only the stall counts here.
    uint64_t now = start + (i + 1) * kMonitorPeriodMs;
    MonitorFindings f = MonitorCheck(&s, now, now, frames[i], 30000);
    EXPECT_FALSE(f.idle);
    if (f.dropQuality) {
      if (drops == 0 && firstDropAt) *firstDropAt = static_cast<int>(i);
      ++drops;
    }
  }
  return drops;
}

TEST(StallMonitor, OneDropPerRunOfFortyStaleChecks) {
  const uint64_t start = 100000;
  auto stale = [&](int n, uint64_t frameTick) { return std::vector<uint64_t>(static_cast<size_t>(n), frameTick); };
  auto cat = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Row {
    const char* name;
    std::vector<uint64_t> frames;
    int drops;
  };
  const uint64_t old = start - 5000;
  // A check at index i is fresh when the picture is its own tick.
  auto fresh = [&](size_t at) { return start + (at + 1) * kMonitorPeriodMs; };
  std::vector<uint64_t> staleThenFresh = cat(stale(39, old), {fresh(39)});
  const Row rows[] = {
      {"no picture yet: never a drop", stale(200, 0), 0},
      {"39 stale checks, then a fresh picture: no drop", cat(staleThenFresh, stale(10, fresh(39))), 0},
      {"40 stale checks: one drop", stale(40, old), 1},
      {"a stall that goes on: still one drop", stale(400, old), 1},
  };
  for (const Row& r : rows) EXPECT_EQ(CountDrops(r.frames, start), r.drops) << r.name;

  // Two stalls with fresh pictures between them: one drop each, on the 40th stale check.
  std::vector<uint64_t> two = stale(45, old);
  two.push_back(fresh(45));
  std::vector<uint64_t> second = stale(60, fresh(45));
  two.insert(two.end(), second.begin(), second.end());
  int first = -1;
  EXPECT_EQ(CountDrops(two, start, &first), 2);
  EXPECT_EQ(first, 39);
}

TEST(StallMonitor, IdleLimitCountsFromTheLastInputAndRestartsAfterItFires) {
  MonitorState s;
  s.lastInputTick = 1000;
  EXPECT_FALSE(MonitorCheck(&s, 31000, 1000, 0, 30000).idle);  // exactly the limit: not yet
  EXPECT_TRUE(MonitorCheck(&s, 31001, 1000, 0, 30000).idle);
  EXPECT_FALSE(MonitorCheck(&s, 31301, 1000, 0, 30000).idle);  // counts again from the time-out
  EXPECT_FALSE(MonitorCheck(&s, 61000, 50000, 0, 30000).idle);  // new input moves the start
  EXPECT_TRUE(MonitorCheck(&s, 80001, 50000, 0, 30000).idle);
}

TEST(Quality, ChoicesLevelsAndTexts) {
  struct Row {
    const char16_t* stored;
    int level;
    const char16_t* text;
  } rows[] = {
      {u"", 2, u"自动"},   {u"0", 2, u"自动"},   {u"1", 3, u"极速"},  {u"2", 2, u"普通"},
      {u"3", 1, u"高清"},  {u"3x", 1, u"高清"},  {u"7", 2, u"自动"},  {u"x3", 2, u"自动"},
      {u"99999999999999", 2, u"自动"},
  };
  for (const Row& r : rows) {
    QualityLevel q = QualityForChoice(ParseStoredQuality(r.stored));
    EXPECT_EQ(q.level, r.level) << std::string(r.stored, r.stored + std::char_traits<char16_t>::length(r.stored));
    EXPECT_EQ(std::u16string(q.text), std::u16string(r.text));
  }
  EXPECT_EQ(PlayArgForLevel(1), "imagelevel#1#platform#1");
}

TEST(Notice, TextsAndDots) {
  EXPECT_EQ(NoticeText(1, 0, 1), u"准备重新连接服务器.  ");
  EXPECT_EQ(NoticeText(2, 0, 1), u"准备重新连接服务器.. ");
  EXPECT_EQ(NoticeText(3, 0, 0), u"网络环境太差...");
  EXPECT_EQ(NoticeText(1, 2, 1), u"");
}

TEST(PictureStats, PercentilesOfWholeMilliseconds) {
  PictureStats s;
  EXPECT_EQ(s.Percentile(0.5), 0u);
  for (uint32_t ms = 1; ms <= 100; ++ms) s.Add(ms);
  s.Add(100000);  // far too long: the last bucket
  EXPECT_EQ(s.Count(), 101u);
  EXPECT_EQ(s.Percentile(0.5), 51u);
  EXPECT_EQ(s.Percentile(0.99), 100u);
  EXPECT_EQ(s.Percentile(1.0), PictureStats::kMaxMs);
  EXPECT_EQ(s.Summary(3, 4000), "picture latency p50 51 ms p99 100 ms, 101 shown, 3 replaced in 4000 ms");
}

// The window the player gives itself keeps the picture's proportions in its video area (title
// bar and toolbar above and below it): the usual sizes where they hold, a clamp to the work area
// that scales both sides, and the minimum where nothing else fits.
TEST(PlayerWindowSize, OwnWindowsKeepThePicturesProportions) {
  constexpr SIZE kChrome{0, 72};
  const SIZE wide{1280, 768}, tall{768, 1280};  // a 5:3 picture as the two windows show it
  struct Row {
    const char* name;
    bool portrait;
    SIZE picture;
    RECT screen, work;
    RECT want;
  } rows[] = {
      {"landscape at 1920 x 1080: 800 x 550, centred", false, wide, {0, 0, 1920, 1080}, {0, 0, 1920, 1080},
       {560, 265, 1360, 815}},
      {"portrait at 1920 x 1080: 480 x 870", true, tall, {0, 0, 1920, 1080}, {0, 0, 1920, 1080},
       {720, 105, 1200, 975}},
      {"portrait at 1366 x 768: as tall as the work area, narrower", true, tall, {0, 0, 1366, 768}, {0, 0, 1366, 768},
       {474, 0, 892, 768}},
      {"portrait under a panel, a work area 800 high", true, tall, {0, 0, 1280, 832}, {0, 32, 1280, 832},
       {421, 32, 858, 832}},
      {"landscape, a 16:9 picture: lower", false, SIZE{1280, 720}, {0, 0, 1366, 768}, {0, 0, 1366, 768},
       {283, 123, 1083, 645}},
      {"landscape on a 640 x 480 screen: both sides scaled", false, wide, {0, 0, 640, 480}, {0, 0, 640, 480},
       {0, 12, 640, 468}},
      {"a picture far wider than any window: the minimum height", false, SIZE{4000, 100}, {0, 0, 1920, 1080},
       {0, 0, 1920, 1080}, {560, 450, 1360, 630}},
      {"no picture known: the usual size", true, SIZE{0, 0}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080},
       {720, 105, 1200, 975}},
  };
  for (const Row& r : rows) {
    const RECT got = OwnPlayerWindowRect(r.portrait, PlayerShape{kChrome, r.picture}, r.screen, r.work);
    EXPECT_TRUE(got.left == r.want.left && got.top == r.want.top && got.right == r.want.right &&
                got.bottom == r.want.bottom)
        << r.name << ": " << got.left << "," << got.top << " " << RectWidth(got) << "x" << RectHeight(got);
  }
  // A cell of "arrange" crosses from the main window in a message's two parameters; one without a
  // size a window could take is refused.
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  RECT cell{};
  PackCell(RECT{-8, 32, 676, 501}, &wParam, &lParam);
  EXPECT_TRUE(UnpackCell(wParam, lParam, &cell));
  EXPECT_TRUE(cell.left == -8 && cell.top == 32 && cell.right == 676 && cell.bottom == 501);
  for (const RECT& bad : {RECT{0, 0, 0, 100}, RECT{10, 10, 5, 100}, RECT{0, 0, 100, kMaxCellSide + 1}}) {
    PackCell(bad, &wParam, &lParam);
    EXPECT_FALSE(UnpackCell(wParam, lParam, &cell));
  }
}

}  // namespace
