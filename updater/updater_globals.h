// The updater's process-wide state, shared by its launch, engine and window.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win/types.h"

struct UpdaterGlobals {
  // The command-line text after the program; without the launcher's "h"; "" = standalone (also
  // for "reshell"), otherwise started by the main program.
  std::string CommandLine;
  HWND MainWnd = 0;          // the main program's update window (worker), else 0
  DWORD MainPid = 0;         // the process of MainWnd when the worker started; its answers only
  int32_t spid = 0;          // provider number from "ini/co.ini", 0 when missing
  uint8_t spids[4] = {0, 0, 0, 0};  // spid, least significant byte first
  std::string sppath;
  bool InstallNow = false;   // the main program was told once; later patches install at once
  bool MainAnswered = false; // the main program answered, or the update is forced

  bool Standalone() const { return CommandLine.empty(); }
};

// The messages between the updater and the main program's update window.
constexpr UINT WM_UPDATE_STATUS = 0x0400 + 1;            // to main: 0 up to date, 1 update; lParam = board
constexpr UINT BE_UPDATE_FINISH = 0x0400 + 2;            // to main: the patch is ready; main quits
constexpr UINT WM_UPDATE_DOWNLOAD_PROGRESS = 0x0400 + 3; // to main: percent
constexpr UINT WM_UPDATE_INSTALL_PROGRESS = 0x0400 + 4;  // to main: percent
constexpr UINT WM_UPDATE_FORCED = 0x0400 + 6;            // to main: installing without asking
// From the main program to the board: WM_USER+1 (wParam 2 = quit, else download) and WM_USER+2
// (install now).
constexpr UINT WM_MAIN_ANSWER = 0x0400 + 1;
constexpr UINT WM_MAIN_INSTALL = 0x0400 + 2;
constexpr WPARAM kAnswerQuit = 2;

// The launch marker the main program is restarted with.
constexpr char kLaunchMarker[] = "42quorn";
