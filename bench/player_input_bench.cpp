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

#include "player/core/controller_message.h"
#include "player/core/zv_api.h"
#include "tests/player/window/player_session.h"
// After the session header, which brings Xlib last.
#include "input_bench_support.h"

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
  InputRuns measured = MeasureInputRuns(d, device, m, events, runs);
  XCloseDisplay(d);
  PrintInputRuns("Player window input path", measured, events, runs);
  zv_stop();
  zv_deinit(context);
  PostMessage(main.registered, WM_CLOSE, 0, 0);
  main.PumpUntil([&] { return player->Wait(0) == WaitResult::Signaled; }, 30000);
  return 0;
}
