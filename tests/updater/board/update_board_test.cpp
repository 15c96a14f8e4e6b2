#include "updater/update_board.h"

#include <gtest/gtest.h>

#include "platform/proc/process.h"
#include "tests/platform/ui/desktop.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

struct Calls {
  std::vector<std::pair<UINT, WPARAM>> main;
  int closes = 0;
};

UpdateBoard::Hooks Recording(Calls* c) {
  return UpdateBoard::Hooks{[c](UINT m, WPARAM w) { c->main.emplace_back(m, w); }, [c] { ++c->closes; }, {}};
}

class UpdateBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
  }
  // The board made, shown and on the screen; 0 when it could not be.
  HWND ShowBoard() {
    if (!board.Create()) return 0;
    ui::MoveWindow(board.Handle(), 40, 60, kBoardWidth, kBoardHeight);
    board.Show();
    if (!uitest::PumpUntil([&] { return ui::IsWindowVisible(board.Handle()); })) return 0;
    uitest::PumpFor(100);
    return board.Handle();
  }
  Calls calls;
  UpdateBoard board{Recording(&calls)};
};

// The fill is green; the running glow lightens it wherever it is, keeping green ahead.
bool IsFill(uint32_t p) {
  int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return g > 120 && g >= r + 30 && g >= b + 20;
}
bool IsGroove(uint32_t p) { return uitest::Brightness(p) < 50; }

// Shows a board at a quarter and reads the bar's middle row back from the screen.
void CheckQuarterBarOnScreen(const char* desktop) {
  Calls calls;
  UpdateBoard board(Recording(&calls));
  ASSERT_TRUE(board.Create());
  HWND h = board.Handle();
  EXPECT_FALSE(board.IsVisible()) << "made hidden";
  // Away from the middle of the screen, where other programs' windows show.
  ui::MoveWindow(h, 40, 60, kBoardWidth, kBoardHeight);
  board.Show();
  board.SetBarFraction(0.25f);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
  uitest::PumpFor(300);
  RECT wr;
  ASSERT_TRUE(ui::GetWindowRect(h, &wr));
  EXPECT_EQ(454, RectWidth(wr));
  EXPECT_EQ(66, RectHeight(wr));
  // The fill is 96 pixels wide from x 36; the glow may brighten part of it, never its colour.
  std::vector<uint32_t> row = uitest::Capture(h, RECT{0, 46, 454, 47});
  ASSERT_EQ(454u, row.size()) << desktop;
  for (int x : {37, 80, 131}) EXPECT_TRUE(IsFill(row[x])) << desktop << " x " << x << std::hex << " " << row[x];
  for (int x : {133, 200, 400}) EXPECT_TRUE(IsGroove(row[x])) << desktop << " x " << x << std::hex << " " << row[x];
  uitest::Shot(std::string("update_board_") + desktop);
}

TEST_F(UpdateBoardTest, ShowsTheBarOnABareServerAndOnACompositingDesktop) {
  CheckQuarterBarOnScreen("bare");
  uitest::Desktop desktop;
  if (!desktop.Start(false)) GTEST_SKIP() << "openbox is not installed";
  CheckQuarterBarOnScreen("openbox");
  desktop.Stop();
  ASSERT_TRUE(desktop.Start(true));
  CheckQuarterBarOnScreen("openbox_xcompmgr");
}

TEST_F(UpdateBoardTest, TheBarMovesOnScreenWhileOnlyTheMessageLayerIsPumped) {
  // The engine's waits (installation) pump messages without the toolkit's loop.
  ASSERT_TRUE(board.Create());
  ui::MoveWindow(board.Handle(), 40, 60, kBoardWidth, kBoardHeight);
  board.Show();
  board.SetBarFraction(0.25f);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(board.Handle()); }));
  uitest::PumpFor(200);
  EXPECT_TRUE(IsGroove(uitest::Capture(board.Handle(), RECT{0, 46, 454, 47})[250]));
  board.SetBarFraction(0.75f);
  PumpMessages();
  EXPECT_TRUE(IsFill(uitest::Capture(board.Handle(), RECT{0, 46, 454, 47})[250]));
}

