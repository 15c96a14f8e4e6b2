// Window messages of a player process, and the commands of its render thread.
#pragma once
#include "foundation/window_messages.h"

// Posted to the player window (numbers are fixed; see also foundation/window_messages.h).
constexpr UINT WM_PLAYER_RTSP_STATUS = 0x403;      // state, detail of the core's RTSP status
constexpr UINT WM_PLAYER_RENDERER_READY = 0x404;   // the render thread runs: start the session
constexpr UINT WM_PLAYER_VIDEO_READY = 0x405;      // a picture size arrived: show the video page
constexpr UINT WM_PLAYER_CTRL_STATUS = 0x406;      // state, detail of the controller channel
constexpr UINT WM_PLAYER_VIDEO_STOPPED = 0x407;    // the video closed: show the waiting page
constexpr UINT WM_PLAYER_DEVICE_COMMAND = 0x408;   // second value of a device command
constexpr UINT WM_PLAYER_IDLE_TIMEOUT = 0x70B;     // no input for the idle limit
constexpr UINT WM_PLAYER_RESEND_PLAYARG = 0x70C;   // set "playarg" again and reconnect

// Private to the window and its render thread (UI thread handles them).
constexpr UINT WM_PLAYER_PICTURE_SIZE = 0x490;     // width, height: make the picture's texture
constexpr UINT WM_PLAYER_PICTURE_READY = 0x491;    // a pipe buffer waits in the hand-over
constexpr UINT WM_PLAYER_NOTICE = 0x492;           // the notice text changed
constexpr UINT WM_PLAYER_RENDER_FAILED = 0x493;    // the picture's texture could not be made

// The connect time-out timer and its length.
constexpr UINT_PTR kConnectTimer = 256;
constexpr UINT kConnectTimeoutMs = 10000;

// Commands of the render thread (the codes its SDL user events carry).
enum SdlUserCode {
  kRenderQuit = 0,          // release everything and end
  kRenderPictureSize = 1,   // first: width, second: height
  kRenderPicture = 2,       // a new picture is in "channel-0"
  kRenderVideoClosed = 3,   // the video path closed: give every buffer back
  kRenderNotice = 5,        // first: overlay kind, second: reconnect flag
  kRenderResize = 6,        // the video area changed size
};
