// Stands in for the main program in the updater's end-to-end tests. Copied into a program folder
// as "Zorvane":
//   Zorvane 42quorn        appends "42quorn" to standin.log and ends (the restart after an update)
//   Zorvane serve ANSWER   plays the update window: starts "zorvane_update h<handle>", answers an
//                          available update with "go" or "quit", answers "up to date" with quit,
//                          answers BE_UPDATE_FINISH with WM_USER+2 and ends; every message it gets
//                          is appended to standin.log as "msg <number> <wParam>". It also ends when
//                          its standard input closes. Other answers go ahead, then:
//     close-downloading    at the first download progress between 0 and 100 % the window closes
//                          (it asks the updater to quit and goes) while the program runs on
//     close-ready          the same when the patch is reported ready (BE_UPDATE_FINISH)
//     end-downloading      at that progress the program ends without a word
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
  std::string answerMode = argc > 2 ? argv[2] : "";
  bool go = answerMode != "quit";
  bool done = false;
  HWND self = 0, board = 0;
  // The program's own window watches its standard input; the update window may go before it.
  HWND program = CreateMessageWindow([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    pollfd p{0, POLLIN, 0};
    char c;
    if (msg == WM_TIMER && poll(&p, 1, 0) > 0 && read(0, &c, 1) <= 0) PostQuitMessage(0);
    return 0;
  });
  SetTimer(program, 1, 100);
  self = CreateMessageWindow([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg < WM_USER || msg > WM_USER + 6) return 0;
    Log("msg " + std::to_string(msg - WM_USER) + " " + std::to_string(wParam));
    bool downloading = msg == WM_USER + 3 && wParam > 0 && wParam < 100;
    if (downloading && answerMode == "end-downloading") {
      Log("end");
      _exit(0);
    }
    if ((downloading && answerMode == "close-downloading") || (msg == WM_USER + 2 && answerMode == "close-ready")) {
      // As the update window does when it is closed: the updater is told, then the window goes.
      Log("close");
      answerMode.clear();
      SendMessage(board, WM_USER + 1, 2, 0);
      DestroyWindow(hwnd);
      return 0;
    }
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
