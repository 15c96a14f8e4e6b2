// Latency of the input path of the real player: the player process launched as the main program
// launches it (its picture from the device peer), its controller channel pointed at a loopback
// UDP socket of this program; from an X click on the picture or an X key press on the window to
// the controller datagram's arrival (the kernel's stamp). Beside it, the same datagram sent with
// zv_sendEvent by a core in this process: the channel alone. Needs an X display (bench/run
// player-input starts a virtual one). Prints figures, never fails.
// Arguments: [--events N] [--runs N].
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input_bench_support.h"
#include "player/core/controller_message.h"
#include "player/core/zv_api.h"
#include "tests/player/window/player_session.h"
// After the session header, which brings Xlib last.
#include <X11/extensions/XTest.h>

using namespace pwtest;
using namespace inputbench;

int main(int argc, char** argv) {
  if (const char* program = getenv(kExecPlayerVariable)) {
    execv(program, argv);
    return 127;
  }
  int events = 200, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--events")) events = std::max(10, atoi(argv[i + 1]));
    if (!strcmp(argv[i], "--runs")) runs = std::max(1, atoi(argv[i + 1]));
  }
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    fprintf(stderr, "player_input_bench needs an X display (bench/run player-input starts one)\n");
    return 0;
  }
  ProgramFolder folder;
  zvtest::DevicePeerRunner peer;
  std::string why;
  if (!peer.Start({}, &why)) {
    fprintf(stderr, "no device peer: %s\n", why.c_str());
    return 0;
  }
  Receiver device;
  MainWindow main;
  XScreen screen;
  const std::string name = "zv-input-bench-" + std::to_string(getpid());
  const std::string port = std::to_string(device.port());
  const std::string json = "{\"id\":\"" + name + "\",\"addr\":\"rtsp://127.0.0.1:" + std::to_string(peer.Ports().rtsp) +
                           "/desktop\",\"port\":\"" + port + "\",\"token\":\"tester##pw\",\"name\":\"" + name +
                           "\",\"list\":\"127.0.0.1:" + port + "\",\"orient\":0}";
  GetAppContext()->session.idleLimit = 600;
  CDevInfo dev{CDuiString(codepage::Utf8ToUtf16(json))};
  setenv(kExecPlayerVariable, folder.Program().c_str(), 1);
  ProcessPtr player = dev.LaunchPlayerProcess();
  unsetenv(kExecPlayerVariable);
  Window xwin = 0;
  RECT media{};
  auto mediaOnScreen = [&] {
    RECT client{};
    screen.Geometry(xwin, &client);
    RECT m = MediaRectIn(RectWidth(client), RectHeight(client));
    return RECT{client.left + m.left, client.top + m.top, client.left + m.right, client.top + m.bottom};
  };
  if (!player || !main.PumpUntil([&] { return main.registered != 0; }) ||
      !main.PumpUntil([&] { return (xwin = screen.Find(name)) != 0; }) ||
      !main.PumpUntil([&] { return CheckPicture(screen, media = mediaOnScreen()).Looks(); })) {
    fprintf(stderr, "the player did not show a picture\n");
    return 0;
  }
  // The core of this process, for the reference, on the same socket.
  zv_context* context = zv_init([](int, const void*, int) { return 0; });
  zv_setoptInt("port_ctrl", device.port());
  zv_setoption("control_over_tcp", "0");
  zv_start("rtsp://127.0.0.1:9/desktop", nullptr);
  ControllerMessage m;
  BuildCommandMessage(&m, 258, 6);
  for (int i = 0; i < 200 && !(zv_sendEvent(m.bytes, 12) == 0 && device.Next(6) > 0); ++i) {
  }

  Display* d = XOpenDisplay(nullptr);
  XTestFakeMotionEvent(d, -1, static_cast<int>(media.left + 100), static_cast<int>(media.top + 100), CurrentTime);
  XFlush(d);
  main.PumpFor(200);
  const KeyCode down = XKeysymToKeycode(d, XStringToKeysym("Down"));
  std::vector<Figures> mouse, keys, direct;
  for (int r = 0; r < runs; ++r) {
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
      for (int i = 0; i < events; ++i) {
        int64_t t0 = RealtimeNs();
        zv_sendEvent(m.bytes, 12);
        int64_t t1 = device.Next(6);
        if (t1 < 0) ++lost; else us.push_back((t1 - t0) / 1000.0);
        usleep(2000);
      }
      direct.push_back(Summarise(us, lost));
    };
    // Alternate which path goes first from run to run.
    if (r % 2 == 0) {
      straight();
      clicks();
      presses();
    } else {
      presses();
      clicks();
      straight();
    }
  }
  XCloseDisplay(d);
  printf("Player window input path, %d events a kind, %d runs (figures: median of the runs' p50 and p99)\n", events,
         runs);
  PrintRow("X mouse press -> button datagram", mouse);
  PrintRow("X key press (Down) -> command datagram", keys);
  PrintRow("zv_sendEvent -> datagram (reference)", direct);
  printf("  ratio mouse / reference: p50 %.1f  p99 %.1f\n", Median(mouse, false) / Median(direct, false),
         Median(mouse, true) / Median(direct, true));
  printf("  ratio key / reference:   p50 %.1f  p99 %.1f\n", Median(keys, false) / Median(direct, false),
         Median(keys, true) / Median(direct, true));
  zv_stop();
  zv_deinit(context);
  PostMessage(main.registered, WM_CLOSE, 0, 0);
  main.PumpUntil([&] { return player->Wait(0) == WaitResult::Signaled; }, 30000);
  return 0;
}
