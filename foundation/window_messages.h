// Window messages between the main window, the player windows and the update window.
#pragma once
#include "platform/win/messages.h"

constexpr UINT WM_PLAYER_LAUNCH_FAILED = 0x706;
constexpr UINT WM_PLAYER_SET_QUALITY = 0x707;
constexpr UINT WM_DEVICE_BUSY = 0x70D;
constexpr UINT WM_PLAYER_REGISTER = 0x70E;
constexpr UINT WM_ARRANGE_PLAYERS = 0x804;

constexpr UINT WM_UPDATE_STATUS = WM_USER + 1;
constexpr UINT BE_UPDATE_FINISH = WM_USER + 2;
constexpr UINT WM_UPDATE_DOWNLOAD_PROGRESS = WM_USER + 3;
constexpr UINT WM_UPDATE_INSTALL_PROGRESS = WM_USER + 4;
constexpr UINT WM_UPDATE_FORCED = WM_USER + 6;
