// A toolkit program for the signal test: one window; it writes what happens to the file named by
// its argument: "ready" once the window shows, "close" at WM_CLOSE, "shutdown" after its loop.
#include <cstdio>

#include "platform/ui/native_window.h"

namespace {
const char* g_file = nullptr;
void Note(const char* what) {
  if (FILE* f = fopen(g_file, "a")) {
    fprintf(f, "%s\n", what);
    fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_file = argv[1];
  ui::WindowParams p;
  p.title = u"signal child";
  p.style = WS_VISIBLE;
  p.width = 200;
  p.height = 100;
  HWND h = ui::CreateNativeWindow(p, [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_CLOSE) Note("close");
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return ui::DefWindowProc(hwnd, msg, w, l);
  });
  if (!h) return 3;
  Note("ready");
  int code = ui::RunMessageLoop();
  Note("shutdown");
  return code;
}
