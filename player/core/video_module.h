// The video media module of the streaming core: gathers the H.264 access units that the RTSP
// module hands over (ioctl ZV_IOCTL_MEDIA_DATA with a ZvMediaFrame), decodes them and stores the
// pictures in the frame pipe "channel-%d" of their channel (buffers hold a VideoPicture).
// Events: ZV_EVENT_VIDEO_CONFIG at init, ZV_EVENT_VIDEO_FORMAT at the first picture of a
// channel (the pipe exists from then on), ZV_EVENT_VIDEO_FRAME for every stored picture,
// ZV_EVENT_VIDEO_CLOSE at deinit (the pipes are destroyed right after it). Runs on one thread.
#pragma once
#include "player/core/zv_types.h"

// The module's record: init (VideoTaker), deinit, ioctl 0 (open the decoder, ZvMediaConfig) and
// ioctl 1 (one frame, ZvMediaFrame). The installer copies it and fills its data words.
const zv_module* video_module_record();

// Largest number of bytes gathered per access unit and channel.
enum { VIDEO_ASSEMBLY_SIZE = 1048576 };
