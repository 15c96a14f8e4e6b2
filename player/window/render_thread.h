// The player's render thread. It has the render thread's role and state machine, but every SDL
// video call is the UI thread's (platform/ui/native_window.h): the thread waits for its commands
// (SdlUserCode, player_messages.h), takes the pictures out of the frame pipe "channel-0" and puts
// each buffer into the FrameHandoff, from which the video view uploads it; what needs the
// window's renderer (texture, minimum size) it asks of the UI thread with WM_PLAYER_PICTURE_SIZE.
//
//   RenderWorker render;                      // a member of the player window
//   render.Start(playerWnd, &handoff);        // UI thread; posts WM_PLAYER_RENDERER_READY
//   PushSdlUserEvent(kRenderPictureSize, w, h);   // any thread (the core's callback)
//   PushSdlUserEvent(kRenderPicture, 0, 0);
//   ...
//   render.Stop();                            // code 0, then waits for the thread
//
// One runs at a time in a process (the commands have one queue). Its owner ends it: Stop, or the
// destructor, so no thread outlives the window that started it.
//
// On kRenderVideoClosed the thread gives every buffer back to the pipe, sets g_VideoClosedEvent
// and posts WM_PLAYER_VIDEO_STOPPED; it never waits for the UI thread, so the core may wait for
// it while the UI thread waits for the core.
#pragma once
#include <cstdint>
#include <string>
#include <thread>

#include "platform/win/types.h"

class FrameHandoff;

class RenderWorker {
 public:
  RenderWorker() = default;
  ~RenderWorker() { Stop(); }
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  // False when one runs already or no thread can be made.
  bool Start(HWND playerWnd, FrameHandoff* handoff);
  // Pushes code 0 and waits for the thread without limit; nothing when none was started.
  void Stop();

 private:
  std::thread thread_;
};

// Any thread: queues one command for the render thread (dropped while none runs).
void PushSdlUserEvent(int code, int first, int second);
// True from the start until the thread has ended (also when it ended on its own).
bool IsRenderThreadRunning();
// Pictures the decoder stored for the window (one kRenderPicture each) since the thread started.
uint64_t PicturesReceived();
// The notice the view shows over the picture (empty: none).
std::u16string CurrentNotice();

// The notice text for a notice command: the dots of the counter's new value (1, 2 or 3), the
// text chosen by the overlay kind and the reconnect flag. Kind other than 0: no text.
std::u16string NoticeText(int dots, int kind, int reconnect);
