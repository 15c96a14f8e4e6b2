#include "updater/update_board.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>

#include "foundation/ui/msg_box.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"
#include "platform/ui/display_errors.h"
#include "platform/ui/native_window.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/render.h"
#include "updater/board_images.h"
#include "updater/debug_log.h"

namespace {

constexpr int kLabelFontPx = 12;
constexpr int kLabelY = 12;
constexpr int kVersionLabelX = 36;
constexpr int kNetLabelRight = 416;  // clear of the close button
constexpr uint32_t kLabelColour = 0xFFDCE6F5;

long MouseX(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
long MouseY(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

// One font for the board's labels, kept for the life of the process.
TTF_Font* LabelFont() {
  static TTF_Font* font = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (TTF_WasInit() || TTF_Init() == 0) font = TTF_OpenFontIndex(ui::GetFontFile().c_str(), kLabelFontPx, 0);
  }
  return font;
}

}  // namespace

UpdateBoard::UpdateBoard(Hooks hooks) : hooks_(std::move(hooks)) {}

UpdateBoard::~UpdateBoard() {
  if (hwnd_) ui::SetDisplayLostEnd(nullptr);  // the engine behind the hook may go next
  if (hwnd_ && IsWindow(hwnd_)) {
    KillTimer(hwnd_, kGlowTimerId);
    DestroyWindow(hwnd_);
  }
}

bool UpdateBoard::Create() {
  if (hwnd_) return true;
  // Without a display there is nothing to show the board on (and no video to start).
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return false;
  images_.background = LoadPngResource(101);
  images_.progress = LoadPngResource(103);
  images_.button = LoadPngResource(104);
  images_.glow = LoadPngResource(105);
  if (!images_.glow.Empty()) {
    glow_.width = images_.glow.width;
    glow_.height = images_.glow.height;
  }
  // From the first call that reaches the display: its notes go to the updater's log, and its loss
  // ends the updater as the engine says.
  ui::SetDisplayLog([](const char* text) { WriteDebugLog(text); });
  ui::SetDisplayLostEnd(hooks_.onDisplayLost);
  ui::WindowParams p;
  p.title = u"zorvane_update";
  p.style = WS_POPUP;
  p.exStyle = WS_EX_LAYERED;
  p.width = images_.background.Empty() ? kBoardWidth : images_.background.width;
  p.height = images_.background.Empty() ? kBoardHeight : images_.background.height;
  RECT work = ui::GetWorkArea();
  p.x = static_cast<int>(work.left + (RectWidth(work) - p.width) / 2);
  p.y = static_cast<int>(work.top + (RectHeight(work) - p.height) / 2);
  hwnd_ = ui::CreateNativeWindow(p, [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Proc(h, m, w, l); });
  if (!hwnd_) return false;
  // SIGTERM closes the updater as its close button does.
  ui::SetMainWindow(hwnd_);
  // Message boxes of the updater use the program's skin folder.
  if (CPaintManagerUI::GetResourcePath().IsEmpty())
    CPaintManagerUI::SetResourcePath(CDuiString(codepage::Utf8ToUtf16(GetModuleDir() + "/skin/")));
  return true;
}

void UpdateBoard::Show() {
  if (!hwnd_ || closed_) return;
  ui::ShowWindow(hwnd_, SW_SHOW);
  // The glow runs only while the strip is shown.
  if (!images_.glow.Empty()) SetTimer(hwnd_, kGlowTimerId, kGlowTimerMs);
  Paint();
}

void UpdateBoard::Hide() {
  if (!hwnd_) return;
  KillTimer(hwnd_, kGlowTimerId);
  ui::ShowWindow(hwnd_, SW_HIDE);
}

bool UpdateBoard::IsVisible() const { return hwnd_ && !closed_ && ui::IsWindowVisible(hwnd_); }

void UpdateBoard::RenderLabel(const std::string& text, BoardImage* out) {
  *out = BoardImage();
  TTF_Font* font = LabelFont();
  if (text.empty() || !font) return;
  SDL_Color c{static_cast<Uint8>((kLabelColour >> 16) & 0xFF), static_cast<Uint8>((kLabelColour >> 8) & 0xFF),
              static_cast<Uint8>(kLabelColour & 0xFF), 255};
  SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), c);
  *out = SurfaceToImage(s);
  if (s) SDL_FreeSurface(s);
}

void UpdateBoard::SetNetText(const std::string& text) {
  if (text == netText_) return;
  netText_ = text;
  RenderLabel(text, &netLabel_);
  if (labelsVisible_ && IsVisible()) Paint();
}

void UpdateBoard::SetVersionText(const std::string& text) {
  if (text == versionText_) return;
  versionText_ = text;
  RenderLabel(text, &versionLabel_);
  if (labelsVisible_ && IsVisible()) Paint();
}

void UpdateBoard::ShowLabels() {
  labelsVisible_ = true;
  if (IsVisible()) Paint();
}

void UpdateBoard::SetBarFraction(float fraction) {
  if (!IsVisible()) return;
  fraction_ = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  Paint();
}

void UpdateBoard::ShowMessage(const std::string& text, const std::string& title) {
  WriteDebugLog("MessageBox [" + title + "] " + text);
  // Above the main program's update window, which stays on top of other windows and, in
  // another process, cannot own the box. The box only tells: OK is its one button.
  ShowMsgBox(CDuiString(codepage::Utf8ToUtf16(title)), CDuiString(codepage::Utf8ToUtf16(text)), hwnd_,
             kMsgBoxTopmost | kMsgBoxOkOnly);
}

