// Window messages between the main window, the player windows and the update window.
#pragma once
#include "platform/win/messages.h"

constexpr UINT WM_PLAYER_LAUNCH_FAILED = 0x706;
constexpr UINT WM_PLAYER_SET_QUALITY = 0x707;
constexpr UINT WM_DEVICE_BUSY = 0x70D;
constexpr UINT WM_PLAYER_REGISTER = 0x70E;
constexpr UINT WM_ARRANGE_PLAYERS = 0x804;
// Posted by the main window's "arrange" to each player window with the cell it may take (PackCell,
// player/window/player_window_size.h).
constexpr UINT WM_PLAYER_ARRANGE = 0x805;

constexpr UINT WM_UPDATE_STATUS = WM_USER + 1;
constexpr UINT BE_UPDATE_FINISH = WM_USER + 2;
constexpr UINT WM_UPDATE_DOWNLOAD_PROGRESS = WM_USER + 3;
constexpr UINT WM_UPDATE_INSTALL_PROGRESS = WM_USER + 4;
constexpr UINT WM_UPDATE_FORCED = WM_USER + 6;

// Messages whose lParam points into the sending process: the browser handler's URL and title
// texts (0x464, 0x465, 0x466, 0x468) and the main window's idle query text (0x803). The message
// layer refuses them from another process once they are registered.
constexpr UINT kInProcessMessages[] = {0x464, 0x465, 0x466, 0x468, 0x803};
inline void RegisterInProcessMessages() {
  for (UINT msg : kInProcessMessages) RegisterInProcessMessage(msg);
}
