// A second process for the cross-process tests of the message and process layers.
//   msg_peer window HWND  - creates a window, announces it to HWND and serves messages
//   msg_peer mutex NAME   - holds a named mutex, prints whether it existed, ends at end of input
//   msg_peer fds          - prints its open descriptors
//   msg_peer runtime      - prints its runtime folder, why there is none, and what a named mutex
//                           says ("created", "existed" or "failed"), one per line
//   msg_peer echo         - creates a window, prints its handle, answers WM_USER+5 with the
//                           sender's process id, ends on WM_CLOSE
//   msg_peer send HWND    - prints SendMessage(HWND, WM_USER+5) and whether WM_CLOSE was posted
//   msg_peer copy HWND    - sends its standard input to HWND as WM_COPYDATA, prints the result
//   msg_peer whoami ARGS  - prints its executable's path and each of ARGS, one per line
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/proc/named_mutex.h"
#include "platform/sys/runtime_dir.h"
#include "platform/win/messages.h"

namespace {

int ServeWindow(HWND test) {
  HWND self = CreateMessageWindow([test](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    switch (msg) {
      case WM_COPYDATA: {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
        // Echo the bytes back reversed, by a send nested inside this one.
        std::vector<uint8_t> rev(static_cast<uint8_t*>(cds->lpData), static_cast<uint8_t*>(cds->lpData) + cds->cbData);
        std::reverse(rev.begin(), rev.end());
        COPYDATASTRUCT back{cds->dwData + 1, static_cast<DWORD>(rev.size()), rev.data()};
        LRESULT r = SendMessage(test, WM_COPYDATA, static_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&back));
        return static_cast<LRESULT>(cds->cbData) * 1000 + r;
      }
      case WM_USER + 2:
        PostMessage(test, WM_USER + 3, w + 1, l);
        return 0;
      case WM_CLOSE:
        DestroyWindow(hwnd);
        PostQuitMessage(7);
        return 0;
    }
    return 0;
  });
  PostMessage(test, WM_USER + 1, static_cast<WPARAM>(self), 0);
  MSG msg;
  while (GetMessage(&msg)) DispatchMessage(&msg);
  return static_cast<int>(msg.wParam);
}

int Echo() {
  HWND self = CreateMessageWindow([](HWND hwnd, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER + 5) return static_cast<LRESULT>(GetMessageSenderProcessId());
    if (msg == WM_CLOSE) {
      DestroyWindow(hwnd);
      PostQuitMessage(0);
    }
    return 0;
  });
  printf("%ld\n", self);
  fflush(stdout);
  MSG msg;
  while (GetMessage(&msg)) DispatchMessage(&msg);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "window") == 0) return ServeWindow(strtol(argv[2], nullptr, 10));
  if (argc >= 3 && strcmp(argv[1], "mutex") == 0) {
    bool existed = false;
    auto m = NamedMutex::Create(argv[2], &existed);
    printf("%s\n", !m ? "failed" : existed ? "existed" : "created");
    fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "runtime") == 0) {
    bool existed = false;
    auto m = NamedMutex::Create("runtime-probe", &existed);
    printf("%s\n%s\n%s\n", RuntimeDir().c_str(), RuntimeDirProblem().c_str(),
           !m ? "failed" : existed ? "existed" : "created");
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "echo") == 0) return Echo();
  if (argc >= 3 && strcmp(argv[1], "send") == 0) {
    HWND target = strtol(argv[2], nullptr, 10);
    LRESULT r = SendMessage(target, WM_USER + 5, 0, 0);
    BOOL closed = PostMessage(target, WM_CLOSE, 0, 0);
    printf("%ld %d\n", static_cast<long>(r), closed);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "copy") == 0) {
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    for (ssize_t n; (n = read(0, buf, sizeof(buf))) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    COPYDATASTRUCT cds{0, static_cast<DWORD>(bytes.size()), bytes.data()};
    printf("%ld\n", static_cast<long>(SendMessage(strtol(argv[2], nullptr, 10), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds))));
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "fds") == 0) {
    DIR* d = opendir("/proc/self/fd");
    int dfd = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || atoi(e->d_name) == dfd) continue;
      printf("%s ", e->d_name);
    }
    printf("\n");
    closedir(d);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "whoami") == 0) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n < 0) return 1;
    exe[n] = 0;
    printf("%s\n", exe);
    for (int i = 2; i < argc; ++i) printf("%s\n", argv[i]);
    return 0;
  }
  return 2;
}
