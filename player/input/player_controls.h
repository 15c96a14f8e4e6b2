// The player window's input, toolbar and device requests in one place: the window hands over
// its video area's mouse messages, its keyboard messages, the paste accelerator, the toolbar's
// notifications and the answers of the background requests; this module turns them into
// controller messages, device requests, clipboard text, screenshot files and the "more" menu's
// state, and opens the quality popup.
//
//   PlayerControls controls(hwnd, &m_PaintManager, session);   // after the skin is loaded
//   controls.SetLastInputTick(&g_LastInputTick);
//   controls.Start();                                   // the text thread
//   ... video area:  controls.OnVideoMouse(msg, wParam, lParam, geometry);
//   ... keys:        bHandled = controls.OnKeyMessage(msg, wParam, lParam);
//   ... WM_COMMAND ID_ACCEL_PASTE: controls.OnPaste();
//   ... "click":     if (!controls.OnClick(msg)) { close, maximise, minimise, restore, orientation }
//   ... "selectchanged": controls.OnSelectChanged(msg);
//   ... WM_COPYDATA: controls.OnCopyData(cds);
//   controls.Stop();                                    // at teardown, before the core stops
//
// Threads: UI thread only, except that the text thread sends on its own (text_input.h).
#pragma once
#include <atomic>
#include <deque>
#include <string>

#include "foundation/session_block.h"
#include "platform/ui/paint_manager.h"
#include "player/input/input_sender.h"
#include "player/input/key_input.h"
#include "player/input/menu_actions.h"
#include "player/input/pointer_input.h"
#include "player/input/text_input.h"
#include "player/input/video_mapping.h"

// The "more" menu makes the window this much wider while it is open.
constexpr int kMoreMenuWidth = 40;

class PlayerControls {
 public:
  PlayerControls(HWND window, CPaintManagerUI* manager, const PlayerSessionBlock& session);
  // Tests give a sink in place of the session's controller channel.
  PlayerControls(HWND window, CPaintManagerUI* manager, const PlayerSessionBlock& session, InputSender::Sink sink);
  ~PlayerControls();
  PlayerControls(const PlayerControls&) = delete;
  PlayerControls& operator=(const PlayerControls&) = delete;

  bool Start();
  void Stop();
  void SetLastInputTick(std::atomic<uint64_t>* tick) { m_sender.SetLastInputTick(tick); }

  void OnVideoMouse(UINT msg, WPARAM wParam, LPARAM lParam, const VideoGeometry& geometry);
  // WM_KEYDOWN, WM_KEYUP and WM_CHAR; true when the window must not pass the message on.
  bool OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // Ctrl+V: the desktop clipboard's text into the text queue (2048 units or more: refused with a
  // box).
  void OnPaste();
  void RequestClipboard(bool cut);
  void RequestScreenshot();
  // Toolbar and menu clicks handled here (device keys, screenshot, quality, arrange, "more" and
  // its items); false for the window's own buttons.
  bool OnClick(TNotifyUI& msg);
  // "ck_topmost": the window's always-on-top state, stored as "p_topmost" in cfg.ini.
  bool OnSelectChanged(TNotifyUI& msg);
  void ToggleMoreMenu();
  bool MoreMenuOpen() const { return m_moreMenuOpen; }
  // Answers of kinds 99 to 102; false for any other WM_COPYDATA.
  bool OnCopyData(const COPYDATASTRUCT* cds);

  PointerInput& Pointer() { return m_pointer; }
  TextInput& Text() { return m_text; }

 private:
  void Notice(const char16_t* text);

  HWND m_window;
  CPaintManagerUI* m_manager;
  PlayerSessionBlock m_session;
  MenuSession m_menuSession;
  InputSender m_sender;
  PointerInput m_pointer;
  KeyInput m_keys;
  TextInput m_text;
  bool m_moreMenuOpen = false;
  // Boxes are shown from a message of their own, after the handler that asked for them (a
  // request's answer, which its worker waits for) has returned.
  HWND m_noticeWnd = 0;
  std::deque<std::u16string> m_notices;
};

// The texts the player shows.
constexpr const char16_t* kNoticeTitle = u"温馨提示";
constexpr const char16_t* kPasteTooLong = u"剪贴板字符长度太长";
constexpr const char16_t* kScreenshotSaved = u"截图成功!图片保存在当前应用Image目录下!";
