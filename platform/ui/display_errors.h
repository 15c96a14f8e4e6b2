// What a program of the toolkit does when the X server reports an error or goes away.
//
// Errors. The toolkit takes every X error of the process (whatever connection and thread met
// it) and none ends the process: each kind is logged once and ignored. A window of the toolkit
// whose X window has gone (another client destroyed it) is dead from then on: every operation on
// it fails as on a window that does not exist, and at the next turn of the UI loop it is
// destroyed in order (WM_DESTROY, WM_NCDESTROY), after which IsWindow is false. An error about
// anything else (a window manager's frame destroyed while a window was placed) changes nothing.
//
// Loss of the display. Once the connection to the X server breaks, no call may touch it again:
// Xlib's state is gone and the next call would crash. The thread that meets the loss never
// returns into X: it logs that the display was lost, runs the program's end (below) and ends
// the process with kDisplayLostExitCode through _exit, so no static object is destroyed while
// other threads run. A second thread that meets the loss meanwhile waits for that end. Should
// the end not be over within kDisplayLostEndLimitMs, the process ends anyway.
//
//   ui::SetDisplayLog([](const char* text) { WriteLog("%s", text); });
//   ui::SetDisplayLostEnd([] { EndSession(); CloseFiles(); });   // no window, no X call in here
//
// Only the UI thread talks to the X server (native_window.h), so the loss is met there, between
// two calls of the toolkit or inside one; the end must neither wait for the UI thread nor call
// anything that reaches the display.
#pragma once
#include <functional>

namespace ui {

// The exit status of a program whose display went away.
constexpr int kDisplayLostExitCode = 1;
// How long the program's end may take before the process ends without it: a last resort against
// a step that hangs (each step of the ends has a bound of its own, well below).
constexpr int kDisplayLostEndLimitMs = 15000;

// Where the toolkit's notes about X errors and the loss go (the program's log; the standard
// error stream until one is set). Called on the thread that met the error.
void SetDisplayLog(std::function<void(const char* text)> log);
// The program's ordered end when the display is gone: children, sessions, files. Replaces the
// previous one; an empty function leaves only the log line and the exit.
void SetDisplayLostEnd(std::function<void()> end);
// True once the display has been lost (the end runs).
bool DisplayLost();

}  // namespace ui