TEST_F(UpdateBoardTest, GlowRunsOnItsTimerOnlyWhileShown) {
  ASSERT_TRUE(board.Create());
  board.Show();
  board.SetBarFraction(0.9f);
  ASSERT_TRUE(uitest::PumpUntil([&] { return board.Glow().currentX > 60; }));
  board.Hide();
  uitest::PumpFor(60);
  int stopped = board.Glow().currentX;
  uitest::PumpFor(200);
  EXPECT_EQ(stopped, board.Glow().currentX);
  EXPECT_FALSE(board.IsVisible());
  // Hidden, the bar does not take a fraction (the engine sets it only while shown).
  board.SetBarFraction(0.1f);
  EXPECT_FLOAT_EQ(0.9f, board.Fraction());
  board.Show();
  board.SetBarFraction(1.5f);
  EXPECT_FLOAT_EQ(1.0f, board.Fraction()) << "kept at most 1";
  board.SetBarFraction(-1);
  EXPECT_FLOAT_EQ(0.0f, board.Fraction());
}

TEST_F(UpdateBoardTest, LabelsShowOnlyOnceAsked) {
  ASSERT_TRUE(board.Create());
  board.Show();
  auto bright = [&] {
    const std::vector<uint32_t>& p = board.LastPicture();
    int n = 0;
    for (int y = 8; y < 30; ++y)
      for (int x = 36; x < 420; ++x) n += uitest::Brightness(p[size_t(y) * 454 + x] & 0xFFFFFF) > 150;
    return n;
  };
  board.SetVersionText("1.0.0.4");
  board.SetNetText("1.2M/3.4M");
  uitest::PumpFor(50);
  EXPECT_EQ(0, bright());
  board.ShowLabels();
  EXPECT_GT(bright(), 20);
}

TEST_F(UpdateBoardTest, CloseButtonHoverPressClickAndDisabled) {
  uitest::XInput x;
  ASSERT_TRUE(x.Ok());
  HWND h = ShowBoard();
  ASSERT_TRUE(h);
  RECT b = board.CloseButtonRect();
  POINT mid{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  x.MoveTo(h, mid);
  ASSERT_TRUE(uitest::PumpUntil([&] { return board.ButtonMouseState() == kButtonHover; }));
  x.Button(1, true);
  ASSERT_TRUE(uitest::PumpUntil([&] { return board.ButtonMouseState() == kButtonPressed; }));
  EXPECT_EQ(0, calls.closes) << "a press alone does not close";
  // Leaving the button undoes the press; coming back and releasing does not click.
  x.MoveTo(h, POINT{200, 40});
  ASSERT_TRUE(uitest::PumpUntil([&] { return board.ButtonMouseState() == kButtonNormal; }));
  x.MoveTo(h, mid);
  uitest::PumpFor(50);
  x.Button(1, false);
  uitest::PumpFor(100);
  EXPECT_EQ(0, calls.closes);
  x.Button(1, true);
  x.Button(1, false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return calls.closes == 1; }));
  // Hovered, the button is red; disabled, its fourth strip is grey.
  uint32_t hover = board.LastPicture()[size_t(b.top + 3) * 454 + b.left + 3];
  EXPECT_GT((hover >> 16) & 0xFF, 150u) << std::hex << hover;
  board.EnableCloseButton(false);
  uint32_t disabled = board.LastPicture()[size_t(b.top + 3) * 454 + b.left + 3];
  EXPECT_LT((disabled >> 16) & 0xFF, 100u) << std::hex << disabled;
  x.Button(1, true);
  x.Button(1, false);
  uitest::PumpFor(100);
  EXPECT_EQ(1, calls.closes) << "a disabled button does not click";
}

TEST_F(UpdateBoardTest, APressOnTheStripDragsTheWindow) {
  uitest::XInput x;
  ASSERT_TRUE(x.Ok());
  HWND h = ShowBoard();
  ASSERT_TRUE(h);
  RECT before;
  ui::GetWindowRect(h, &before);
  // The real pointer, through the X server: press on the strip, move in steps, release.
  x.MoveTo(h, POINT{200, 20});
  uitest::PumpFor(50);
  x.Button(1, true);
  uitest::PumpFor(50);
  for (int i = 1; i <= 5; ++i) {
    x.MoveTo(before.left + 200 + 10 * i, before.top + 20 + 6 * i);
    uitest::PumpFor(30);
  }
  ASSERT_TRUE(uitest::PumpUntil([&] {
    RECT r;
    ui::GetWindowRect(h, &r);
    return r.left == before.left + 50 && r.top == before.top + 30;
  }, 3000)) << [&] {
    RECT r;
    ui::GetWindowRect(h, &r);
    POINT c = ui::GetCursorPos();
    return std::to_string(before.left) + "," + std::to_string(before.top) + " -> " + std::to_string(r.left) + "," +
           std::to_string(r.top) + " cursor " + std::to_string(c.x) + "," + std::to_string(c.y);
  }();
  x.Button(1, false);
  uitest::PumpFor(50);
  RECT after;
  ui::GetWindowRect(h, &after);
  EXPECT_EQ(before.left + 50, after.left);
  EXPECT_EQ(before.top + 30, after.top);
  EXPECT_EQ(0, calls.closes);
}

