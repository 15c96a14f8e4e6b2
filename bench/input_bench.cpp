// Latency of the player's input path: from a real X event (XTest) on a skinned window that hands
// its messages to PlayerControls, as the player window does, to the controller datagram arriving
// at a loopback UDP socket in the device's place (the kernel's receive stamp). Beside it, the
// same datagram sent straight with zv_sendEvent from the measuring thread: the cost of the core's
// controller channel alone, so the ratio shows what the X server, the toolkit's loop and the
// input mapping add. Needs an X display (bench/run input starts a virtual one). Prints figures,
// never fails. Arguments: [--events N] [--runs N].
#include <sys/socket.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/session_block.h"
#include "platform/ui/native_window.h"
#include "platform/ui/window_impl_base.h"
#include "player/core/controller_message.h"
#include "player/core/zv_api.h"
#include "player/input/player_controls.h"
// Last: X11 defines names such as None.
#include "input_bench_support.h"

namespace {

const char* kSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,480"><VerticalLayout bkcolor="#FF202020">
  <HorizontalLayout height="40" bkcolor="#FF303030"><Button name="btn_home" width="60"/></HorizontalLayout>
  <Control name="video" bkcolor="#FF000000"/></VerticalLayout></Window>)";

class BenchPlayer : public WindowImplBase {
 public:
  explicit BenchPlayer(std::string skin) : m_skin(std::move(skin)) {}
  const char16_t* GetWindowClassName() const override { return u"BenchPlayer"; }
  CDuiString GetSkinFile() override { return CDuiString(std::u16string(m_skin.begin(), m_skin.end())); }
  void InitWindow() override {
    PlayerSessionBlock s{};
    controls = std::make_unique<PlayerControls>(m_hWnd, &m_PaintManager, s);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    bHandled = FALSE;
    if (uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_CHAR) {
      bHandled = controls->OnKeyMessage(uMsg, wParam, lParam);
    } else if (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_LBUTTONUP || uMsg == WM_MOUSEMOVE) {
      VideoGeometry g;
      g.rect = m_PaintManager.FindControl(u"video")->GetPos();
      controls->OnVideoMouse(uMsg, wParam, lParam, g);
    }
    return 0;
  }
  std::unique_ptr<PlayerControls> controls;

 private:
  std::string m_skin;
};

}  // namespace

using namespace inputbench;

int main(int argc, char** argv) {
  int events = 200, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--events")) events = std::max(10, atoi(argv[i + 1]));
    if (!strcmp(argv[i], "--runs")) runs = std::max(1, atoi(argv[i + 1]));
  }
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    fprintf(stderr, "input_bench needs an X display (bench/run input starts one)\n");
    return 0;
  }
  char dir[] = "/tmp/zv_input_bench_XXXXXX";
  if (!mkdtemp(dir)) return 0;
  const std::string skin = std::string(dir) + "/bench_player.xml";
  if (FILE* f = fopen(skin.c_str(), "w")) {
    fputs(kSkin, f);
    fclose(f);
  }
  Receiver device;
  zv_context* context = zv_init([](int, const void*, int) { return 0; });
  zv_setoptInt("port_ctrl", device.port());
  zv_setoption("control_over_tcp", "0");
  zv_start("rtsp://127.0.0.1:9/desktop", nullptr);  // no RTSP server: the controller channel alone
  // The controller is up once a datagram gets through.
  ControllerMessage probe;
  BuildCommandMessage(&probe, 257, 6);
  for (int i = 0; i < 200; ++i) {
    if (zv_sendEvent(probe.bytes, 12) == 0 && device.Next(6) > 0) break;
  }

  auto* player = new BenchPlayer(skin);
  if (!player->Create(0, u"bench", WS_VISIBLE, 0, 100, 100, 600, 480)) {
    fprintf(stderr, "no window\n");
    return 0;
  }
  HWND hwnd = player->GetHWND();
  ui::SetForegroundWindow(hwnd);
  for (int i = 0; i < 50; ++i) ui::PumpOnce(10, nullptr);
  RECT video = player->m_PaintManager.FindControl(u"video")->GetPos();
  POINT target = ui::ClientToScreen(hwnd, POINT{video.left + 100, video.top + 100});

  InputRuns measured;
  std::atomic<bool> done{false};
  std::thread measure([&] {
    Display* d = XOpenDisplay(nullptr);
    XTestFakeMotionEvent(d, -1, static_cast<int>(target.x), static_cast<int>(target.y), CurrentTime);
    XFlush(d);
    usleep(100000);
    ControllerMessage m;
    BuildCommandMessage(&m, 258, 6);
    measured = MeasureInputRuns(d, device, m, events, runs);
    XCloseDisplay(d);
    done = true;
  });
  while (!done) ui::PumpOnce(1, nullptr);
  measure.join();
  PrintInputRuns("Player input path", measured, events, runs);
  delete player;
  zv_stop();
  zv_deinit(context);
  unlink(skin.c_str());
  rmdir(dir);
  return 0;
}
