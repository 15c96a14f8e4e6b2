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
#include "input_bench_support.h"
// Last: X11 defines names such as None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

  std::vector<Figures> mouse, keys, direct;
  std::atomic<bool> done{false};
  for (int r = 0; r < runs; ++r) {
    done = false;
    std::thread measure([&] {
      Display* d = XOpenDisplay(nullptr);
      XTestFakeMotionEvent(d, -1, static_cast<int>(target.x), static_cast<int>(target.y), CurrentTime);
      XFlush(d);
      usleep(100000);
      const KeyCode down = XKeysymToKeycode(d, XStringToKeysym("Down"));
      // Alternate which path goes first from run to run.
      auto clicks = [&] {
        std::vector<double> us;
        int lost = 0;
        for (int i = 0; i < events; ++i) {
          int64_t t0 = RealtimeNs();
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XFlush(d);
          int64_t t1 = device.Next(2);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XFlush(d);
          device.Next(2);
          if (t1 < 0) ++lost; else us.push_back((t1 - t0) / 1000.0);
          usleep(2000);
        }
        mouse.push_back(Summarise(us, lost));
      };
      auto presses = [&] {
        std::vector<double> us;
        int lost = 0;
        for (int i = 0; i < events; ++i) {
          int64_t t0 = RealtimeNs();
          XTestFakeKeyEvent(d, down, True, CurrentTime);
          XFlush(d);
          int64_t t1 = device.Next(6);
          XTestFakeKeyEvent(d, down, False, CurrentTime);
          XFlush(d);
          if (t1 < 0) ++lost; else us.push_back((t1 - t0) / 1000.0);
          usleep(2000);
        }
        keys.push_back(Summarise(us, lost));
      };
      auto straight = [&] {
        std::vector<double> us;
        int lost = 0;
        ControllerMessage m;
        BuildCommandMessage(&m, 258, 6);
        for (int i = 0; i < events; ++i) {
          int64_t t0 = RealtimeNs();
          zv_sendEvent(m.bytes, 12);
          int64_t t1 = device.Next(6);
          if (t1 < 0) ++lost; else us.push_back((t1 - t0) / 1000.0);
          usleep(2000);
        }
        direct.push_back(Summarise(us, lost));
      };
      if (r % 2 == 0) {
        straight();
        clicks();
        presses();
      } else {
        presses();
        clicks();
        straight();
      }
      XCloseDisplay(d);
      done = true;
    });
    while (!done) ui::PumpOnce(1, nullptr);
    measure.join();
  }
  printf("Player input path, %d events a kind, %d runs (figures: median of the runs' p50 and p99)\n", events, runs);
  PrintRow("X mouse press -> button datagram", mouse);
  PrintRow("X key press (Down) -> command datagram", keys);
  PrintRow("zv_sendEvent -> datagram (reference)", direct);
  printf("  ratio mouse / reference: p50 %.1f  p99 %.1f\n", Median(mouse, false) / Median(direct, false),
         Median(mouse, true) / Median(direct, true));
  printf("  ratio key / reference:   p50 %.1f  p99 %.1f\n", Median(keys, false) / Median(direct, false),
         Median(keys, true) / Median(direct, true));
  delete player;
  zv_stop();
  zv_deinit(context);
  unlink(skin.c_str());
  rmdir(dir);
  return 0;
}
