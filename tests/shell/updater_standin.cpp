// Plays the updater for the main program's update window. Copied into a program folder as
// "zorvane_update", it is started by the window with "h<window>"; started by a test with
// "intruder <window>" it posts an updater's messages from outside that folder.
// What it does comes from "standin.txt" beside it:
//   none    reports that nothing is to be done and waits for the answer
//   update  offers an update; on the go-ahead it reports progress 10, 50, 100 and the patch
//           ready, then waits for the install request
//   download  offers an update; on the go-ahead it reports progress 10 and downloads on
//   forced  reports a forced update, progress 30, 60 and the patch ready
//   hang    offers an update and then takes no message for a while
//   silent  says nothing, until asked to quit
//   vanish  offers an update and ends once the file "standin.stop" appears beside it
//   forcedvanish  reports a forced update and progress 30, then ends as "vanish" does
// It ends when it is asked to quit or to install, or when the window is gone. Every message it
// gets and every step is a line of "standin.log" beside it; "end" is the last.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"

namespace {

std::string g_dir;

void Note(const std::string& line) {
  std::ofstream(g_dir + "/standin.log", std::ios::app) << line << "\n";
}

std::string Scenario() {
  std::ifstream in(g_dir + "/standin.txt");
  std::string s;
  in >> s;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  g_dir = GetModuleDir();
  if (argc == 3 && std::string(argv[1]) == "intruder") {
    HWND main = static_cast<HWND>(strtol(argv[2], nullptr, 10));
    HWND self = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    bool ok = PostMessage(main, WM_USER + 1, 1, self) && PostMessage(main, WM_USER + 3, 50, 0) &&
              PostMessage(main, WM_USER + 6, 0, 0) && PostMessage(main, WM_USER + 2, 0, 0);
    printf("%s\n", ok ? "posted" : "not posted");
    return 0;
  }
  if (argc != 2 || argv[1][0] != 'h') return 2;
  HWND main = static_cast<HWND>(strtol(argv[1] + 1, nullptr, 10));
  std::string scenario = Scenario();
  Note("start " + scenario);
  bool done = false;
  HWND self = 0;
  self = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg != WM_USER + 1 && msg != WM_USER + 2) return 0;
    Note("got " + std::to_string(msg - WM_USER) + " " + std::to_string(w) + " from main " +
         (GetMessageSenderProcessId() == GetWindowProcessId(main) ? "yes" : "no"));
    if (msg == WM_USER + 1 && w == 2) done = true;
    if (msg == WM_USER + 1 && w == 1 && scenario == "download") PostMessage(main, WM_USER + 3, 10, 0);
    if (msg == WM_USER + 1 && w == 1 && scenario == "update") {
      for (int percent : {10, 50, 100}) PostMessage(main, WM_USER + 3, percent, 0);
      PostMessage(main, WM_USER + 2, 0, 0);
      Note("ready");
    }
    if (msg == WM_USER + 2) done = true;
    return 0;
  });
  if (scenario == "none") PostMessage(main, WM_USER + 1, 0, self);
  if (scenario == "update" || scenario == "download" || scenario == "hang" || scenario == "vanish")
    PostMessage(main, WM_USER + 1, 1, self);
  if (scenario == "forcedvanish") {
    PostMessage(main, WM_USER + 6, 0, 0);
    PostMessage(main, WM_USER + 3, 30, 0);
  }
  if (scenario == "hang") {
    Sleep(8000);  // longer than the main program waits on a send
    Note("awake");
  }
  if (scenario == "forced") {
    PostMessage(main, WM_USER + 6, 0, 0);
    for (int percent : {30, 60}) PostMessage(main, WM_USER + 3, percent, 0);
    PostMessage(main, WM_USER + 2, 0, 0);
    Note("ready");
  }
  uint64_t end = MonotonicMs() + 60000;  // hang guard
  while (!done && MonotonicMs() < end) {
    if ((scenario == "vanish" || scenario == "forcedvanish") && std::ifstream(g_dir + "/standin.stop")) break;
    if (!IsWindow(main)) {
      Note("main gone");
      break;
    }
    WaitMessage(50);
    PumpMessages();
  }
  DestroyWindow(self);
  Note("end");
  return 0;
}