TEST_F(UpdateBoardTest, MainProgramMessagesGoToTheEngineAndCloseAllEndsTheLoop) {
  ASSERT_TRUE(board.Create());
  HWND h = board.Handle();
  EXPECT_EQ(0, SendMessage(h, WM_USER + 1, 2, 0));
  ASSERT_TRUE(PostMessage(h, WM_USER + 2, 0, 0));
  ASSERT_TRUE(PostMessage(h, WM_USER + 3, 0, 0));  // not the main program's: not handed on
  uitest::PumpUntil([&] { return calls.main.size() == 2; }, 5000);
  uitest::PumpFor(50);
  ASSERT_EQ(2u, calls.main.size());
  EXPECT_EQ(std::make_pair(UINT(WM_USER + 1), WPARAM(2)), calls.main[0]);
  EXPECT_EQ(std::make_pair(UINT(WM_USER + 2), WPARAM(0)), calls.main[1]);
  // The desktop's close asks the engine to end, as the close button does.
  PostMessage(h, WM_CLOSE, 0, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return calls.closes == 1; }, 5000));
  board.CloseAll();
  EXPECT_FALSE(board.IsVisible());
  int code = -1;
  bool quit = false;
  for (int i = 0; i < 50 && !quit; ++i) quit = !ui::PumpOnce(5, &code);
  EXPECT_TRUE(quit);
  EXPECT_EQ(0, code);
}

// The main program's update window stays on top of other windows and lives in another process,
// so it cannot own the updater's message box: on a desktop with a window manager the box shows
// above it all the same, while the board is hidden (a worker's board). The box only tells: its
// one button is OK, under the title it is given.
TEST_F(UpdateBoardTest, AMessageBoxShowsAboveAnAlwaysOnTopWindow) {
  uitest::Desktop desktop;
  if (!desktop.Start(false)) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(board.Create());
  ui::WindowParams p;
  p.title = u"更新";
  p.style = WS_VISIBLE;
  p.exStyle = WS_EX_TOPMOST;
  p.x = 200, p.y = 150, p.width = 1200, p.height = 700;  // over the middle of the screen
  p.background = RGB(0, 200, 0);
  HWND onTop = ui::CreateNativeWindow(p, [](HWND h, UINT m, WPARAM w, LPARAM l) { return ui::DefWindowProc(h, m, w, l); });
  ASSERT_NE(onTop, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(onTop); }));
  uitest::PumpFor(300);
  HWND box = 0;
  int white = -1, pixels = 0;
  bool cancelShown = true;
  std::u16string title;
  uitest::Script script(
      {[&] {
         for (HWND h : ui::GetOwnedWindows(board.Handle()))
           if (uitest::Control(h, u"btn_ok") && ui::IsWindowVisible(h)) box = h;
         return box != 0;
       },
       [&] {
         uitest::PumpFor(300);
         // The box's white body, as the screen shows it.
         RECT br{};
         ui::GetWindowRect(box, &br);
         std::vector<uint32_t> px;
         ui::CaptureScreen(RECT{br.right - 60, br.top + 50, br.right - 10, br.top + 60}, &px);
         pixels = static_cast<int>(px.size());
         white = uitest::CountIf(px, [](uint32_t c) { return (c & 0xFFFFFF) == 0xFFFFFF; });
         uitest::Shot("update_board_message_over_topmost");
         cancelShown = uitest::Control(box, u"btn_cancel")->IsVisible();
         title = uitest::Control(box, u"text_title")->GetText().str();
         return uitest::ClickControl(box, u"btn_ok");
       }},
      [&] {
        if (box) PostMessage(box, WM_CLOSE, 0, 0);
      });
  board.ShowMessage("多次尝试更新失败,请到官网下载最新安装包", "Zorvane 客户端");
  EXPECT_FALSE(script.TimedOut());
  EXPECT_FALSE(cancelShown);
  EXPECT_EQ(u"Zorvane 客户端", title);
  EXPECT_GT(pixels, 0);
  EXPECT_GT(white, pixels * 9 / 10) << "the box is hidden behind the window on top";
  DestroyWindow(onTop);
}

}  // namespace
