// The process's X error and X I/O error handlers (display_errors.h). Xlib keeps one of each for
// the whole process, so they serve every connection: SDL's, the toolkit's probe and any other.
// Ours pass nothing on: the handler that SDL sets at its start would end the process through
// Xlib's default one. SDL's short-lived handlers (around its OpenGL calls) take the errors of
// their own calls and put ours back afterwards.
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/display_errors.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace {

// Kinds of error (error code, request code) noted in the log; later kinds are only ignored.
constexpr size_t kMaxErrorKindsLogged = 32;
// X windows reported gone and not yet taken by the UI loop.
constexpr size_t kMaxPendingGone = 64;

struct ErrorState {
  std::mutex m;
  std::function<void(const char*)> log;
  std::function<void()> end;
  std::set<std::pair<int, int>> logged;
  std::vector<unsigned long> gone;
};

// Never destroyed: an error or the loss may come while static objects go away.
ErrorState& State() {
  static auto* state = new ErrorState;
  return *state;
}

std::atomic<bool> g_lost{false};
std::atomic<std::thread::id> g_endingThread{};

void Note(const char* text) {
  std::function<void(const char*)> log;
  {
    std::lock_guard<std::mutex> lock(State().m);
    log = State().log;
  }
  if (log) log(text);
  else fprintf(stderr, "%s\n", text);
}

int OnError(Display* d, XErrorEvent* e) {
  const bool windowGone = e->error_code == BadWindow || e->error_code == BadDrawable;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(State().m);
    ErrorState& s = State();
    if (s.logged.size() < kMaxErrorKindsLogged) first = s.logged.emplace(e->error_code, e->request_code).second;
    if (windowGone && s.gone.size() < kMaxPendingGone) s.gone.push_back(e->resourceid);
  }
  if (first) {
    char name[128] = "";
    XGetErrorText(d, e->error_code, name, sizeof name);
    char text[256];
    snprintf(text, sizeof text, "X error %d (%s) of request %d.%d about 0x%lx ignored", e->error_code, name,
             e->request_code, e->minor_code, e->resourceid);
    Note(text);
  }
  return 0;
}

[[noreturn]] void EndForLostDisplay(const char* displayName) {
  const std::thread::id self = std::this_thread::get_id();
  if (g_lost.exchange(true)) {
    // The end runs already: on this thread it met the display again; elsewhere it ends the process.
    if (g_endingThread.load() == self) _exit(kDisplayLostExitCode);
    for (;;) pause();
  }
  g_endingThread = self;
  char text[256];
  snprintf(text, sizeof text, "display lost: the connection to the X server %s broke; the program ends",
           displayName ? displayName : "");
  Note(text);
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kDisplayLostEndLimitMs));
      _exit(kDisplayLostExitCode);
    }).detach();
  } catch (const std::system_error&) {
  }
  std::function<void()> end;
  {
    std::lock_guard<std::mutex> lock(State().m);
    end = State().end;
  }
  if (end) end();
  // _exit skips the normal end's removal of the process's message socket.
  RemoveOwnMessageFiles();
  fflush(nullptr);
  _exit(kDisplayLostExitCode);
}

int OnIoError(Display* d) { EndForLostDisplay(d ? DisplayString(d) : nullptr); }

}  // namespace

void SetDisplayLog(std::function<void(const char*)> log) {
  std::lock_guard<std::mutex> lock(State().m);
  State().log = std::move(log);
}

void SetDisplayLostEnd(std::function<void()> end) {
  std::lock_guard<std::mutex> lock(State().m);
  State().end = std::move(end);
}

bool DisplayLost() { return g_lost.load(); }

namespace detail {
namespace x11 {

void InstallErrorHandlers() {
  XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnIoError);
}

std::vector<unsigned long> TakeGoneWindows() {
  std::vector<unsigned long> out;
  std::lock_guard<std::mutex> lock(State().m);
  out.swap(State().gone);
  return out;
}

}  // namespace x11
}  // namespace detail
}  // namespace ui
