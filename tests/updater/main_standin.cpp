// Stands in for the main program in the updater's end-to-end tests. Copied into a program folder
// as "Zorvane":
//   Zorvane 42quorn        appends "42quorn" to standin.log and ends (the restart after an update)
//   Zorvane serve go|quit  plays the update window: starts "zorvane_update h<handle>", answers an
//                          available update with "go" or "quit", answers "up to date" with quit,
//                          answers BE_UPDATE_FINISH with WM_USER+2 and ends; every message it gets
//                          is appended to standin.log as "msg <number> <wParam>". It also ends when
//                          its standard input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/proc/process.h"
#include "platform/win/messages.h"

namespace {

std::string g_log;

void Log(const std::string& line) {
  FILE* f = fopen(g_log.c_str(), "a");
  if (f) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_log = GetModuleDir() + "/standin.log";
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "42quorn") {
    Log("42quorn");
    return 0;
  }
  if (mode != "serve") return 2;
  bool go = argc > 2 && std::string(argv[2]) == "go";
  bool done = false;
  HWND self = 0, board = 0;
  self = CreateMessageWindow([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_TIMER) {
      pollfd p{0, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        char c;
        if (read(0, &c, 1) <= 0) PostQuitMessage(0);
      }
      return 0;
    }
    if (msg < WM_USER || msg > WM_USER + 6) return 0;
    Log("msg " + std::to_string(msg - WM_USER) + " " + std::to_string(wParam));
    if (msg == WM_USER + 1) {
      board = static_cast<HWND>(lParam);
      WPARAM answer = (wParam == 1 && go) ? 1 : 2;
      Log("answer " + std::to_string(answer));
      SendMessage(static_cast<HWND>(lParam), WM_USER + 1, answer, 0);
    } else if (msg == WM_USER + 2 && !done) {
      done = true;
      Log("finish");
      if (board) PostMessage(board, WM_USER + 2, 0, 0);
      PostQuitMessage(0);
    }
    return 0;
  });
  SetTimer(self, 1, 100);
  SpawnOptions o;
  o.program = GetModuleDir() + "/zorvane_update";
  o.argv = {o.program, "h" + std::to_string(self)};
  o.nullStdin = true;
  std::string error;
  if (!Spawn(o, &error)) {
    Log("cannot start the updater: " + error);
    return 1;
  }
  printf("ready %ld\n", self);
  fflush(stdout);
  MSG m;
  while (GetMessage(&m)) DispatchMessage(&m);
  return 0;
}
