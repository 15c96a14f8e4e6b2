// A toolkit program for the signal test: one window; it writes what happens to the file named by
// its argument: "ready" once the window shows, "close" at WM_CLOSE, "shutdown" after its loop.
// With "churn" after the file it also makes a small shown window every few milliseconds and
// destroys the one before, writing "ready <main window>" first and "gone <window>" for each.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/ui/native_window.h"

namespace {
const char* g_file = nullptr;
void Note(const char* what) {
  if (FILE* f = fopen(g_file, "a")) {
    fprintf(f, "%s\n", what);
    fclose(f);
  }
}

constexpr UINT_PTR kChurnTimer = 1;
constexpr UINT kChurnMs = 10;
HWND g_churned = 0;

void Churn() {
  ui::WindowParams p;
  p.style = WS_VISIBLE;
  p.x = 40;
  p.y = 40;
  p.width = 60;
  p.height = 40;
  HWND next = ui::CreateNativeWindow(p, nullptr);
  if (g_churned) {
    DestroyWindow(g_churned);
    char line[32];
    snprintf(line, sizeof line, "gone %ld", g_churned);
    Note(line);
  }
  g_churned = next;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_file = argv[1];
  const bool churn = argc > 2 && strcmp(argv[2], "churn") == 0;
  // Windows that are cheap to make: the loop must keep up with the timer.
  if (churn) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  ui::WindowParams p;
  p.title = u"signal child";
  p.style = WS_VISIBLE;
  p.width = 200;
  p.height = 100;
  HWND h = ui::CreateNativeWindow(p, [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_CLOSE) Note("close");
    if (msg == WM_DESTROY) PostQuitMessage(0);
    if (msg == WM_TIMER && w == kChurnTimer) Churn();
    return ui::DefWindowProc(hwnd, msg, w, l);
  });
  if (!h) return 3;
  if (churn) {
    char line[32];
    snprintf(line, sizeof line, "ready %ld", h);
    Note(line);
    SetTimer(h, kChurnTimer, kChurnMs);
  } else {
    Note("ready");
  }
  int code = ui::RunMessageLoop();
  Note("shutdown");
  return code;
}
