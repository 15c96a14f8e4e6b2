// CRenderPlayer: the player process's one window ("player.xml"). It owns the session with the
// streaming core (zv_init ... zv_start on WM_PLAYER_RENDERER_READY, events through OnCoreEvent),
// the render thread that hands pictures to its video view (CWndUI "media"), the idle and stall
// monitor, the connect time-out (timer 256) and the quality choice, applied by reconnecting.
//
//   HWND hwnd = CreatePlayerWindow();   // UI thread, after the session block is in AppContext
//   PostMessage(mainWnd, WM_PLAYER_REGISTER, hwnd, 0);
//   ui::RunMessageLoop(LoadAccelerators(IDR_PLAYER_ACCELERATORS));   // until the window closes
//
// Teardown (WM_DESTROY) stops the core first and waits for it, so no core callback reaches a
// window that is going; then the render thread and the monitor end; then the loop's quit. The
// window owns both threads: none of them outlives it.
//
// Input, toolbar, clipboard, screenshots and menus meet the window in four places, each a
// single member: OnClick / OnSelectChanged (skin notifications), OnMediaMessage (mouse over the
// video view, in its coordinates), OnKeyMessage (keys, characters, the paste accelerator) and
// OnCopyData (answers of background requests).
#pragma once
#include <memory>
#include <optional>

#include "foundation/ui/wnd_shadow.h"
#include "platform/ui/window_impl_base.h"
#include "player/core/zv_types.h"
#include "player/window/monitor.h"
#include "player/window/player_window_size.h"
#include "player/window/render_thread.h"

class CWndUI;
class FrameHandoff;
class PlayerControls;
class PlayerToolbar;

class CRenderPlayer : public WindowImplBase {
 public:
  CRenderPlayer();
  ~CRenderPlayer() override;

  const char16_t* GetWindowClassName() const override { return u"CRenderPlayer"; }
  void OnFinalMessage(HWND hWnd) override;
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;
  virtual void OnSelectChanged(TNotifyUI& msg);
  CDuiString GetSkinFile() override { return u"player.xml"; }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  CControlUI* CreateControl(const char16_t* pstrClass) override;

  void StartSession();
  static int OnCoreEvent(int event, const void* data, int size);
  void SetPlayArg();
  void ReconnectSession();
  void ToggleOrientation();
  void NotifyDeviceBusy(int code);
  // Ends the session and the window's threads (text, core with its TEARDOWN, render thread,
  // monitor) without a call on the window itself, so that it serves when the display has gone.
  void EndSession();

  // Mouse messages of the video view (coordinates relative to the view).
  void OnMediaMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // WM_KEYDOWN, WM_KEYUP, WM_CHAR and WM_COMMAND of the accelerator table; true when handled.
  bool OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // WM_COPYDATA (answers of background requests); true when handled.
  bool OnCopyData(WPARAM wParam, LPARAM lParam);

  uint64_t connectedTick = 0;
  CTabLayoutUI* tab = nullptr;
  CWndUI* media = nullptr;
  CButtonUI* btnRestore = nullptr;
  CButtonUI* btnMax = nullptr;
  CButtonUI* btnQuality = nullptr;
  CLabelUI* devInfo = nullptr;
  zv_context* coreContext = nullptr;
  CWndShadow shadow;

 private:
  void OnQuality(int choice, bool rememberOnly);
  void OnVideoReady();
  void OnPictureArrived();
  void ArmConnectTimeout();
  void OnVideoStopped();
  void OnPictureSize(int width, int height);
  // Shows a box over the window, then closes it (unless the window went meanwhile).
  void ShowBoxAndClose(const char16_t* text);
  void OnIdleTimeout();
  // The parts of the window around its video area, and with them the shape of the window when
  // it is the portrait or the landscape one.
  SIZE VideoChrome();
  PlayerShape Shape(bool portrait);
  // Where the player puts itself: in the cell that "arrange" gave it (PlaceInCell), else where
  // OwnPlayerWindowRect says.
  RECT OwnRect(bool portrait);
  // Puts the window at OwnRect and remembers that place.
  void ApplyWindowShape(bool portrait);
  // "Arrange": the window takes its place in the cell, on top of the other windows.
  void TakeCell(const RECT& cell);
  // The window is still where the player put it, and not maximised or minimised.
  bool HasOwnRect() const;
  void FitToolbar();
  void Teardown();

  std::unique_ptr<FrameHandoff> m_handoff;
  std::unique_ptr<PlayerControls> m_controls;  // input, toolbar, device requests
  RenderWorker m_renderThread;
  Monitor m_monitor;
  std::unique_ptr<PlayerToolbar> m_toolbar;    // labels or glyphs, by the window's width
  bool m_closing = false;
  SIZE m_picture{};   // the stream's picture size, 0 x 0 until the first
  RECT m_ownRect{};   // where the player last put the window
  std::optional<RECT> m_cell;  // the cell of the last "arrange", until the orientation button
  // The connect time-out (timer 256) ends with the first picture after the start or a reconnect:
  // a session that only sizes its picture and then sends none is no connection.
  enum class Connect { kUp, kAwaitingSize, kAwaitingPicture };
  Connect m_connect = Connect::kUp;
};

// Creates, shows and activates the player window of the session in AppContext (800 x 550 at
// (0, 0), titled with the device name); its handle, or 0 when it cannot be made.
HWND CreatePlayerWindow();
// Ends the session of the process's player window if one is open (EndSession); for the end of a
// player whose display has gone.
void EndPlayerSession();