void UpdateBoard::CloseAll() {
  if (closed_) return;
  closed_ = true;
  if (hwnd_ && IsWindow(hwnd_)) {
    KillTimer(hwnd_, kGlowTimerId);
    ui::ShowWindow(hwnd_, SW_HIDE);
  }
  PostQuitMessage(0);
}

void UpdateBoard::RunMessageLoop() { ui::RunMessageLoop(); }

void UpdateBoard::EnableCloseButton(bool enable) {
  buttonEnabled_ = enable;
  if (IsVisible()) Paint();
}

RECT UpdateBoard::CloseButtonRect() const {
  int w = images_.button.Empty() ? 21 : images_.button.width;
  int h = images_.button.Empty() ? 21 : images_.button.height / 4;
  return RECT{kCloseButtonX, kCloseButtonY, kCloseButtonX + w, kCloseButtonY + h};
}

void UpdateBoard::Paint() {
  if (!IsVisible()) return;
  BoardFrame f;
  f.fraction = fraction_;
  if (!images_.progress.Empty() && !images_.glow.Empty())
    f.glow = StepGlow(glow_, fraction_, kProgressX, images_.progress.width);
  f.buttonStrip = ButtonStrip(buttonState_, buttonEnabled_);
  if (labelsVisible_) {
    f.labels.push_back(BoardLayer{&versionLabel_, kVersionLabelX, kLabelY});
    f.labels.push_back(BoardLayer{&netLabel_, kNetLabelRight - netLabel_.width, kLabelY});
  }
  std::vector<uint32_t> picture = ComposeBoard(images_, f);
  if (picture.empty()) return;  // without the background nothing is pushed
  RECT wr;
  if (!ui::GetWindowRect(hwnd_, &wr)) return;
  ui::UpdateLayeredWindow(hwnd_, static_cast<int>(wr.left), static_cast<int>(wr.top), images_.background.width,
                          images_.background.height, picture.data());
  // Shown at once, also from inside the engine's waits, which pump messages but do not paint.
  ui::DefWindowProc(hwnd_, WM_PAINT, 0, 0);
  lastPicture_ = std::move(picture);
}

void UpdateBoard::FollowPointer() {
  // The pointer's place on the screen, not the event's: the window moves under the events.
  RECT wr;
  if (!ui::GetWindowRect(hwnd_, &wr)) return;
  POINT g = ui::GetCursorPos();
  long x = windowStart_.x + g.x - dragStart_.x, y = windowStart_.y + g.y - dragStart_.y;
  if (x == wr.left && y == wr.top) return;
  ui::MoveWindow(hwnd_, static_cast<int>(x), static_cast<int>(y), static_cast<int>(RectWidth(wr)),
                 static_cast<int>(RectHeight(wr)));
  Paint();
}

void UpdateBoard::OnMouse(UINT msg, WPARAM wParam, POINT pt) {
  RECT button = CloseButtonRect();
  bool onButton = buttonEnabled_ && PtInRect(button, pt);
  switch (msg) {
    case WM_MOUSEMOVE:
      if (dragging_) {
        FollowPointer();
        return;
      }
      if (onButton && buttonState_ == kButtonNormal) {
        buttonState_ = kButtonHover;
        Paint();
      } else if (!onButton && buttonState_ != kButtonNormal) {
        // The pointer left the button: the only thing that undoes a press.
        buttonState_ = kButtonNormal;
        Paint();
      }
      return;
    case WM_MOUSELEAVE:
      if (buttonState_ != kButtonNormal) {
        buttonState_ = kButtonNormal;
        Paint();
      }
      return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (onButton) {
        if (buttonState_ != kButtonPressed) {
          buttonState_ = kButtonPressed;
          Paint();
        }
        return;
      }
      {
        // A press anywhere else on the strip drags the window.
        RECT wr;
        ui::GetWindowRect(hwnd_, &wr);
        dragging_ = true;
        // Where the press happened: the pointer may have moved on by the time it is handled.
        dragStart_ = ui::ClientToScreen(hwnd_, pt);
        windowStart_ = POINT{wr.left, wr.top};
        SDL_CaptureMouse(SDL_TRUE);
      }
      return;
    case WM_LBUTTONUP:
      if (dragging_) {
        FollowPointer();
        dragging_ = false;
        SDL_CaptureMouse(SDL_FALSE);
        ui::EndSizeMove(hwnd_);
        return;
      }
      if (onButton && buttonState_ == kButtonPressed) {
        buttonState_ = kButtonHover;
        Paint();
        if (hooks_.onClose) hooks_.onClose();
      }
      return;
    default:
      return;
  }
  (void)wParam;
}

LRESULT UpdateBoard::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_BOARD_MAIN_ANSWER:
    case WM_BOARD_MAIN_INSTALL:
      if (hooks_.onMainMessage) hooks_.onMainMessage(msg, wParam);
      return 0;
    case WM_TIMER:
      // A window that follows the pointer gets no motion where the pointer keeps its place on it.
      if (dragging_) FollowPointer();
      ++tick_;
      Paint();
      return 0;
    case WM_PAINT:
      break;  // the toolkit shows the image that Paint last pushed
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      OnMouse(msg, wParam, POINT{MouseX(lParam), MouseY(lParam)});
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        if (hooks_.onClose) hooks_.onClose();
        return 0;
      }
      break;
    case WM_CLOSE:
      // The desktop's close (or SIGTERM) ends the updater the way its close button does.
      if (hooks_.onClose) hooks_.onClose();
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kGlowTimerId);
      break;
    default:
      break;
  }
  return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}
