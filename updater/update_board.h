// The updater's board: a 454 x 66 layered strip drawn wholly from the built-in images (background,
// bar with its running glow, close button) with the version and download labels. A press anywhere
// but on the close button drags it. Its window is the one the main program answers to: WM_USER+1
// and WM_USER+2 that reach it go to the hook that the engine provides, and nothing else is done
// with them here.
//
// It is the engine's UpdaterWindow (updater_window.h):
//   UpdateBoard board({[&](UINT m, WPARAM w) { engine.OnMainProgramMessage(m, w); },
//                      [&] { engine.EndUpdater("board closed"); },
//                      [&] { engine.EndForLostDisplay(); }});
//   if (!board.Create()) ...;          // no display: use a board without pixels
//   board.Show(); board.SetBarFraction(0.5f); board.SetNetText("1.2M/3.4M"); board.ShowLabels();
//
// Threads: the updater's one thread (the toolkit's UI thread) only.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"
#include "updater/board_paint.h"
#include "updater/updater_window.h"

// The glow's timer: the system's usual timer resolution, rather than the 1 ms it asks for.
constexpr UINT_PTR kGlowTimerId = 1;
constexpr UINT kGlowTimerMs = 15;
constexpr int kBoardWidth = 454, kBoardHeight = 66;
constexpr UINT WM_BOARD_MAIN_ANSWER = 0x0400 + 1;   // from the main program: 1 go, 2 quit
constexpr UINT WM_BOARD_MAIN_INSTALL = 0x0400 + 2;  // from the main program: install now

class UpdateBoard : public UpdaterWindow {
 public:
  struct Hooks {
    std::function<void(UINT msg, WPARAM wParam)> onMainMessage;
    std::function<void()> onClose;  // the close button, or a close from the desktop
    // The display went away: the updater's end before the process ends (no window call in it).
    std::function<void()> onDisplayLost;
  };
  explicit UpdateBoard(Hooks hooks);
  ~UpdateBoard() override;
  UpdateBoard(const UpdateBoard&) = delete;
  UpdateBoard& operator=(const UpdateBoard&) = delete;

  // Makes the (hidden) window, loads the images and starts the glow timer; false without a display.
  bool Create();
  HWND Handle() const override { return hwnd_; }
  void Show() override;
  void Hide() override;
  bool IsVisible() const override;
  // UTF-8 texts, as the engine's are.
  void SetNetText(const std::string& text) override;
  void SetVersionText(const std::string& text) override;
  void ShowLabels() override;
  // The bar's fraction, kept between 0 and 1; repaints when the board is shown.
  void SetBarFraction(float fraction) override;
  // A message box over the board; returns once the user closed it.
  void ShowMessage(const std::string& text, const std::string& title) override;
  // Closes the board and ends the thread's message loop.
  void CloseAll() override;
  // The toolkit's loop: the strip is painted and takes the pointer.
  void RunMessageLoop() override;
  void EnableCloseButton(bool enable);

  // PaintSkin: composes and pushes the picture (only while shown).
  void Paint();
  float Fraction() const { return fraction_; }
  const GlowState& Glow() const { return glow_; }
  int ButtonMouseState() const { return buttonState_; }
  const std::vector<uint32_t>& LastPicture() const { return lastPicture_; }
  RECT CloseButtonRect() const;
  bool Closed() const { return closed_; }

 private:
  LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnMouse(UINT msg, WPARAM wParam, POINT pt);
  void FollowPointer();
  void RenderLabel(const std::string& text, BoardImage* out);

  Hooks hooks_;
  HWND hwnd_ = 0;
  BoardImages images_;
  GlowState glow_;
  float fraction_ = 0;
  int tick_ = 0;
  int buttonState_ = kButtonNormal;
  bool buttonEnabled_ = true;
  bool labelsVisible_ = false;
  std::string netText_, versionText_;
  BoardImage netLabel_, versionLabel_;
  bool dragging_ = false;
  POINT dragStart_, windowStart_;
  bool closed_ = false;
  std::vector<uint32_t> lastPicture_;
};
