#include "player/window/render_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "player/core/core_log.h"
#include "player/core/dpipe.h"
#include "player/window/frame_handoff.h"
#include "player/window/player_messages.h"
#include "player/window/player_state.h"

namespace {

struct RenderCommand {
  int code, first, second;
};

// Commands stay bounded: a stalled thread must not grow the queue without limit.
constexpr size_t kMaxQueuedCommands = 4096;

std::mutex g_queueMutex;
std::condition_variable g_queueWake;
std::deque<RenderCommand> g_queue;
bool g_accepting = false;  // under g_queueMutex

std::atomic<bool> g_running{false};
std::atomic<uint64_t> g_received{0};

std::mutex g_noticeMutex;
std::u16string g_notice;

RenderCommand NextCommand() {
  std::unique_lock<std::mutex> lock(g_queueMutex);
  g_queueWake.wait(lock, [] { return !g_queue.empty(); });
  RenderCommand c = g_queue.front();
  g_queue.pop_front();
  return c;
}

void SetNotice(const std::u16string& text) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  g_notice = text;
}

void RenderThread(HWND playerWnd, FrameHandoff* handoff) {
  PostMessage(playerWnd, WM_PLAYER_RENDERER_READY, 0, 0);
  dpipe* pipe = nullptr;
  bool haveTexture = false;  // a picture size arrived and the video did not close since
  int width = 0, height = 0;
  int noticeCounter = 0;
  for (;;) {
    RenderCommand c = NextCommand();
    if (c.code == kRenderQuit) break;
    switch (c.code) {
      case kRenderPictureSize:
        width = c.first;
        height = c.second;
        // The UI thread makes the texture of this size (and sets the minimum size).
        PostMessage(playerWnd, WM_PLAYER_PICTURE_SIZE, static_cast<WPARAM>(width), static_cast<LPARAM>(height));
        haveTexture = true;
        pipe = dpipe_lookup("channel-0");
        PostMessage(playerWnd, WM_PLAYER_VIDEO_READY, 0, 0);
        break;
      case kRenderPicture: {
        ++g_received;
        if (!pipe) pipe = dpipe_lookup("channel-0");
        if (!pipe) break;
        dpipe_buffer* buffer = dpipe_try_load_data(pipe);
        if (!buffer) break;
        if (handoff->Put(pipe, buffer)) PostMessage(playerWnd, WM_PLAYER_PICTURE_READY, 0, 0);
        break;
      }
      case kRenderVideoClosed:
        handoff->Reclaim();
        pipe = nullptr;
        haveTexture = false;
        g_VideoClosedEvent.Set();
        PostMessage(playerWnd, WM_PLAYER_VIDEO_STOPPED, 0, 0);
        break;
      case kRenderNotice:
        if (!haveTexture) break;
        ++noticeCounter;
        SetNotice(NoticeText(noticeCounter, c.first, c.second));
        noticeCounter %= 3;
        PostMessage(playerWnd, WM_PLAYER_NOTICE, 0, 0);
        break;
      case kRenderResize:
        // The view lays the picture out again itself; the texture keeps the picture's size.
        break;
      default:
        break;
    }
  }
  handoff->Reclaim();
  g_running = false;
}

}  // namespace

std::u16string NoticeText(int dots, int kind, int reconnect) {
  if (kind != 0) return std::u16string();
  static const char16_t* const kDots[] = {u".  ", u".. ", u"..."};
  const int i = ((dots - 1) % 3 + 3) % 3;
  std::u16string text = reconnect ? u"准备重新连接服务器" : u"网络环境太差";
  return text + kDots[i];
}

void PushSdlUserEvent(int code, int first, int second) {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (!g_accepting || g_queue.size() >= kMaxQueuedCommands) return;
    g_queue.push_back(RenderCommand{code, first, second});
  }
  g_queueWake.notify_one();
}

bool RenderWorker::Start(HWND playerWnd, FrameHandoff* handoff) {
  if (thread_.joinable()) return false;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.clear();
    g_accepting = true;
  }
  g_running = true;
  g_received = 0;
  try {
    thread_ = std::thread(RenderThread, playerWnd, handoff);
  } catch (const std::system_error&) {
    g_running = false;
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_accepting = false;
    return false;
  }
  return true;
}

bool IsRenderThreadRunning() { return g_running.load(); }

uint64_t PicturesReceived() { return g_received.load(); }

void RenderWorker::Stop() {
  if (!thread_.joinable()) return;
  {
    // The quit command goes past whatever waits, and nothing is queued after it.
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.push_front(RenderCommand{kRenderQuit, 0, 0});
    g_accepting = false;
  }
  g_queueWake.notify_one();
  thread_.join();
  SetNotice(std::u16string());
}

std::u16string CurrentNotice() {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  return g_notice;
}
