// What the login window asks of the main web window. The start-up hands the login window the
// program's link; tests hand it one of their own.
#pragma once
#include <memory>

#include "platform/proc/named_mutex.h"
#include "platform/text/dui_string.h"
#include "platform/win/types.h"

class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  // True when the main web window exists already.
  virtual bool HasMainWindow() = 0;
  // Opens the main web window, or reuses the one there is, and shows it with the focus.
  // accountData null: the start page as it is; else the "data" object of a sign-in answer, whose
  // "id", "token" and "nick" the window keeps and loads its start page with. The window keeps
  // `presence` for the life of the process. False when no window could be made.
  virtual bool OpenMainWindow(const CDuiString* accountData, std::unique_ptr<NamedMutex> presence) = 0;
  // The login window was closed by its user: an existing main web window is told its browser
  // closed, which ends the program with it.
  virtual void LoginClosed() = 0;
};
