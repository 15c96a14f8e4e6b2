// The RTSP module of the streaming core: on its own thread it opens the device's RTSP session,
// sets up its subsessions, plays them and hands each frame to the video, audio or command module;
// it restarts the session on request and ends for good when the core stops it or the device
// refuses the link test.
#pragma once
#include "player/core/zv_types.h"

// Fills the module's operations.
void rtsp_module_fill(zv_module* module);

// Do nothing; 0.
int rtsp_module_init(void* arg);
int rtsp_module_deinit(void* arg);
// Starts the RTSP thread on the URL text (0 also when the thread cannot be created).
int rtsp_module_start(void* url);
// Ends the session and the thread for good; returns once the thread has ended. 0.
int rtsp_module_stop(void* arg);
// ZV_IOCTL_RTSP_SHUTDOWN (data non-NULL: for good), ZV_IOCTL_RTSP_SETCLARITY (len = level; 1 when
// the request goes out) and ZV_IOCTL_RTSP_RECONNECT. Safe from any thread; never waits for the
// RTSP thread.
int rtsp_module_ioctl(int cmd, void* data, int len);

// The video module record installed at every session start (a copy is taken); NULL restores the
// video path's own record.
void rtsp_set_video_module(const zv_module* record);
