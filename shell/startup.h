// The program's entry: the common start-up, the role decision and the shutdown.
#pragma once
#include <functional>

#include "platform/win/types.h"

// The marker the updater passes when it restarts the program.
constexpr const char* kLaunchMarker = "42quorn";

struct StartupHooks {
  // Called in a player process once its window has been announced to the main window.
  std::function<void(HWND playerWnd)> onPlayerRegistered;
  // Called in the signed-in role once it knows whether it is the first instance.
  std::function<void(bool firstInstance)> onSignedIn;
};

// The number of command-line words that decides the role: the marker as the only argument counts
// as none.
int CountRoleWords(int argc, const char* const* argv);

int ZorvaneMain(int argc, char** argv, const StartupHooks& hooks = {});
