// The player's side of the launch: reading the session from standard input.
#pragma once
#include <string>

#include "foundation/session_block.h"
#include "platform/proc/process.h"

struct PlayerLaunch {
  PlayerSessionBlock block;
  std::u16string routeText;
};

// Failure codes, posted to the main window with WM_PLAYER_LAUNCH_FAILED.
constexpr int kLaunchReadFailed = 1;
constexpr int kLaunchParentGone = 3;
constexpr int kLaunchTimedOut = 4;

// How long a player waits for its whole session.
constexpr int kLaunchLimitMs = 5000;

// Reads the launch message from `fd`, waiting on `parent` (may be null) meanwhile; 0 on success,
// else one of the codes above (with a null parent, the time limit gives kLaunchParentGone). Never
// waits past `limitMs` and never reads past the message.
int ReadPlayerLaunchMessage(int fd, Process* parent, int limitMs, PlayerLaunch* out);
